// The file named by ZYN_VIRTUAL_CAMERAS is loaded at the first connection
// attempt, so that an unchanged host reaches its cameras by MAC text.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/VirtualIPEngine.h>

#include <cstdlib>
#include <fstream>

#ifdef _WIN32
// The Windows C runtime has _putenv_s instead (an empty value removes).
static int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
static int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

namespace {

TEST(EnvironmentCamerasTest, FirstConnectLoadsTheFileOnce) {
    const std::string path = ::testing::TempDir() + "zyn_env_cameras.ini";
    std::ofstream(path) << "[Env]\nMAC=00:11:1c:00:00:77\nIP=169.254.77.1\nCameraID=0x0049\n";
    ASSERT_EQ(setenv("ZYN_VIRTUAL_CAMERAS", path.c_str(), 1), 0);
    EXPECT_TRUE(zynsdk::virt::Cameras().empty());  // nothing before a connection attempt

    PvDevice device;
    ASSERT_TRUE(device.Connect("00-11-1C-00-00-77").IsOK());
    auto camera = zynsdk::virt::FindCamera("169.254.77.1");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->Config().cameraId, 0x0049);
    device.Disconnect();

    // Removed cameras do not come back: the file is read once per process.
    zynsdk::virt::RemoveAllCameras();
    EXPECT_EQ(device.Connect("00:11:1c:00:00:77"), PvResult::NOT_FOUND);
    unsetenv("ZYN_VIRTUAL_CAMERAS");
}

}  // namespace
