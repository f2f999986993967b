// The daemon: cameras from descriptions and camera files, each served on
// its own address with its own identity; bad descriptions refused.
#include <unistd.h>

#include <fstream>
#include <random>

#include "Daemon.h"
#include "GevClient.h"

namespace gevdtest {
namespace {

std::string Serial(const Reply& discovery) {
    // The serial is a 16-byte field at offset 216, so the payload must reach 232, where the user
    // name begins. A missing or short answer gives an empty string instead of a read past the end.
    // The text stops at its first zero byte.
    if (discovery.payload.size() < 232) return {};
    return std::string(reinterpret_cast<const char*>(discovery.payload.data() + 216));
}

class GevdDaemonTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The daemon goes first, while the cameras it serves still exist. The tests also call this
        // between attempts, so that the same MACs can be added anew.
        daemon.reset();
        zynsdk::virt::RemoveAllCameras();
    }

    // Two free-looking loopback addresses of this process.
    std::pair<uint32_t, uint32_t> Addresses() {
        std::random_device seed;
        std::mt19937 random(seed());
        // The second octet falls in 64 to 191 and the last in 1 to 200, so base + 1 ends in 201 at
        // most and cannot carry into the third octet.
        const uint32_t base = (127u << 24) | ((64u + random() % 128u) << 16) |
                              ((random() % 256u) << 8) | (1u + random() % 200u);
        return {base, base + 1};
    }

    void Make() {
        zyn::gevd::DeviceOptions options;
        options.log = [](const std::string&) {};
        daemon = std::make_unique<zyn::gevd::Daemon>(options);
    }

    std::unique_ptr<zyn::gevd::Daemon> daemon;
};

TEST_F(GevdDaemonTest, ServesEachCameraOnItsOwnAddress) {
    std::string error;
    bool started = false;
    uint32_t first = 0, second = 0;
    // A failed Start, for instance because an address is taken, leads to a new pair and a new
    // daemon, up to eight times. A refused description ends the test at once.
    for (int attempt = 0; attempt < 8 && !started; ++attempt) {
        std::tie(first, second) = Addresses();
        TearDown();
        Make();
        ASSERT_TRUE(daemon->AddCamera(
            "MAC=00:11:1c:00:00:0a,IP=" + IpText(first) + ",Serial=LEFT1,CameraID=0x0048,Width=320",
            &error))
            << error;
        // The blanks around the commas and equals signs are deliberate and must be ignored. With
        // no Serial given, the serial expected below is ZYN plus the last three MAC bytes:
        // 00:00:0b gives ZYN00000B.
        ASSERT_TRUE(daemon->AddCamera(
            "MAC=00:11:1c:00:00:0b, IP = " + IpText(second) + ", UserName = right", &error))
            << error;
        started = daemon->Start(&error);
    }
    ASSERT_TRUE(started) << error;
    ASSERT_EQ(daemon->Devices().size(), 2u);

    GvcpClient left(first);
    GvcpClient right(second);
    EXPECT_EQ(Serial(left.Discovery()), "LEFT1");
    const Reply discovery = right.Discovery();
    EXPECT_EQ(Serial(discovery), "ZYN00000B");
    EXPECT_STREQ(reinterpret_cast<const char*>(discovery.payload.data() + 232), "right");
    auto camera = zynsdk::virt::FindCamera(IpText(first));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->Config().width, 320u);
}

TEST_F(GevdDaemonTest, CamerasComeFromACameraFile) {
    const std::string path = ::testing::TempDir() + "gevd-cameras-" + std::to_string(getpid());
    std::string error;
    bool started = false;
    uint32_t first = 0, second = 0;
    for (int attempt = 0; attempt < 8 && !started; ++attempt) {
        std::tie(first, second) = Addresses();
        {
            // The inner scope closes the stream, which flushes the text to disk before the daemon
            // reads the file.
            std::ofstream file(path);
            file << "[Left]\nMAC = 00:11:1c:00:01:01\nIP = " << IpText(first)
                 << "\n[Right]\nMAC = 00:11:1c:00:01:02\nIP = " << IpText(second)
                 << "\nPixelFormat = BayerRG8\n";
        }
        TearDown();
        Make();
        ASSERT_TRUE(daemon->AddCamerasFromFile(path, &error)) << error;
        started = daemon->Start(&error);
    }
    // Removed before the assertion, so that a failed start does not leave the file behind.
    unlink(path.c_str());
    ASSERT_TRUE(started) << error;
    GvcpClient left(first);
    GvcpClient right(second);
    EXPECT_EQ(Serial(left.Discovery()), "ZYN000101");
    EXPECT_EQ(Serial(right.Discovery()), "ZYN000102");
}

TEST_F(GevdDaemonTest, BadCameraDescriptionsAreRefusedWithAReason) {
    Make();
    const struct {
        const char* description;
        const char* reason;
    } rows[] = {
        {"IP=127.0.0.9", "no MAC"},
        {"MAC=00:11:1c:00:00:01,IP=127.0.0.9,Colour=red", ""},
        {"MAC=00:11:1c:00:00:01,IP=127.0.0.9,Width", "KEY=VALUE"},
        {"MAC=00:11:1c:00:00:01,IP=127.0.0.9,Serial=0123456789ABCDEF", "Serial"},
        {"MAC=00:11:1c:00:00:01,IP=127.0.0.9,Width=[x]", "bad value"},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_FALSE(daemon->AddCamera(row.description, &error)) << row.description;
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
    // A refused description must not leave a half-made camera in the process-wide list.
    EXPECT_TRUE(zynsdk::virt::Cameras().empty());

    std::string error;
    // An address outside loopback passes as a description and is refused at Start, which must then
    // leave no device running.
    ASSERT_TRUE(daemon->AddCamera("MAC=00:11:1c:00:00:01,IP=10.1.2.3", &error)) << error;
    EXPECT_FALSE(daemon->Start(&error));
    EXPECT_NE(error.find("loopback"), std::string::npos) << error;
    EXPECT_TRUE(daemon->Devices().empty());
}

}  // namespace
}  // namespace gevdtest
