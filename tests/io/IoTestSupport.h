// Shared pieces of the I/O tests: a loaded device on a virtual camera with
// its record cleared, and readers of the feature writes the engine recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DriverFixture.h"

namespace zyn::test {

// One recorded feature write: feature name and value text (an enumeration's
// entry name, an integer's decimal text, a boolean's "true"/"false" or as the
// engine records it).
using FeatureWrite = std::pair<std::string, std::string>;

class IoTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        AddCamera();
        ASSERT_NE(camera_, nullptr);
        ASSERT_NE(Load(), nullptr) << "the device did not load";
        camera_->ClearRecord();
    }

    // The feature writes recorded since the last ClearRecord, in order.
    std::vector<FeatureWrite> FeatureWrites() const {
        std::vector<FeatureWrite> writes;
        for (const auto& entry : camera_->Record()) {
            if (entry.kind == zynsdk::virt::RecordEntry::Kind::FeatureWrite)
                writes.emplace_back(entry.name, entry.value);
        }
        return writes;
    }

    // Just the names of those writes.
    std::vector<std::string> WrittenNames() const {
        std::vector<std::string> names;
        for (const auto& write : FeatureWrites()) names.push_back(write.first);
        return names;
    }

    // The engine's feature; fails the test when the camera lacks it.
    std::shared_ptr<zynsdk::ValueFeatureNode> DeviceFeature(const std::string& name) {
        auto node = camera_->Feature(name);
        EXPECT_NE(node, nullptr) << "the virtual camera has no feature " << name;
        return node;
    }

    // The device's current value of an enumeration feature (-1 if absent).
    int64_t DeviceEnumValue(const std::string& feature) {
        auto node = DeviceFeature(feature);
        zynsdk::EnumEntry entry{"", -1};
        if (node) node->GetEnum(entry);
        return entry.value;
    }

    // The entry of an enumeration feature with that integer value ("" if none).
    std::string EntryName(const std::string& feature, int64_t value) {
        auto node = DeviceFeature(feature);
        if (!node) return "";
        for (const auto& entry : node->GetEnumEntries())
            if (entry.value == value) return entry.name;
        return "";
    }

    // The integer value of an enumeration entry, or -1 when there is none.
    int64_t EntryValue(const std::string& feature, const std::string& name) {
        auto node = DeviceFeature(feature);
        if (!node) return -1;
        for (const auto& entry : node->GetEnumEntries())
            if (entry.name == name) return entry.value;
        return -1;
    }
};

}  // namespace zyn::test
