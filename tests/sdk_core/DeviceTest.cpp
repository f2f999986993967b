// The device over the virtual IP engine: connection, feature trees, packet
// size, stream destination, record of host writes.
#include <gtest/gtest.h>

#include "Helpers.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

using sdktest::ReadInteger;
using zynsdk::virt::CameraConfig;
using zynsdk::virt::RecordEntry;

// The fixture has no state of its own. Each test adds its cameras to the engine's process-wide
// list and keeps its PvDevice as a local, so the device is destroyed when the test body ends,
// before the inherited TearDown empties the camera list. A test therefore starts without cameras
// and can reuse the default addresses.
class DeviceTest : public sdktest::VirtualCameraTest {};

// A MAC address matches whatever its letter case and whether colons or dashes separate it, and the
// IP address works as well. A MAC that is one byte short counts as an address nobody has,
// NOT_FOUND; only the empty text is reported as a bad parameter.
TEST_F(DeviceTest, ConnectResultsByAddress) {
    AddCamera();
    const struct {
        const char* address;
        uint32_t result;
    } kAddresses[] = {
        {"00:11:1c:00:00:01", PvResult::OK},   {"00:11:1C:00:00:01", PvResult::OK},
        {"00-11-1c-00-00-01", PvResult::OK},   {"00-11-1C-00-00-01", PvResult::OK},
        {"169.254.10.1", PvResult::OK},        {"00:11:1c:00:00:02", PvResult::NOT_FOUND},
        {"169.254.10.2", PvResult::NOT_FOUND}, {"00:11:1c:00:00", PvResult::NOT_FOUND},
        {"", PvResult::INVALID_PARAMETER},
    };
    for (const auto& row : kAddresses) {
        // Each row needs a fresh device, because a connected one answers a further Connect with
        // STATE_ERROR whatever the address.
        PvDevice device;
        EXPECT_EQ(device.Connect(row.address).GetCode(), row.result) << row.address;
        EXPECT_EQ(device.IsConnected(), row.result == PvResult::OK) << row.address;
    }
}

TEST_F(DeviceTest, RefusedConnectionAndSecondConnect) {
    auto camera = AddCamera();
    camera->RefuseConnection(true);
    PvDevice device;
    PvResult refused = device.Connect("00:11:1c:00:00:01");
    EXPECT_EQ(refused, PvResult::ACCESS_DENIED);
    EXPECT_STREQ(refused.GetCodeString(), "ACCESS_DENIED");
    EXPECT_FALSE(device.IsConnected());
    // The camera keeps its own count of connections, which shows that the refused attempt left
    // nothing behind on its side either.
    EXPECT_EQ(camera->ConnectedDevices(), 0u);

    camera->RefuseConnection(false);
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    // A second Connect is refused even for the same camera and leaves the first connection in
    // place, so the count stays at one.
    EXPECT_EQ(device.Connect("00:11:1c:00:00:01"), PvResult::STATE_ERROR);
    EXPECT_EQ(camera->ConnectedDevices(), 1u);
    EXPECT_TRUE(device.Disconnect().IsOK());
    EXPECT_TRUE(device.Disconnect().IsOK());  // harmless twice
    EXPECT_EQ(camera->ConnectedDevices(), 0u);
}

