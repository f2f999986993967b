/*
 * Answers lookups by camera ID or model code with a linear search of one constant table. The
 * pointers and the span handed out refer to that static table, so they stay valid and nobody frees
 * them.
 */
#include "CameraModels.h"

#include <algorithm>
#include <vector>

namespace zynhost {

namespace {

// Keep the rows in camera-ID order: FindModelByCode returns the first match, so code 221 gives
// 0x007B and not 0x0906.
constexpr CameraModel kModels[] = {
    {0x0044, 224, "A5", "B2", false}, {0x0047, 225, "A5", "B3", true},
    {0x0048, 211, "A5", "B1", false}, {0x0049, 212, "A5", "B1", true},
    {0x004B, 229, "A3", "-", true},   {0x007A, 222, "A1", "B1", true},
    {0x007B, 221, "A1", "B1", false}, {0x007C, 216, "A4", "B1", false},
    {0x007D, 217, "A4", "B1", true},  {0x007E, 218, "A4", "B2", false},
    {0x0081, 219, "A4", "B3", true},  {0x0084, 223, "A2", "-", true},
    {0x0086, 226, "A2", "-", true},   {0x0904, 227, "A6", "B4", false},
    {0x0905, 228, "A6", "B4", true},  {0x0906, 221, "A1", "B1", false},
    {0x0907, 222, "A1", "B1", true},  {0x19CE, 501, "A7", "B5", false},
    {0x19CF, 502, "A7", "B5", true},  {0x3C41, 601, "A8", "B6", true},
    {0xA0A5, 512, "A7", "B5", false}, {0xA0B1, 513, "A7", "B5", true},
};

}  // namespace

std::span<const CameraModel> CameraModels() { return kModels; }

const CameraModel* FindModelById(uint16_t cameraId) {
    for (const CameraModel& model : kModels) {
        if (model.cameraId == cameraId) return &model;
    }
    return nullptr;
}

const CameraModel* FindModelByCode(int modelCode) {
    for (const CameraModel& model : kModels) {
        if (model.modelCode == modelCode) return &model;
    }
    return nullptr;
}

std::string ModelCodeList() {
    std::vector<int> codes;
    for (const CameraModel& model : kModels) codes.push_back(model.modelCode);
    std::sort(codes.begin(), codes.end());
    // std::unique removes only neighbouring duplicates, hence the sort before it. Codes 221 and
    // 222 have two rows each, so the 22 rows give 20 codes.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::string text;
    for (int code : codes) text += (text.empty() ? "" : ", ") + std::to_string(code);
    return text;
}

}  // namespace zynhost
