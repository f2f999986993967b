// Forming the settings paths: the MAC text in the file name, paths that do
// not fit, and the executable's directory.
#include <gtest/gtest.h>
#include <zynplatform/Platform.h>

#include <string>

#include "SettingsFiles.h"

namespace {

// Tests the three helpers that settings paths are built from: one turns a MAC text into a part of
// a file name, one formats a path into a fixed buffer, and one finds the executable's directory.
// They are called directly, without a device or any files. The executable's path is replaced for
// the length of a block, and the last check runs without a replacement.
TEST(CameraFileNamePart, OrdinaryMacTextsPassUnchanged) {
    for (const char* mac :
         {"00-11-1C-F5-AA-01", "0011.1cf5.aa01", "00111CF5AA01", "mac_01", "a.b.c"}) {
        EXPECT_EQ(zyn::settings::CameraFileNamePart(mac), mac);
    }
#ifdef _WIN32
    // A colon can't be part of an ordinary Windows file name, so it is replaced there and kept
    // elsewhere.
    EXPECT_EQ(zyn::settings::CameraFileNamePart("00:11:1c:f5:aa:01"), "00_11_1c_f5_aa_01");
#else
    EXPECT_EQ(zyn::settings::CameraFileNamePart("00:11:1c:f5:aa:01"), "00:11:1c:f5:aa:01");
#endif
}

TEST(CameraFileNamePart, CharactersThatCouldFormAnotherPathAreReplaced) {
    // A dot is replaced when it follows a kept dot or ends the text. In "a..b...c" the second dot
    // of each run becomes '_', and the third dot of the last run stays because it now follows '_'.
    const struct {
        const char* mac;
        const char* part;
    } cases[] = {
        {"../../etc/passwd", ".__.__etc_passwd"},
        {"/abs", "_abs"},
        {"a\\b", "a_b"},
        {"..", "._"},
        {"a.", "a_"},
        {"a..b...c", "a._b._.c"},
        {"tab\there", "tab_here"},
        {"line\nbreak", "line_break"},
        {"sp ace", "sp_ace"},
        {"\x7f\x80\xff", "___"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zyn::settings::CameraFileNamePart(c.mac), c.part) << c.mac;
    // Null gives an empty part, like an empty text.
    EXPECT_EQ(zyn::settings::CameraFileNamePart(nullptr), "");
}

TEST(FormPath, RefusesWhatDoesNotFit) {
    char path[zyn::settings::kPathBufferSize];
    const std::string fits(254, 'p');
    ASSERT_TRUE(zyn::settings::FormPath(path, "%s", fits.c_str()));
    EXPECT_EQ(std::string(path), fits);
    // 250 and 4 characters make 254, the longest path that fits.
    ASSERT_TRUE(zyn::settings::FormPath(path, "%s%s", std::string(250, 'd').c_str(), "/abc"));
    EXPECT_EQ(std::string(path).size(), 254u);

    // One character more is refused, and the path left in the buffer by the call before is
    // cleared.
    EXPECT_FALSE(zyn::settings::FormPath(path, "%s%s", std::string(250, 'd').c_str(), "/abcd"));
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(zyn::settings::FormPath(path, "%s", std::string(1000, 'x').c_str()));
    EXPECT_STREQ(path, "");
}

TEST(ExecutableDirectory, IsThePathCutAfterItsLastSeparator) {
#ifdef _WIN32
    {
        zyn::settings::ScopedExecutablePath exe("C:\\opt\\host\\bin\\app.exe");
        EXPECT_EQ(zyn::settings::ExecutableDirectory(), "C:\\opt\\host\\bin\\");
    }
    {
        zyn::settings::ScopedExecutablePath exe("\\app.exe");
        EXPECT_EQ(zyn::settings::ExecutableDirectory(), "\\");
    }
#else
    {
        zyn::settings::ScopedExecutablePath exe("/opt/host/bin/app");
        // The separator stays at the end, so a file name can be added directly.
        EXPECT_EQ(zyn::settings::ExecutableDirectory(), "/opt/host/bin/");
    }
    {
        zyn::settings::ScopedExecutablePath exe("/app");
        EXPECT_EQ(zyn::settings::ExecutableDirectory(), "/");
    }
#endif
    {
        zyn::settings::ScopedExecutablePath exe("app");
        EXPECT_EQ(zyn::settings::ExecutableDirectory(), "");
    }
    {
        zyn::settings::ScopedExecutablePath exe("");
        EXPECT_EQ(zyn::settings::ExecutableDirectory(), "");
    }
    // Without the override: the test program's own directory.
    const std::string real = zyn::platform::GetModuleFileNameA();
    ASSERT_FALSE(real.empty());
    // The same cut done by hand: adding 1 to the separator's position keeps it.
    EXPECT_EQ(zyn::settings::ExecutableDirectory(),
              real.substr(0, real.rfind(zyn::platform::kPathSeparator) + 1));
}

}  // namespace
