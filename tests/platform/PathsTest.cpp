// The host executable's path and the system settings directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PlatformTestSupport.h"
#include "zynplatform/Platform.h"
#include "zynplatform/PlatformTestHooks.h"
#include "zynplatform/TestEnvironment.h"

namespace zyn::platform {
namespace {

#ifdef _WIN32
// Checks the two path lookups against an independent source on each platform. On Windows that is
// the system's own call and the shape of a drive path; elsewhere it is a table of environment
// values and /proc/self/exe. The last test runs on both and moves the settings directory through a
// process-wide override, which it has to clear again so that later lookups see the real directory.
TEST(SettingsDirectory, IsTheWindowsDirectory) {
    char windows[MAX_PATH] = {};
    const UINT length = ::GetWindowsDirectoryA(windows, MAX_PATH);
    ASSERT_GT(length, 0u);
    // With too small a buffer the call returns the size it needs, so a length below MAX_PATH shows
    // that the path was really copied.
    ASSERT_LT(length, static_cast<UINT>(MAX_PATH));
    EXPECT_EQ(GetSystemSettingsDirectory(), windows);
    EXPECT_EQ(kPathSeparator, '\\');
}

TEST(ModuleFileName, IsTheRunningExecutable) {
    const std::string path = GetModuleFileNameA();
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path.substr(1, 2), std::string(":") + kPathSeparator);  // a drive path
    EXPECT_TRUE(path.ends_with("platform_tests.exe")) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}
#else
struct DirectoryCase {
    const char* name;
    const char* xdgConfigHome;  // null: unset
    const char* home;
    const char* expected;
};

class SettingsDirectory : public ::testing::TestWithParam<DirectoryCase> {};

// Both variables are replaced for the length of the test, so the result does not depend on the
// environment of whoever runs it.
TEST_P(SettingsDirectory, FollowsXdgConfigHomeThenHome) {
    const DirectoryCase& c = GetParam();
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(GetSystemSettingsDirectory(), c.expected);
}

// An empty or relative XDG_CONFIG_HOME counts as unset, and a trailing slash is not doubled: a
// HOME of "/" gives "/.config/zyn-gev".
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDirectory,
    ::testing::Values(
        DirectoryCase{"XdgSet", "/tmp/xdg", "/home/u", "/tmp/xdg/zyn-gev"},
        DirectoryCase{"XdgTrailingSlash", "/tmp/xdg/", "/home/u", "/tmp/xdg/zyn-gev"},
        DirectoryCase{"XdgUnset", nullptr, "/home/u", "/home/u/.config/zyn-gev"},
        DirectoryCase{"XdgEmpty", "", "/home/u", "/home/u/.config/zyn-gev"},
        DirectoryCase{"XdgRelativeIsIgnored", "rel/dir", "/home/u", "/home/u/.config/zyn-gev"},
        DirectoryCase{"HomeTrailingSlash", nullptr, "/home/u/", "/home/u/.config/zyn-gev"},
        DirectoryCase{"HomeIsRoot", nullptr, "/", "/.config/zyn-gev"}),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST(ModuleFileName, IsTheRunningExecutable) {
    const std::string path = GetModuleFileNameA();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), kPathSeparator);
    // Compares the files themselves, not the spelling of their paths.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}
#endif

TEST(SettingsDirectory, TestHookMovesItAndAnEmptyTextRestoresIt) {
    const std::string system = GetSystemSettingsDirectory();
    const std::string moved = std::string("settings") + kPathSeparator + "moved";
    SetSystemSettingsDirectoryOverride(moved + kPathSeparator + kPathSeparator);
    EXPECT_EQ(GetSystemSettingsDirectory(), moved);  // without trailing separators
    SetSystemSettingsDirectoryOverride("");
    EXPECT_EQ(GetSystemSettingsDirectory(), system);
}

}  // namespace
}  // namespace zyn::platform
