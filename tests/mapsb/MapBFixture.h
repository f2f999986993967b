// A device loaded on a virtual camera of one model, with helpers that drive
// the sensor-register parameters through SetParameter and GetParameter and
// collect the register writes that reach the head.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "CameraModels.h"
#include "DriverFixture.h"
#include "PixelFormatNames.h"

namespace zyn::test {

// Register writes as (address, value), in order.
using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// What a get that writes nothing leaves in the value.
inline constexpr uint32_t kLeft = 0xDEADBEEF;
inline constexpr uint32_t kMinusOne = 0xFFFFFFFF;
inline constexpr int kRefused = 18;
inline const int kNotConnected = static_cast<int>(PvResult::NOT_CONNECTED);

// The first camera ID of the model in the model table.
inline uint16_t CameraIdOf(int modelCode) {
    const zyn::camerahead::CameraModel* const model = zyn::camerahead::FindModel(modelCode);
    if (model != nullptr) return model->cameraIds[0];
    ADD_FAILURE() << "no camera ID for model " << modelCode;
    return 0;
}

// The writes LoadTapTiming makes for the timing column of `mode`.
inline Writes TapTimingWrites(int mode) {
    Writes writes;
    for (const auto& row : zyn::camerahead::kTapTiming)
        writes.emplace_back(row.address, mode == 1 ? row.mode1 : mode == 2 ? row.mode2 : row.other);
    return writes;
}

inline Writes Joined(Writes first, const Writes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A set through the interface: the head registers preset first, the
// result, and the register writes that reached the head.
struct SetCase {
    const char* what;
    uint32_t id;
    uint32_t value;
    int result;
    Writes writes;
    Writes presets = {};
};

// A get through the interface after the head registers are preset: the
// value read (kLeft when the get writes nothing). The slot always gives 0.
struct GetCase {
    const char* what;
    uint32_t id;
    Writes presets;
    uint32_t value;
};

class MapBTest : public DriverTest {
  protected:
    // Loads a camera whose head answers with the model's camera ID, so
    // identification picks the model code, then clears the record of what
    // loading wrote. Image limits: 2048 × 2048, image 640 × 480.
    void LoadModel(int modelCode) {
        auto config = UniqueCameraConfig(CameraIdOf(modelCode));
        config.frameRate = 100.0;
        AddCamera(config);
        ASSERT_NE(Load(0), nullptr);
        ASSERT_EQ(device_->HeadLink().CameraType(), modelCode);
        device_->Format().MaxWidth() = 2048;
        device_->Format().MaxHeight() = 2048;
        device_->Setup().Width() = 640;
        device_->Setup().Height() = 480;
        camera_->ClearRecord();
    }

    int Set(uint32_t id, uint32_t value) const { return Host()->SetParameter(id, value); }

    std::pair<int, uint32_t> Get(uint32_t id) const {
        uint32_t value = kLeft;
        const int result = Host()->GetParameter(id, &value);
        return {result, value};
    }

    void Preset(const Writes& registers) const {
        for (const auto& [address, value] : registers) camera_->SetHeadRegister(address, value);
    }

    Writes RegisterWrites() const {
        Writes writes;
        for (const auto& entry : camera_->Record())
            if (entry.kind == zynsdk::virt::RecordEntry::Kind::RegisterWrite)
                writes.emplace_back(entry.address, entry.registerValue);
        return writes;
    }

    // The values the driver wrote to "PixelFormat", in order.
    std::vector<std::string> PixelFormatWrites() const {
        std::vector<std::string> names;
        for (const auto& entry : camera_->Record())
            if (entry.kind == zynsdk::virt::RecordEntry::Kind::FeatureWrite &&
                entry.name == "PixelFormat")
                names.push_back(entry.value);
        return names;
    }

    // The set's result and the writes it made.
    std::pair<int, Writes> SetAndRecord(uint32_t id, uint32_t value) const {
        camera_->ClearRecord();
        const int result = Set(id, value);
        return {result, RegisterWrites()};
    }

    void RunSetCases(std::initializer_list<SetCase> cases) const {
        for (const SetCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ": set " << c.id << " = " << c.value);
            Preset(c.presets);
            const auto [result, writes] = SetAndRecord(c.id, c.value);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(writes, c.writes);
        }
    }

    void RunGetCases(std::initializer_list<GetCase> cases) const {
        for (const GetCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ": get " << c.id);
            Preset(c.presets);
            camera_->ClearRecord();
            EXPECT_EQ(Get(c.id), std::make_pair(0, c.value));
            EXPECT_THAT(RegisterWrites(), testing::IsEmpty());
        }
    }

    // The identifiers no map lists, and the ones this map does not list:
    // refused with 18 on set, nothing on get, nothing written.
    void ExpectUnlisted(std::initializer_list<uint32_t> ids) const {
        camera_->ClearRecord();
        for (uint32_t id : ids) {
            EXPECT_EQ(Set(id, 1), kRefused) << id;
            EXPECT_EQ(Get(id), std::make_pair(0, kLeft)) << id;
        }
        EXPECT_THAT(RegisterWrites(), testing::IsEmpty());
    }
};

// Identifiers that reach family B but that no map lists.
inline constexpr uint32_t kListedByNoMap[] = {7, 10, 15, 16, 17, 18, 20, 614};

}  // namespace zyn::test
