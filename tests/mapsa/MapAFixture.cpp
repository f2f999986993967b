/*
 * Runs family A parameter sets and gets against a virtual camera and compares what it recorded
 * with tables of expected writes. LoadModel comes first, since the other helpers work on the
 * camera and device it loads. StartRecording then marks a fresh start, and RegisterWrites, IndexOf
 * and IndexOfWrite see only what was recorded after it. The two parameterised tests at the end
 * take their rows from the map test files.
 */
#include "MapAFixture.h"

#include "CameraModels.h"

namespace zyn::test::mapsa {

using zynsdk::virt::RecordEntry;

// Uses the first ID of the model's row. An unknown model is a non-fatal failure and gives 0, so
// the caller carries on.
uint16_t CameraIdOf(int model) {
    const zyn::camerahead::CameraModel* const row = zyn::camerahead::FindModel(model);
    if (row != nullptr) return row->cameraIds[0];
    ADD_FAILURE() << "no camera ID for model " << model;
    return 0;
}

void MapATest::LoadModel(int model, int debug) {
    // A test may go through several models, one camera at a time.
    Unload();
    if (camera_) zynsdk::virt::RemoveCamera(camera_->Config().mac);
    auto config = UniqueCameraConfig(CameraIdOf(model));
    config.frameRate = 100.0;
    AddCamera(config);
    // A failed ASSERT returns from LoadModel only; the calling test goes on.
    ASSERT_NE(Load(debug), nullptr);
    ASSERT_EQ(device_->HeadLink().CameraType(), model);
    device_->Format().MaxWidth() = 1000;
    device_->Format().MaxHeight() = 800;
    StartRecording();
}

void MapATest::StartRecording() {
    camera_->ClearRecord();
    clock_.Clear();
    debug_->Clear();
}

uint32_t MapATest::Get(uint32_t id) {
    // Starts at the marker, so a get that succeeds without storing anything can be told from one
    // that stored 0.
    uint32_t value = kUntouched;
    EXPECT_EQ(Host()->GetParameter(id, &value), 0) << "get " << id;
    return value;
}

Writes MapATest::RegisterWrites() const {
    Writes writes;
    for (const RecordEntry& entry : camera_->Record())
        if (entry.kind == RecordEntry::Kind::RegisterWrite)
            writes.emplace_back(entry.address, entry.registerValue);
    return writes;
}

int MapATest::IndexOf(RecordEntry::Kind kind, const std::string& name) const {
    const auto record = camera_->Record();
    for (size_t i = 0; i < record.size(); ++i)
        if (record[i].kind == kind && record[i].name == name) return static_cast<int>(i);
    return -1;
}

int MapATest::IndexOfWrite(uint32_t address, uint32_t value) const {
    const auto record = camera_->Record();
    for (size_t i = 0; i < record.size(); ++i)
        if (record[i].kind == RecordEntry::Kind::RegisterWrite && record[i].address == address &&
            record[i].registerValue == value)
            return static_cast<int>(i);
    return -1;
}

void MapATest::Preset(const Presets& registers) {
    for (const auto& [address, value] : registers) camera_->SetHeadRegister(address, value);
}

// ---------------------------------------------------------------------------
// The table-driven cases of every map.
// ---------------------------------------------------------------------------
TEST_P(MapSetTest, WritesTheHeadRegistersInOrder) {
    const SetCase& c = GetParam();
    LoadModel(c.model);
    if (c.tapSelect != 0) device_->Maps().State().m_iTapSelect = c.tapSelect;
    Preset(c.heads);

    EXPECT_EQ(Set(c.id, c.value), 0) << "family A set results never reach the host";

    EXPECT_EQ(RegisterWrites(), c.writes);
    if (c.refused) {
        // The host reports 0 even for a refusal, so the value is sent again straight to the map,
        // whose own result is visible. Clearing the record first limits the check to this second
        // attempt.
        StartRecording();
        EXPECT_EQ(device_->Maps().SetFamilyAParameter(c.id, c.value), ZYN_INVALID_ARGUMENT);
        EXPECT_EQ(RegisterWrites(), Writes{});
    }
}

TEST_P(MapGetTest, GivesTheValueReadBack) {
    const GetCase& c = GetParam();
    LoadModel(c.model);
    if (c.tapSelect != 0) device_->Maps().State().m_iTapSelect = c.tapSelect;
    Preset(c.heads);

    EXPECT_EQ(Get(c.id), c.value);
    EXPECT_EQ(RegisterWrites(), Writes{}) << "a get writes nothing to the head";
}

}  // namespace zyn::test::mapsa
