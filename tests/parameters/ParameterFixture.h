// A loaded device on a virtual camera, with helpers to read the camera's
// features and the record of what the driver wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DriverFixture.h"

namespace zyn::test {

// What a get that writes nothing leaves in the value.
inline constexpr uint32_t kUntouched = 0xDEADBEEF;

class ParameterTest : public DriverTest {
  protected:
    void LoadCamera(uint16_t cameraId = 0x0048, int debug = 1) {
        auto config = UniqueCameraConfig(cameraId);
        config.width = 640;
        config.height = 480;
        config.sensorWidth = 2048;
        config.sensorHeight = 2048;
        config.frameRate = 100.0;
        AddCamera(config);
        ASSERT_NE(Load(debug), nullptr);
    }

    // GetParameter through the interface: result and value (kUntouched when
    // the get wrote nothing).
    std::pair<int, uint32_t> Get(uint32_t id) const {
        uint32_t value = kUntouched;
        const int result = Host()->GetParameter(id, &value);
        return {result, value};
    }

    // The camera-side value of a feature as a number (enumerations: the
    // entry's value; booleans: 0 or 1).
    int64_t CameraValue(const std::string& name) const {
        auto node = camera_->Feature(name);
        EXPECT_NE(node, nullptr) << name;
        if (node == nullptr) return -1;
        switch (node->Type()) {
            case PvGenTypeEnum: {
                zynsdk::EnumEntry entry;
                node->GetEnum(entry);
                return entry.value;
            }
            case PvGenTypeBoolean: {
                bool value = false;
                node->GetBoolean(value);
                return value ? 1 : 0;
            }
            default: {
                int64_t value = 0;
                node->GetInteger(value);
                return value;
            }
        }
    }

    // Names of the features written, in order.
    std::vector<std::string> FeatureWrites() const {
        std::vector<std::string> names;
        for (const auto& entry : camera_->Record())
            if (entry.kind == zynsdk::virt::RecordEntry::Kind::FeatureWrite)
                names.push_back(entry.name);
        return names;
    }

    std::vector<std::pair<uint32_t, uint32_t>> RegisterWrites() const {
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const auto& entry : camera_->Record())
            if (entry.kind == zynsdk::virt::RecordEntry::Kind::RegisterWrite)
                writes.emplace_back(entry.address, entry.registerValue);
        return writes;
    }

    // Index of the first record entry of that kind and name, or -1.
    int IndexOf(zynsdk::virt::RecordEntry::Kind kind, const std::string& name) const {
        const auto record = camera_->Record();
        for (size_t i = 0; i < record.size(); ++i)
            if (record[i].kind == kind && record[i].name == name) return static_cast<int>(i);
        return -1;
    }
};

}  // namespace zyn::test
