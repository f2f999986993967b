// The host executable's path and the system settings directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "zynplatform/Platform.h"
#include "zynplatform/TestEnvironment.h"

namespace zyn::platform {
namespace {

// Sets or clears an environment variable for one test and restores it.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~ScopedEnvironment() {
        if (saved_) {
            setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

struct DirectoryCase {
    const char* name;
    const char* xdgConfigHome;  // null: unset
    const char* home;
    const char* expected;
};

class SettingsDirectory : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(SettingsDirectory, FollowsXdgConfigHomeThenHome) {
    const DirectoryCase& c = GetParam();
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(GetSystemSettingsDirectory(), c.expected);
}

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
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace zyn::platform
