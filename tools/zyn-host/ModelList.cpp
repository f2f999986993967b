/*
 * Flattens, searches and lists the driver's own model table for the commands, keeping no copy of
 * it, so a model added there shows up here as well.
 */
#include "ModelList.h"

#include <algorithm>

namespace zynhost {

// An ID of 0 marks an unused place and is skipped. A model with two IDs gives two entries pointing
// to the same row.
std::vector<CameraHead> CameraHeads() {
    std::vector<CameraHead> heads;
    for (const CameraModel& model : zyn::camerahead::CameraModels())
        for (uint16_t id : model.cameraIds)
            if (id != 0) heads.push_back({id, &model});
    std::sort(heads.begin(), heads.end(),
              [](const CameraHead& a, const CameraHead& b) { return a.cameraId < b.cameraId; });
    return heads;
}

const CameraModel* FindModelById(uint16_t cameraId) {
    return zyn::camerahead::FindModelById(cameraId);
}

const CameraModel* FindModelByCode(int modelCode) { return zyn::camerahead::FindModel(modelCode); }

std::string ModelCodeList() {
    std::vector<int> codes;
    for (const CameraModel& model : zyn::camerahead::CameraModels())
        codes.push_back(model.modelCode);
    std::sort(codes.begin(), codes.end());
    std::string text;
    for (int code : codes) text += (text.empty() ? "" : ", ") + std::to_string(code);
    return text;
}

}  // namespace zynhost