// Two lifetimes are checked here: camera features appear with a connection and vanish from the
// tree with it, while link features keep node and value across connections. In both cases a
// pointer the host still holds stays usable.
TEST_F(DeviceTest, FeatureTreesAreEmptyUntilConnectedAndHeldPointersOutliveTheConnection) {
    AddCamera();
    PvDevice device;
    // The two arrays exist from the start, so a host may fetch them before Connect; they are
    // merely empty then.
    ASSERT_NE(device.GetGenParameters(), nullptr);
    ASSERT_NE(device.GetGenLink(), nullptr);
    EXPECT_EQ(device.GetGenParameters()->GetCount(), 0u);
    EXPECT_EQ(device.GetGenLink()->GetCount(), 0u);
    EXPECT_EQ(device.GetGenParameters()->Get("Width"), nullptr);
    EXPECT_EQ(zynsdk::TestHooks::Transport(device), nullptr);

    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    EXPECT_NE(zynsdk::TestHooks::Transport(device), nullptr);
    EXPECT_GT(device.GetGenParameters()->GetCount(), 100u);
    PvGenInteger* width = device.GetGenParameters()->GetInteger("Width");
    PvGenBoolean* recovery = device.GetGenLink()->GetBoolean("LinkRecoveryEnabled");
    ASSERT_NE(width, nullptr);
    ASSERT_NE(recovery, nullptr);

    device.Disconnect();
    // Looking the feature up by name fails now, while the pointer taken earlier still answers,
    // with an error code.
    EXPECT_EQ(device.GetGenParameters()->Get("Width"), nullptr);
    EXPECT_EQ(device.GetGenLink()->GetCount(), 0u);
    int64_t value = 0;
    EXPECT_EQ(width->GetValue(value), PvResult::NOT_CONNECTED);  // valid, but cut off
    EXPECT_EQ(width->SetValue(320), PvResult::NOT_CONNECTED);

    // Link features belong to the device object and keep their values.
    ASSERT_TRUE(recovery->SetValue(true).IsOK());
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    // The same pointer comes back after the second Connect, so the link tree shows its existing
    // nodes again and does not build new ones.
    EXPECT_EQ(device.GetGenLink()->GetBoolean("LinkRecoveryEnabled"), recovery);
    bool on = false;
    recovery->GetValue(on);
    EXPECT_TRUE(on);
}

TEST_F(DeviceTest, LinkFeaturesHaveTheirKindsAndDefaults) {
    AddCamera();
    PvDevice device;
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    PvGenParameterArray* link = device.GetGenLink();
    // The four are the two switches, the command and the heartbeat timeout checked below; a new
    // link feature has to change this number.
    EXPECT_EQ(link->GetCount(), 4u);
    for (const char* name : {"LinkRecoveryEnabled", "StreamRecoveryEnabled"}) {
        // Starts as true so that a GetValue that wrote nothing would not pass for the expected
        // default of false.
        bool value = true;
        ASSERT_NE(link->GetBoolean(name), nullptr) << name;
        link->GetBoolean(name)->GetValue(value);
        EXPECT_FALSE(value) << name;
    }
    ASSERT_NE(link->GetCommand("RestoreConfiguration"), nullptr);
    EXPECT_GT(ReadInteger(link, "HeartbeatTimeout"), 0);
}

TEST_F(DeviceTest, RestoreConfigurationCommandReachesTheDevice) {
    auto camera = AddCamera();
    PvDevice device;
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    ASSERT_TRUE(device.GetGenLink()->GetCommand("RestoreConfiguration")->Execute().IsOK());
    auto record = camera->Record();
    // Connecting adds no entry of its own, so the command is the only one and sits at index 0.
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].kind, RecordEntry::Kind::CommandExecute);
    EXPECT_EQ(record[0].name, "RestoreConfiguration");

    camera->DropLink();
    EXPECT_EQ(device.GetGenLink()->GetCommand("RestoreConfiguration")->Execute(),
              PvResult::NOT_CONNECTED);
}

// The negotiated size is the smaller of 9000 and what the link carries, rounded down to a multiple
// of four: 12000 gives 9000, and 1503 gives 1500. The feature and the camera must both report the
// result.
TEST_F(DeviceTest, PacketSizeNegotiationAndRange) {
    const struct {
        uint32_t maxPacketSize;
        uint32_t negotiated;
    } kLinks[] = {{9000, 9000}, {12000, 9000}, {1500, 1500}, {1503, 1500}, {576, 576}};
    for (const auto& row : kLinks) {
        // The link limit is part of the configuration a camera is added with, so each row gets a
        // camera of its own.
        CameraConfig config;
        config.maxPacketSize = row.maxPacketSize;
        auto camera = AddCamera(config);
        PvDevice device;
        ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
        ASSERT_TRUE(device.NegotiatePacketSize(0, 1440).IsOK());
        EXPECT_EQ(camera->PacketSize(), row.negotiated) << row.maxPacketSize;
        EXPECT_EQ(ReadInteger(device.GetGenParameters(), "GevSCPSPacketSize"), row.negotiated);
        EXPECT_TRUE(camera->Record().empty());  // negotiation is no host write
        device.Disconnect();
        // The next row adds a camera with the same default MAC and IP, which AddCamera would
        // refuse as a duplicate if this one were still there.
        zynsdk::virt::RemoveAllCameras();
    }

    auto camera = AddCamera();
    PvDevice device;
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    PvGenInteger* size = device.GetGenParameters()->GetInteger("GevSCPSPacketSize");
    // 0, 575 and -1440 are too small and 9004 is too large. 1441 lies within the limits but off
    // the step of four, while its neighbour 1440 is accepted below.
    for (int64_t refused : {0, 575, 1441, 9004, -1440}) {
        EXPECT_EQ(size->SetValue(refused), PvResult::OUT_OF_RANGE) << refused;
    }
    EXPECT_TRUE(size->SetValue(1440).IsOK());
    EXPECT_EQ(camera->PacketSize(), 1440u);

    camera->FailPacketNegotiation(true);
    EXPECT_TRUE(device.NegotiatePacketSize(0, 1440).IsFailure());
    // A failed negotiation leaves the size that was in force, here the 1440 written by hand.
    EXPECT_EQ(camera->PacketSize(), 1440u);
}

