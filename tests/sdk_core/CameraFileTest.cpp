// Virtual cameras declared in an INI file.
#include <gtest/gtest.h>

#include <fstream>

#include "Helpers.h"

namespace {

using zynsdk::virt::LoadCamerasFromFile;

class CameraFileTest : public sdktest::VirtualCameraTest {
  protected:
    // Writes the text to a file named after the running test and returns its path. The temporary
    // stream is destroyed at the end of its statement, which flushes and closes the file before a
    // loader opens it. A second call in the same test gets the same path and replaces the earlier
    // text.
    std::string Write(const std::string& text) {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            // Parameterized tests have names such as BadSectionsAreSkippedAndReported/NoMac. Left
            // in, the slash would point into a directory that need not exist.
            if (c == '/') c = '_';
        }
        const std::string path = ::testing::TempDir() + "zyn_cameras_" + name + ".ini";
        std::ofstream(path) << text;
        return path;
    }
};

// The text mixes spellings on purpose: keys in different case, blanks around the equals sign or
// none, hexadecimal and decimal numbers, both comment signs, and a MAC with colons or dashes.
TEST_F(CameraFileTest, EverySectionIsOneCameraWithDefaultsForMissingKeys) {
    const std::string path = Write(
        "; two cameras\n"
        "[Left]\n"
        "MAC = 00:11:1C:00:00:0A\n"
        "IP=169.254.20.1\n"
        "CameraID = 0x0907\n"
        "Firmware = 258\n"
        "width = 1024\n"
        "Height = 768\n"
        "SensorWidth = 2048\n"
        "SensorHeight = 1536\n"
        "PixelFormat = BayerRG8\n"
        "FrameRate = 12.5\n"
        "LinkDropEveryMs = 5000\n"
        "LinkDownMs = 300\n"
        "PlcInterruptEveryMs = 100\n"
        "IncompleteEvery = 7\n"
        "MaxPacketSize = 1500\n"
        "\n"
        "# the second one takes the defaults\n"
        "[Right]\n"
        "mac=00-11-1c-00-00-0b\n"
        "ip=169.254.20.2\n");
    // Starts with a marker text, so a load that never writes to the error string fails the check
    // below.
    std::string error = "untouched";
    EXPECT_EQ(LoadCamerasFromFile(path, &error), 2);
    EXPECT_EQ(error, "");

    auto left = zynsdk::virt::FindCamera("169.254.20.1");
    ASSERT_NE(left, nullptr);
    const auto& config = left->Config();
    EXPECT_EQ(config.cameraId, 0x0907);
    EXPECT_EQ(config.firmware, 258);
    EXPECT_EQ(config.width, 1024u);
    EXPECT_EQ(config.height, 768u);
    EXPECT_EQ(config.sensorWidth, 2048u);
    EXPECT_EQ(config.sensorHeight, 1536u);
    EXPECT_EQ(config.pixelFormat, "BayerRG8");
    // 12.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(config.frameRate, 12.5);
    EXPECT_EQ(config.linkDropEveryMs, 5000u);
    EXPECT_EQ(config.linkDownMs, 300u);
    EXPECT_EQ(config.plcInterruptEveryMs, 100u);
    EXPECT_EQ(config.incompleteEvery, 7u);
    EXPECT_EQ(config.maxPacketSize, 1500u);

    // Found by MAC this time, with colons although the file has dashes, so the lookup cannot
    // depend on the separator used in the file.
    auto right = zynsdk::virt::FindCamera("00:11:1c:00:00:0b");
    ASSERT_NE(right, nullptr);
    // Comparing with a default-constructed config keeps the test valid when a default changes. The
    // two intervals below are pinned to zero instead.
    const zynsdk::virt::CameraConfig defaults;
    EXPECT_EQ(right->Config().cameraId, defaults.cameraId);
    EXPECT_EQ(right->Config().width, defaults.width);
    EXPECT_EQ(right->Config().pixelFormat, defaults.pixelFormat);
    EXPECT_EQ(right->Config().linkDropEveryMs, 0u);
    EXPECT_EQ(right->Config().plcInterruptEveryMs, 0u);

    PvDevice device;  // reachable like any camera
    EXPECT_TRUE(device.Connect("00:11:1C:00:00:0A").IsOK());
}

