// Identification of the camera head while the device is created: the camera
// ID the head answers decides the model code, and a head that is not a known
// model makes ZYN_Load fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CameraModels.h"
#include "DriverFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how the camera ID answered by the head becomes a model code, from the lookup table up to
// a complete load. The literal list below is compared with ModelCodeOf, while the parameterised
// suite takes its cases from the driver's own table through TableModels and loads a camera for
// each ID. The remaining tests cover the requests on the wire, a load that fails, and repeated
// calls of IdentifyCamera on a loaded device, where a refused head must leave the model code
// alone.
struct ModelCase {
    uint16_t cameraId;
    int modelCode;
};

// The camera IDs heads of the known models answer, with their model codes.
const ModelCase kDocumentedModels[] = {
    {0x0044, 224}, {0x0047, 225}, {0x0048, 211}, {0x0049, 212}, {0x004B, 229}, {0x007A, 222},
    {0x007B, 221}, {0x007C, 216}, {0x007D, 217}, {0x007E, 218}, {0x0081, 219}, {0x0084, 223},
    {0x0086, 226}, {0x0904, 227}, {0x0905, 228}, {0x0906, 221}, {0x0907, 222}, {0x19CE, 501},
    {0x19CF, 502}, {0x3C41, 601}, {0xA0A5, 512}, {0xA0B1, 513},
};

TEST(ModelTable, HoldsEveryDocumentedCameraIdAndNoOther) {
    // Different IDs may share a model code, such as 0x007B and 0x0906 for 221, so a code cannot be
    // turned back into a single ID.
    for (const ModelCase& c : kDocumentedModels)
        EXPECT_EQ(zyn::camerahead::ModelCodeOf(c.cameraId), c.modelCode) << std::hex << c.cameraId;
    // These lie beside known IDs, as 0x0045 does between 0x0044 and 0x0047, or at the ends of the
    // 16-bit range. The code 0 means that no model was found.
    for (uint16_t unknown : {0x0000, 0x0045, 0x0908, 0x19CD, 0xFFFF})
        EXPECT_EQ(zyn::camerahead::ModelCodeOf(unknown), 0) << std::hex << unknown;
}

// Every camera ID of the model table, as identification must turn it into
// its model code.
std::vector<ModelCase> TableModels() {
    std::vector<ModelCase> cases;
    // One model can list several IDs. A 0 marks an empty slot and is skipped, since it would
    // otherwise become a test case for an ID that has no model.
    for (const auto& model : zyn::camerahead::CameraModels())
        for (uint16_t id : model.cameraIds)
            if (id != 0) cases.push_back({id, model.modelCode});
    return cases;
}

class ModelTableTest : public zyn::test::DriverTest,
                       public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelTableTest, CameraIdGivesModelCode) {
    auto config = zyn::test::UniqueCameraConfig(GetParam().cameraId);
    // A config left unchanged answers firmware 0x0100, so reading back 0x0321 shows that the value
    // came from this head.
    config.firmware = 0x0321;
    AddCamera(config);
    ASSERT_NE(Load(), nullptr);
    EXPECT_EQ(Host()->GetCameraType(), GetParam().modelCode);
    EXPECT_EQ(device_->HeadLink().FirmwareRev(), 0x0321);
}

INSTANTIATE_TEST_SUITE_P(AllModels, ModelTableTest, ::testing::ValuesIn(TableModels()),
                         [](const auto& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores. The ID keeps them apart where models share a code:
                             // Id007B_Model221 and Id0906_Model221.
                             char name[32];
                             std::snprintf(name, sizeof(name), "Id%04X_Model%d",
                                           info.param.cameraId, info.param.modelCode);
                             return std::string(name);
                         });

class IdentificationTest : public zyn::test::DriverTest {};

TEST_F(IdentificationTest, ReadsIdThenFirmwareAndLogsBoth) {
    auto config = zyn::test::UniqueCameraConfig(0x0048);
    config.firmware = 0x0100;
    AddCamera(config);
    ASSERT_NE(Load(), nullptr);
    const Bytes received = camera_->HeadReceived();
    // The first three bytes ask for the camera ID, the next three for the firmware. Just the start
    // of the traffic is compared, so later commands of the load do not matter.
    const Bytes requests = {0xC1, 0x1D, 0x1A, 0xBF, 0x1D, 0x1A};
    ASSERT_GE(received.size(), requests.size());
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 6), requests);
    // Both numbers are logged in hexadecimal without a prefix: 0x0048 appears as 48.
    EXPECT_TRUE(debug_->Contains("The Camera ID is:48, Firmware is: 100"));
    EXPECT_TRUE(device_->HeadLink().SerialPort().IsOpened());
    EXPECT_EQ(device_->Serial().SerialPortIndex(), 0);
}

TEST_F(IdentificationTest, UnknownCameraIdMakesLoadFailInOrder) {
    AddCamera(zyn::test::UniqueCameraConfig(0x0045));
    EXPECT_EQ(Load(), nullptr);
    EXPECT_TRUE(debug_->Contains("The Camera ID is:45, Firmware is: 100"));
    const std::vector<std::string> lines = debug_->Lines();
    const std::vector<std::string> order = {"Open Device OK", "\nNot Support\n",
                                            "\n----------------CZYNGEV() Start----------------\n",
                                            "\n------->>pZYNGEV Deleted<<-------\n"};
    // Each search starts where the last one ended, so other lines may stand in between but the
    // order must hold.
    auto at = lines.begin();
    for (const std::string& expected : order) {
        at = std::find(at, lines.end(), expected);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << expected;
    }
    // A failed load must not leave a connection to the camera behind.
    EXPECT_EQ(camera_->ConnectedDevices(), 0u);
}

TEST_F(IdentificationTest, UnknownIdLeavesTheModelCodeAsItWas) {
    AddCamera(zyn::test::UniqueCameraConfig(0x0907));
    ASSERT_NE(Load(), nullptr);
    ASSERT_EQ(Host()->GetCameraType(), 222);
    // A head that answers an unknown ID is refused; the model code stays.
    camera_->SetCameraId(0x0045);
    EXPECT_EQ(device_->HeadLink().IdentifyCamera(), 26);
    EXPECT_EQ(Host()->GetCameraType(), 222);
    // 0x0906 maps to 221, not to the 222 already stored, so the change proves that identification
    // works again after a refusal.
    camera_->SetCameraId(0x0906);
    EXPECT_EQ(device_->HeadLink().IdentifyCamera(), 0);
    EXPECT_EQ(Host()->GetCameraType(), 221);
}

TEST_F(IdentificationTest, HeadWithoutValidIdReplyIsNotSupported) {
    AddCamera();
    ASSERT_NE(Load(), nullptr);
    // The fault is set after the load, which needs a valid reply to succeed. The 211 below is the
    // code of the default camera's ID, 0x0048.
    camera_->SetHeadFault(zynsdk::virt::HeadFault::WrongTrailer);
    EXPECT_EQ(device_->HeadLink().IdentifyCamera(), 26);
    EXPECT_EQ(Host()->GetCameraType(), 211);
}

}  // namespace