// No camera is added at all, so the answers come from the device object alone. The arguments are
// valid ones, which leaves the missing connection as the reason for each error.
TEST_F(DeviceTest, OperationsOfADisconnectedDeviceFailCleanly) {
    PvDevice device;
    EXPECT_EQ(device.NegotiatePacketSize(), PvResult::NOT_CONNECTED);
    EXPECT_EQ(device.SetStreamDestination("127.0.0.1", 40000), PvResult::NOT_CONNECTED);
    EXPECT_EQ(device.ResetStreamDestination(), PvResult::NOT_CONNECTED);
    EXPECT_EQ(device.ResetStreamTimeoutCounter(), PvResult::NOT_CONNECTED);
    EXPECT_EQ(device.ReportStreamTimeout(), PvResult::NOT_CONNECTED);
    // This getter returns a plain number and has no way to report an error, so a device without a
    // connection reads as zero.
    EXPECT_EQ(device.GetStreamTimeoutCount(), 0u);
    EXPECT_TRUE(device.Disconnect().IsOK());
}

TEST_F(DeviceTest, StreamDestinationAndTimeoutCounter) {
    auto camera = AddCamera();
    PvDevice device;
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    ASSERT_TRUE(device.SetStreamDestination("127.0.0.1", 40123).IsOK());
    EXPECT_EQ(camera->StreamDestination(),
              std::make_pair(std::string("127.0.0.1"), uint16_t{40123}));
    // A third argument of 1 is refused although address and port are the ones just accepted.
    EXPECT_EQ(device.SetStreamDestination("127.0.0.1", 40123, 1), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(device.SetStreamDestination("", 40123), PvResult::INVALID_PARAMETER);
    ASSERT_TRUE(device.ResetStreamDestination().IsOK());
    // A reset destination reads as an empty address with port 0, which is how the camera shows
    // that it has nowhere to send.
    EXPECT_EQ(camera->StreamDestination(), std::make_pair(std::string(), uint16_t{0}));

    // The count goes up by one for each report and only by reports, so two calls give 2 until the
    // counter is reset.
    device.ReportStreamTimeout();
    device.ReportStreamTimeout();
    EXPECT_EQ(device.GetStreamTimeoutCount(), 2u);
    ASSERT_TRUE(device.ResetStreamTimeoutCounter().IsOK());
    EXPECT_EQ(device.GetStreamTimeoutCount(), 0u);
}

// The record holds what the host wrote, as text and in the order of the writes. The expected list
// below must follow the order of these calls exactly, since entries are compared index by index.
TEST_F(DeviceTest, RecordListsAcceptedHostWritesInOrderWithTheirTexts) {
    auto camera = AddCamera();
    PvDevice device;
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    PvGenParameterArray* features = device.GetGenParameters();
    ASSERT_TRUE(features->GetInteger("Width")->SetValue(320).IsOK());
    // Written as a number but recorded by entry name: 0x01080009 appears as BayerRG8.
    ASSERT_TRUE(features->GetEnum("PixelFormat")->SetValue(int64_t{0x01080009}).IsOK());
    ASSERT_TRUE(features->GetEnum("AcquisitionMode")->SetValue("Continuous").IsOK());
    ASSERT_TRUE(features->GetBoolean("PLC_ctrl2")->SetValue(true).IsOK());
    ASSERT_TRUE(features->GetBoolean("PLC_ctrl3")->SetValue(false).IsOK());
    ASSERT_TRUE(features->GetFloat("AcquisitionFrameRate")->SetValue(12.5).IsOK());
    ASSERT_TRUE(features->GetCommand("AcquisitionStop")->Execute().IsOK());
    // This is the largest unsigned 32-bit value; a signed 32-bit step on the way to the record
    // would turn it into -1.
    ASSERT_TRUE(features->GetInteger("TimerDurationRaw")->SetValue(4294967295).IsOK());
    // Refused writes and device-side stores leave no entry.
    EXPECT_EQ(features->GetInteger("Width")->SetValue(3), PvResult::OUT_OF_RANGE);
    EXPECT_EQ(features->GetString("DeviceModelName")->SetValue("x"), PvResult::WRITE_PROTECTED);
    // Stores through the camera's own node and not through the device, so it does not count as a
    // host write.
    camera->Feature("Height")->StoreInteger(100);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Width", "320"},
        {"PixelFormat", "BayerRG8"},
        {"AcquisitionMode", "Continuous"},
        {"PLC_ctrl2", "1"},
        {"PLC_ctrl3", "0"},
        {"AcquisitionFrameRate", "12.5"},
        {"AcquisitionStop", ""},
        {"TimerDurationRaw", "4294967295"},
    };
    auto record = camera->Record();
    // Must be fatal, because the loop below indexes the record by the length of the expected list.
    ASSERT_EQ(record.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(record[i].name, expected[i].first) << i;
        EXPECT_EQ(record[i].value, expected[i].second) << i;
        // The command is the one entry of its own kind; it carries no value, so its text is empty.
        EXPECT_EQ(record[i].kind, expected[i].first == "AcquisitionStop"
                                      ? RecordEntry::Kind::CommandExecute
                                      : RecordEntry::Kind::FeatureWrite);
    }
    camera->ClearRecord();
    EXPECT_TRUE(camera->Record().empty());
}

