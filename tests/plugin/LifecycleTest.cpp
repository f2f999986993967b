// Construction and destruction of the device through ZYN_Load and
// ZYN_UnLoad: their order and log lines, the failures that make ZYN_Load
// return null, the creation records, and unloading from a host callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "ImagePathSupport.h"
#include "OpenInfoFields.h"

namespace zyn::test {
namespace {

const char* const kUnloadStart = "\n------->>GEV DLL UnLoad Start<<-------\n";
const char* const kUnloadEnded = "\n-------<<GEV DLL UnLoad Ended>>-------\n";
const char* const kDeleted = "\n------->>pZYNGEV Deleted<<-------\n";
const char* const kConnectStart = "\n ======= Now Come to Connect GEV Device =======\n";
const char* const kConstructed = "\n----------------CZYNGEV() Start----------------\n";
const char* const kCloseStart = "\n------Close Device Start------\n";
const char* const kCloseEnd = "\n----------------Close Device End----------------\n";
const char* const kDestroyed = "\n----------------~CZYNGEV()----------------\n";
const char* const kGrabStarted = "\n===============Starting Stream Thread OK=============== \n";
const char* const kCheckStarted = "\n===============Starting Check Thread OK=============== \n";
const char* const kGpioStarted = "\n===============Starting GPIO Thread OK=============== \n";
const char* const kGrabExited = "\n----->>>>@Thread 3 Break Grab Thread Exited!\n";

std::vector<std::string> ConstructionLines(const zynsdk::virt::CameraConfig& camera) {
    return {"CameraMAC: " + camera.mac + " IP: " + camera.ip +
                " AdpaterMAC: 00:0c:29:aa:bb:cc IP: 169.254.10.100",
            "Open Device Start",
            kConnectStart,
            "\n===============Set GevSCPSPacketSize is 1440==============\n",
            "OpenStreaming Now\n",
            "Width Captured is :640 ",
            "Height Captured is :480 ",
            "===>miPixelSize is 1",
            kGrabStarted,
            kCheckStarted,
            kGpioStarted,
            "Open Device OK",
            kConstructed};
}

const std::vector<std::string> kDestructionLines = {kUnloadStart, kCloseStart, kGrabExited,
                                                    kCloseEnd,    kDestroyed,  kUnloadEnded};

class LifecycleTest : public DriverTest, public ::testing::WithParamInterface<int> {};

// The same bring-up and take-down with the debug log on and off: with it
// off only the lines written whatever the flag says remain.
TEST_P(LifecycleTest, BringsTheCameraUpAndDownInOrder) {
    const int debug = GetParam();
    auto camera = AddCamera();
    ASSERT_NE(Load(debug, 7), nullptr);

    const std::vector<std::string> construction = ConstructionLines(camera->Config());
    const std::vector<std::string> lines = debug_->Lines();
    if (debug != 0) {
        EXPECT_TRUE(AppearInOrder(lines, construction));
    } else {
        for (const std::string& text : construction) {
            EXPECT_EQ(debug_->Count(text), text == "===>miPixelSize is 1" ? 1u : 0u) << text;
        }
    }
    EXPECT_EQ(camera->ConnectedDevices(), 1u);
    EXPECT_FALSE(camera->IsAcquiring());
    EXPECT_EQ(device_->Setup().Connected(), 1);
    EXPECT_EQ(device_->Grab().GrabRun(), 1);
    EXPECT_EQ(device_->Acquisition().AcquisitionFlag(), 0);
    EXPECT_NE(device_->Connection().GrabThreadHandle(), nullptr);
    EXPECT_NE(device_->Connection().CheckThreadHandle(), nullptr);
    EXPECT_NE(device_->Connection().GpioThreadHandle(), nullptr);
    EXPECT_EQ(device_->Link().EventSink().m_pDevice.load(), &device_->Device());
    EXPECT_EQ(device_->CameraIndex(), 7);
    EXPECT_EQ(device_->DebugLog().Debug(), debug);
    EXPECT_EQ(device_->Connection().PacketSize(), 1440);
    EXPECT_STREQ(device_->CameraMAC(), camera->Config().mac.c_str());
    EXPECT_EQ(device_->Setup().BufferCount().load(), 16u);
    EXPECT_EQ(device_->Display().DisplayOn(), 1);
    EXPECT_EQ(device_->Display().DisplayWidth(), 480);
    EXPECT_EQ(device_->Display().DisplayHeight(), 320);
    EXPECT_EQ(device_->Acquisition().CaptureBuffer(), nullptr);
    EXPECT_NE(device_->Acquisition().SequenceBuffer(), nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(device_->Colour().Lut()[i], i);
    EXPECT_EQ(std::memcmp(device_->OpenInfo().Bytes + CameraOpenInfo::kCameraMacOffset,
                          camera->Config().mac.c_str(), camera->Config().mac.size() + 1),
              0);

    clock_.Clear();
    debug_->Clear();
    Unload();
    if (debug != 0) {
        EXPECT_TRUE(AppearInOrder(debug_->Lines(), kDestructionLines));
    } else {
        EXPECT_EQ(debug_->Lines(), (std::vector<std::string>{kUnloadStart, kUnloadEnded}));
    }
    // CloseDevice 300 and 10, the destructor 100 and 100.
    EXPECT_EQ(PausesOfThisThread(), (std::vector<uint32_t>{300, 10, 100, 100}));
    EXPECT_EQ(camera->ConnectedDevices(), 0u);
}

INSTANTIATE_TEST_SUITE_P(DebugFlag, LifecycleTest, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

class LoadFailureTest : public DriverTest {};

TEST_F(LoadFailureTest, UnreachableCameraFailsWithoutNegotiatingOrStartingThreads) {
    struct Case {
        const char* name;
        bool addCamera;
        const char* codeText;
    };
    const Case cases[] = {{"absent", false, "NOT_FOUND"}, {"refusing", true, "ACCESS_DENIED"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.addCamera) AddCamera()->RefuseConnection(true);
        debug_->Clear();
        clock_.Clear();
        EXPECT_EQ(Load(1), nullptr);
        EXPECT_TRUE(AppearInOrder(debug_->Lines(), {kConnectStart, c.codeText, kConstructed,
                                                    kCloseStart, kDestroyed, kDeleted}));
        EXPECT_EQ(debug_->Count(kGrabStarted), 0u);
        EXPECT_EQ(debug_->Count("Open Device OK"), 0u);
        // No negotiation, so no 2500 ms pause; no device close either.
        EXPECT_EQ(PausesOfThisThread(), (std::vector<uint32_t>{100, 100}));
        if (camera_) {
            EXPECT_EQ(camera_->ConnectedDevices(), 0u);
        }
    }
}

TEST_F(LoadFailureTest, FailedPacketNegotiationPausesAndDisconnects) {
    auto camera = AddCamera();
    camera->FailPacketNegotiation(true);
    EXPECT_EQ(Load(0), nullptr);
    EXPECT_EQ(PausesOfThisThread(), (std::vector<uint32_t>{2500, 100, 100}));
    EXPECT_EQ(camera->ConnectedDevices(), 0u);
    EXPECT_EQ(debug_->Lines(), (std::vector<std::string>{"\n------->>pZYNGEV Deleted<<-------\n"}));
}

// The stream open is retried every second; construction gives up after 30
// attempts and ZYN_Load fails cleanly.
TEST_F(LoadFailureTest, StreamOpenIsRetriedWithinABound) {
    {
        auto camera = AddCamera();
        camera->FailStreamOpen(3);
        ASSERT_NE(Load(0), nullptr);
        EXPECT_EQ(camera->StreamOpenAttempts(), 4u);
        // The three retry pauses come first; identification pauses later.
        const std::vector<uint32_t> pauses = PausesOfThisThread();
        ASSERT_GE(pauses.size(), 3u);
        EXPECT_EQ(std::vector<uint32_t>(pauses.begin(), pauses.begin() + 3),
                  (std::vector<uint32_t>{1000, 1000, 1000}));
        if (pauses.size() > 3) {
            EXPECT_NE(pauses[3], 1000u);
        }
        EXPECT_TRUE(device_->Stream().IsOpen());
        Unload();
    }
    clock_.Clear();
    auto camera = AddCamera();
    camera->FailStreamOpen(1000);
    EXPECT_EQ(Load(1), nullptr);
    EXPECT_EQ(camera->StreamOpenAttempts(), 30u);
    std::vector<uint32_t> expected(29, 1000);     // between the 30 attempts
    expected.insert(expected.end(), {100, 100});  // the destructor
    EXPECT_EQ(PausesOfThisThread(), expected);
    EXPECT_EQ(camera->ConnectedDevices(), 0u);
    EXPECT_EQ(debug_->Count(kGrabStarted), 0u);
    EXPECT_EQ(debug_->Count(kDeleted), 1u);
}

TEST_F(LoadFailureTest, CameraHeadOutsideTheModelTableIsRefused) {
    zynsdk::virt::CameraConfig config = UniqueCameraConfig(0x1234);
    auto camera = AddCamera(config);
    EXPECT_EQ(Load(1), nullptr);
    EXPECT_TRUE(AppearInOrder(debug_->Lines(),
                              {"Open Device OK", "\nNot Support\n", kGrabExited, kConstructed,
                               kCloseStart, kCloseEnd, kDestroyed, kDeleted}));
    EXPECT_EQ(camera->ConnectedDevices(), 0u);
}

TEST_F(LoadFailureTest, UnloadOfNullDoesNothing) {
    ZYN_UnLoad(nullptr);
    EXPECT_TRUE(debug_->Lines().empty());
}

// Text fields are read within their 255 bytes even when they fill them.
TEST_F(LoadFailureTest, OpenInfoTextFieldsStayWithinTheirBytes) {
    CameraOpenInfo info;
    std::memset(&info, 'Z', sizeof(info));
    std::memset(info.Bytes + CameraOpenInfo::kCameraMacOffset, 'M', CameraOpenInfo::kFieldSize);
    std::memset(info.Bytes + CameraOpenInfo::kAdapterIpOffset, 'I', CameraOpenInfo::kFieldSize);
    EXPECT_EQ(zyn::openinfo::CameraMac(info), std::string(255, 'M'));
    EXPECT_EQ(zyn::openinfo::AdapterIp(info), std::string(255, 'I'));
    info.Bytes[CameraOpenInfo::kCameraIpOffset + 3] = '\0';
    EXPECT_EQ(zyn::openinfo::CameraIp(info), "ZZZ");

    // No camera answers to 255 'M's: the device is not usable, but its MAC
    // copy holds the first 254 of them.
    int status = 1;
    CZYNGEV device(0, 0, info, MakeOpenParam(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(device.CameraMAC()), std::string(254, 'M'));
}

// Repeated bring-up and take-down of one camera leaves nothing behind (the
// address-sanitizer build checks the memory).
TEST_F(LoadFailureTest, RepeatedLoadAndUnload) {
    auto camera = AddCamera();
    for (int round = 0; round < 4; ++round) {
        ASSERT_NE(Load(0, round), nullptr) << round;
        ASSERT_EQ(Host()->StartCapture(), 0);
        FrameInfo frame{};
        EXPECT_EQ(Host()->CaptureFrame(&frame), 0);
        Unload();
        EXPECT_EQ(camera->ConnectedDevices(), 0u);
        EXPECT_FALSE(camera->IsAcquiring());
    }
}

// ZYN_UnLoad from inside the frame callback, on the grab thread: the device
// closes at once, no callback follows, and the grab thread frees the device
// after it has left the callback.
// The host arms it only once StartCapture has returned: a host does not call
// into a device while another of its threads destroys it.
struct UnloadInCallback {
    CZYNSPECDEVICE* device = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<int> calls{0};
    std::atomic<bool> unloaded{false};
    static void ZYN_CALL Callback(uint32_t, FrameInfo, void* context) {
        auto* self = static_cast<UnloadInCallback*>(context);
        if (!self->armed.load()) return;
        if (self->calls.fetch_add(1) == 0) {
            ZYN_UnLoad(self->device);
            self->unloaded = true;
        }
    }
};

TEST_F(LoadFailureTest, UnloadFromInsideTheFrameCallback) {
    auto camera = AddCamera(ImageConfig(64, 48, "Mono8"));
    ASSERT_NE(Load(1), nullptr);
    UnloadInCallback state;
    state.device = Host();
    Host()->SetFrameCallback(&UnloadInCallback::Callback, &state);
    debug_->Clear();
    ASSERT_EQ(Host()->StartCapture(), 0);
    state.armed = true;
    ASSERT_TRUE(WaitFor([&] { return state.unloaded.load(); }));
    device_ = nullptr;  // gone: the fixture must not unload it again
    ASSERT_TRUE(WaitFor([&] { return debug_->Count(kUnloadEnded) == 1; }));
    EXPECT_TRUE(AppearInOrder(debug_->Lines(), {kUnloadStart, kCloseStart, kGrabExited, kCloseEnd,
                                                kDestroyed, kUnloadEnded}));
    EXPECT_EQ(state.calls.load(), 1);
    EXPECT_EQ(camera->ConnectedDevices(), 0u);
    EXPECT_FALSE(camera->IsAcquiring());
}

}  // namespace
}  // namespace zyn::test
