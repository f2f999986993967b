// The camera models the driver knows, one row per model code: the camera IDs
// its head answers to the camera-ID request, its register maps, and the facts
// about its head that the rest of the driver asks. Adding a model is adding a
// row. The table is plain data so that tools (zyn-host) read the same rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zyn::camerahead {

// The register maps of family A (camera-head parameters) and family B
// (sensor parameters).
enum class MapA : uint8_t { None, A1, A2, A3, A4, A5, A6, A7, A8 };
enum class MapB : uint8_t { None, B1, B2, B3, B4, B5, B6 };

// The maps' names, as the tools print them ("-": none).
constexpr const char* NameOf(MapA map) {
    constexpr const char* kNames[] = {"-", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"};
    return kNames[static_cast<int>(map)];
}
constexpr const char* NameOf(MapB map) {
    constexpr const char* kNames[] = {"-", "B1", "B2", "B3", "B4", "B5", "B6"};
    return kNames[static_cast<int>(map)];
}

// Limits of one axis of the sensor window of a tap-based head (map B5).
struct TapWindowLimits {
    uint32_t minSize;  // sizes outside minSize..maxSize are refused
    uint32_t maxSize;
    uint32_t maxStart;     // starts above it are refused
    uint32_t startOffset;  // start register = start + startOffset
    uint32_t sizeLimit;    // size + start register may not exceed it
    uint32_t startLimit;   // start + end register may not exceed it
};

// The image window of a tap-based head: what map B5 accepts, and the window
// the set-up writes to every tap bank (row start, row end, column start,
// column end).
struct TapWindow {
    TapWindowLimits columns;
    TapWindowLimits rows;
    uint32_t setup[4];
};

// clang-format off
//                                    min   max   max    start   size   start
//                                    size  size  start  offset  limit  limit
inline constexpr TapWindowLimits kColumnsOf1280{4,    1280, 1276,  6,      1286,  1286};
inline constexpr TapWindowLimits kColumnsOf1024{4,    1024, 1020,  134,    1030,  1030};
// A row start plus the row end must stay below 1030.
inline constexpr TapWindowLimits kRowsOf1024{   1,    1024, 1023,  6,      1030,  1029};

inline constexpr TapWindow kWindow501{kColumnsOf1280, kRowsOf1024, {0x6, 0x404, 0x6, 0x504}};
inline constexpr TapWindow kWindow512{kColumnsOf1280, kRowsOf1024, {0x6, 0x404, 0x86, 0x404}};
inline constexpr TapWindow kWindow513{kColumnsOf1024, kRowsOf1024, {0x6, 0x404, 0x86, 0x404}};
inline constexpr TapWindow kNoTapWindow{};
// clang-format on

struct CameraModel {
    int modelCode;
    std::array<uint16_t, 2> cameraIds;  // ascending; 0: no second ID
    MapA familyA;
    uint32_t k326;  // K of parameter 326 (family A): K / value goes to the head
    MapB familyB;
    // A tap-based head: it gets the tap set-up after identification, and its
    // image window is tapWindow (kNoTapWindow for the other heads).
    bool tapHead;
    TapWindow tapWindow;
    bool colour;  // a Bayer sensor: parameter 100 reports the filter
    // The head sends 8 or 10 bits as register 0xFF01 says (the pixel format
    // tells it; map A7 parameter 38 value 3 chooses 10 bits).
    bool tenBitOutput;
};

inline constexpr bool kColour = true;
inline constexpr bool kMono = false;
inline constexpr bool kTapHead = true;
inline constexpr bool kNoTap = false;
inline constexpr bool kTenBits = true;
inline constexpr bool kNoTenBits = false;

// clang-format off
inline constexpr CameraModel kCameraModels[] = {
    // model camera IDs       map A     K            map B       tap head  tap window    colour   10-bit output
    {211, {0x0048},         MapA::A5, 810'000'000, MapB::B1,   kNoTap,   kNoTapWindow, kMono,   kNoTenBits},
    {212, {0x0049},         MapA::A5, 810'000'000, MapB::B1,   kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {216, {0x007C},         MapA::A4, 810'000'000, MapB::B1,   kNoTap,   kNoTapWindow, kMono,   kNoTenBits},
    {217, {0x007D},         MapA::A4, 810'000'000, MapB::B1,   kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {218, {0x007E},         MapA::A4, 720'000'000, MapB::B2,   kNoTap,   kNoTapWindow, kMono,   kNoTenBits},
    {219, {0x0081},         MapA::A4, 720'000'000, MapB::B3,   kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {221, {0x007B, 0x0906}, MapA::A1, 0,           MapB::B1,   kNoTap,   kNoTapWindow, kMono,   kNoTenBits},
    {222, {0x007A, 0x0907}, MapA::A1, 0,           MapB::B1,   kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {223, {0x0084},         MapA::A2, 750'000'000, MapB::None, kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {224, {0x0044},         MapA::A5, 720'000'000, MapB::B2,   kNoTap,   kNoTapWindow, kMono,   kNoTenBits},
    {225, {0x0047},         MapA::A5, 720'000'000, MapB::B3,   kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {226, {0x0086},         MapA::A2, 750'000'000, MapB::None, kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {227, {0x0904},         MapA::A6, 0,           MapB::B4,   kNoTap,   kNoTapWindow, kMono,   kNoTenBits},
    {228, {0x0905},         MapA::A6, 0,           MapB::B4,   kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {229, {0x004B},         MapA::A3, 750'000'000, MapB::None, kNoTap,   kNoTapWindow, kColour, kNoTenBits},
    {501, {0x19CE},         MapA::A7, 0,           MapB::B5,   kTapHead, kWindow501,   kMono,   kNoTenBits},
    {502, {0x19CF},         MapA::A7, 0,           MapB::B5,   kTapHead, kWindow501,   kColour, kNoTenBits},
    {512, {0xA0A5},         MapA::A7, 0,           MapB::B5,   kTapHead, kWindow512,   kMono,   kTenBits},
    {513, {0xA0B1},         MapA::A7, 0,           MapB::B5,   kTapHead, kWindow513,   kColour, kTenBits},
    {601, {0x3C41},         MapA::A8, 0,           MapB::B6,   kNoTap,   kNoTapWindow, kColour, kNoTenBits},
};
// clang-format on

constexpr std::span<const CameraModel> CameraModels() { return kCameraModels; }

// The row of a model code, or null when the driver has no such model.
constexpr const CameraModel* FindModel(int modelCode) {
    for (const CameraModel& model : kCameraModels)
        if (model.modelCode == modelCode) return &model;
    return nullptr;
}

// The row whose head answers the camera ID, or null.
constexpr const CameraModel* FindModelById(uint16_t cameraId) {
    if (cameraId == 0) return nullptr;
    for (const CameraModel& model : kCameraModels)
        for (uint16_t id : model.cameraIds)
            if (id == cameraId) return &model;
    return nullptr;
}

// The model code of a camera ID, or 0 when the ID is not a known model.
constexpr int ModelCodeOf(uint16_t cameraId) {
    const CameraModel* const model = FindModelById(cameraId);
    return model != nullptr ? model->modelCode : 0;
}

// Each model code and each camera ID once; IDs ascending; a tap window for
// the tap-based heads alone, which are the heads of maps A7 and B5.
constexpr bool ModelTableIsSound() {
    for (const CameraModel& a : kCameraModels) {
        if (a.modelCode <= 0 || a.cameraIds[0] == 0) return false;
        if (a.cameraIds[1] != 0 && a.cameraIds[1] <= a.cameraIds[0]) return false;
        if (a.tapHead != (a.familyA == MapA::A7 && a.familyB == MapB::B5)) return false;
        if (a.tapHead != (a.tapWindow.columns.maxSize != 0)) return false;
        if (a.tenBitOutput && !a.tapHead) return false;
        for (const CameraModel& b : kCameraModels) {
            if (a.modelCode == b.modelCode && a.cameraIds[0] == b.cameraIds[0])
                continue;  // a itself
            if (a.modelCode == b.modelCode) return false;
            for (uint16_t id : a.cameraIds)
                if (id != 0 && (id == b.cameraIds[0] || id == b.cameraIds[1])) return false;
        }
    }
    return true;
}
static_assert(ModelTableIsSound(), "a model code or camera ID twice, or a row that contradicts");

}  // namespace zyn::camerahead