// Read-only access is a property of the connection, so an otherwise writable feature reports
// itself as not writable. The error is ACCESS_DENIED, unlike the WRITE_PROTECTED of a feature that
// is read-only in itself.
TEST_F(DeviceTest, ReadOnlyAccessReadsButCannotWrite) {
    auto camera = AddCamera();
    PvDevice device;
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01", PvAccessReadOnly).IsOK());
    PvGenInteger* width = device.GetGenParameters()->GetInteger("Width");
    EXPECT_EQ(ReadInteger(device.GetGenParameters(), "Width"), 640);
    EXPECT_FALSE(width->IsWritable());
    EXPECT_EQ(width->SetValue(320), PvResult::ACCESS_DENIED);
    EXPECT_EQ(device.SetStreamDestination("127.0.0.1", 40000), PvResult::ACCESS_DENIED);
    EXPECT_TRUE(camera->Record().empty());
}

// A write, a record entry and a dropped link on one camera must not show on the other. Both start
// from the same default configuration, so the second needs its own MAC and IP to be accepted.
TEST_F(DeviceTest, CamerasAreIndependent) {
    CameraConfig second;
    second.mac = "00:11:1c:00:00:02";
    second.ip = "169.254.10.2";
    second.width = 1024;
    auto left = AddCamera();
    auto right = AddCamera(second);
    PvDevice leftDevice;
    PvDevice rightDevice;
    ASSERT_TRUE(leftDevice.Connect("00:11:1c:00:00:01").IsOK());
    ASSERT_TRUE(rightDevice.Connect("00:11:1c:00:00:02").IsOK());
    ASSERT_TRUE(leftDevice.GetGenParameters()->GetInteger("Width")->SetValue(320).IsOK());
    EXPECT_EQ(ReadInteger(rightDevice.GetGenParameters(), "Width"), 1024);
    EXPECT_EQ(left->Record().size(), 1u);
    EXPECT_TRUE(right->Record().empty());
    right->DropLink();
    // Read after the other camera's link went down: this device still answers, and with the value
    // written to it.
    EXPECT_EQ(ReadInteger(leftDevice.GetGenParameters(), "Width"), 320);
}