struct BadFileCase {
    const char* name;
    const char* text;
    // Counts the whole file, including the good section put in front: 1 means the tested section
    // was dropped, 2 that both were added.
    int added;
    // A fragment to be found in the error, not the full message.
    const char* errorMentions;
};

class BadCameraFileTest : public CameraFileTest,
                          public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadCameraFileTest, BadSectionsAreSkippedAndReported) {
    // The good section comes first and its camera must survive whatever follows, so one bad
    // section may not undo or stop the rest of the load.
    const std::string good = "[Good]\nMAC=00:11:1c:00:00:21\nIP=169.254.30.1\n";
    const std::string path = Write(good + GetParam().text);
    std::string error;
    EXPECT_EQ(LoadCamerasFromFile(path, &error), GetParam().added);
    EXPECT_NE(error.find(GetParam().errorMentions), std::string::npos) << error;
    EXPECT_NE(zynsdk::virt::FindCamera("169.254.30.1"), nullptr);
    // Loading the same file again adds nothing: the good camera's addresses are already in use,
    // and a rejected section is rejected once more.
    EXPECT_EQ(LoadCamerasFromFile(path), 0);  // all taken now; no error pointer needed
}

// Each row breaks one thing. CameraID=0x10000 is 65536, one more than 16 bits can hold, and a
// width of -640 must be refused, not wrapped to a huge unsigned number. Error texts quote keys in
// lower case, hence 'widht' for Widht. DuplicateMac repeats the good camera's address with dashes
// and capitals, so addresses have to be compared by value. The "was not added" rows are
// well-formed lines whose values are turned down. Good2 is the control: a valid second section
// gives 2.
INSTANTIATE_TEST_SUITE_P(
    Files, BadCameraFileTest,
    ::testing::Values(
        BadFileCase{"NoMac", "[NoMac]\nIP=169.254.30.2\n", 1, "[NoMac] needs MAC and IP"},
        BadFileCase{"NoIp", "[NoIp]\nMAC=00:11:1c:00:00:22\n", 1, "needs MAC and IP"},
        BadFileCase{"BadNumber", "[B]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\nWidth=abc\n", 1,
                    "bad value 'abc' for width"},
        BadFileCase{"IdTooWide", "[B]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\nCameraID=0x10000\n", 1,
                    "cameraid"},
        BadFileCase{"NegativeWidth", "[B]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\nWidth=-640\n", 1,
                    "width"},
        BadFileCase{"BadFormat", "[B]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\nPixelFormat=Mono9\n", 1,
                    "pixelformat"},
        BadFileCase{"BadRate", "[B]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\nFrameRate=-1\n", 1,
                    "framerate"},
        BadFileCase{"UnknownKey", "[B]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\nWidht=640\n", 1,
                    "unknown key 'widht'"},
        BadFileCase{"NoEquals", "[B]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\nWidth 640\n", 1, "no '='"},
        BadFileCase{"BadMac", "[B]\nMAC=00:11:1c:00\nIP=1.2.3.4\n", 1, "was not added"},
        BadFileCase{"DuplicateMac", "[B]\nMAC=00-11-1C-00-00-21\nIP=1.2.3.4\n", 1, "was not added"},
        BadFileCase{"BrokenHeader", "[B\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\n", 1,
                    "bad section header"},
        BadFileCase{"MaxPacketTooSmall",
                    "[B]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\nMaxPacketSize=100\n", 1,
                    "was not added"},
        BadFileCase{"Good2", "[Second]\nMAC=00:11:1c:00:00:22\nIP=1.2.3.4\n", 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraFileTest, KeysBeforeAnySectionAndMissingFilesAreReported) {
    std::string error;
    EXPECT_EQ(LoadCamerasFromFile(Write("MAC=00:11:1c:00:00:21\n"), &error), 0);
    EXPECT_NE(error.find("key outside a section"), std::string::npos) << error;
    EXPECT_EQ(LoadCamerasFromFile(::testing::TempDir() + "no/such/file.ini", &error), 0);
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // An empty file is no failure: it adds no camera, and the message left by the previous load
    // must be replaced.
    EXPECT_EQ(LoadCamerasFromFile(Write(""), &error), 0);
    EXPECT_EQ(error, "");
    // None of the three loads may leave a camera behind. This also relies on the test starting
    // with no cameras registered.
    EXPECT_TRUE(zynsdk::virt::Cameras().empty());
}

}  // namespace