TEST_F(DeviceTest, AddCameraRefusesDuplicatesAndUnusableSettings) {
    AddCamera();
    CameraConfig sameMac;
    sameMac.ip = "169.254.10.9";
    // The same MAC as the first camera in another spelling, with an unused IP, so only the
    // comparison of MAC addresses can refuse it.
    sameMac.mac = "00-11-1C-00-00-01";
    EXPECT_EQ(zynsdk::virt::AddCamera(sameMac), nullptr);
    // The reverse case: the MAC is new and the IP stays at its default, which the first camera
    // already has.
    CameraConfig sameIp;
    sameIp.mac = "00:11:1c:00:00:09";
    EXPECT_EQ(zynsdk::virt::AddCamera(sameIp), nullptr);

    // Starts from a configuration that would be accepted and applies one change, so a null result
    // can be put down to that change. The call further down that changes nothing proves the
    // starting point is valid.
    auto bad = [](auto change) {
        CameraConfig config;
        config.mac = "00:11:1c:00:00:05";
        config.ip = "169.254.10.5";
        change(config);
        return zynsdk::virt::AddCamera(config);
    };
    EXPECT_EQ(bad([](CameraConfig& c) { c.mac = "00:11:1c:00:00"; }), nullptr);
    EXPECT_EQ(bad([](CameraConfig& c) { c.mac = "00:11:1c:00:00:zz"; }), nullptr);
    EXPECT_EQ(bad([](CameraConfig& c) { c.ip = ""; }), nullptr);
    EXPECT_EQ(bad([](CameraConfig& c) { c.width = 4; }), nullptr);
    // The image width stays at its default of 640, which does not fit on a sensor of 320.
    EXPECT_EQ(bad([](CameraConfig& c) { c.sensorWidth = 320; }), nullptr);
    EXPECT_EQ(bad([](CameraConfig& c) { c.pixelFormat = "Mono9"; }), nullptr);
    EXPECT_EQ(bad([](CameraConfig& c) { c.maxPacketSize = 500; }), nullptr);
    // Refused cameras leave nothing in the list; only the very first one is there.
    EXPECT_EQ(zynsdk::virt::Cameras().size(), 1u);
    EXPECT_NE(bad([](CameraConfig&) {}), nullptr);
    EXPECT_NE(zynsdk::virt::FindCamera("169.254.10.5"), nullptr);
    EXPECT_TRUE(zynsdk::virt::RemoveCamera("00-11-1C-00-00-05"));
    // The camera is already gone, so the second removal finds nothing and returns false.
    EXPECT_FALSE(zynsdk::virt::RemoveCamera("00-11-1C-00-00-05"));
}

// Removal takes the camera away while a device, a held feature and an open serial port still use
// it. Each of them has to answer with NOT_CONNECTED from then on.
TEST_F(DeviceTest, RemovingAConnectedCameraCutsTheDeviceOffCleanly) {
    AddCamera();
    PvDevice device;
    sdktest::RecordingDeviceSink sink;
    ASSERT_TRUE(device.Connect("00:11:1c:00:00:01").IsOK());
    device.RegisterEventSink(&sink);
    // Recovery is on, yet the camera does not come back by itself: the Connect at the end finds
    // nobody under this address.
    device.GetGenLink()->GetBoolean("LinkRecoveryEnabled")->SetValue(true);
    PvGenInteger* width = device.GetGenParameters()->GetInteger("Width");
    PvSerialPortIPEngine port;
    ASSERT_TRUE(port.Open(&device, PvIPEngineSerial0).IsOK());

    ASSERT_TRUE(zynsdk::virt::RemoveCamera("00:11:1c:00:00:01"));
    // Wait before reading the list; until the notification has arrived it may be empty and index 0
    // would be out of bounds.
    ASSERT_TRUE(sink.WaitForCount(1));
    EXPECT_EQ(sink.Events()[0], "LinkDisconnected");
    int64_t value = 0;
    EXPECT_EQ(width->GetValue(value), PvResult::NOT_CONNECTED);
    const uint8_t request[] = {0xC1, 0x1D, 0x1A};
    uint32_t written = 0;
    EXPECT_EQ(port.Write(request, sizeof request, written), PvResult::NOT_CONNECTED);
    EXPECT_EQ(device.NegotiatePacketSize(), PvResult::NOT_CONNECTED);
    EXPECT_TRUE(device.Disconnect().IsOK());
    EXPECT_EQ(device.Connect("00:11:1c:00:00:01"), PvResult::NOT_FOUND);
    // The sink is declared after the device and so is destroyed before it; without this call the
    // device would hold a dangling pointer for a while.
    device.UnregisterEventSink(&sink);
}

}  // namespace
