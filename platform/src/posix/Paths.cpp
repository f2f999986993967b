// The host executable's path and the system settings directory.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../common/Internal.h"
#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

// Finds the executable through the /proc/self/exe link and picks the settings directory from a
// fixed order of sources: the override, XDG_CONFIG_HOME, then .config in the home directory, which
// is HOME or else the user database entry. A variable counts only if its value is absolute; a
// relative one falls through to the next source. The override is returned as it is, without the
// subdirectory the other sources get. Nothing here creates a directory or checks that it exists.
std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    return path;
}

std::string Join(const std::string& directory, const char* name) {
    if (!directory.empty() && directory.back() == kPathSeparator) return directory + name;
    return directory + kPathSeparator + name;
}

// An absolute, non-empty value of the variable, or empty.
std::string AbsoluteDirectoryFrom(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != kPathSeparator) return {};
    return WithoutTrailingSeparators(value);
}

std::string HomeDirectory() {
    std::string home = AbsoluteDirectoryFrom("HOME");
    if (!home.empty()) return home;
    // getpwuid_r stores the entry's strings in this buffer, so pw_dir is copied into a string
    // before the buffer goes away.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == kPathSeparator) {
        return WithoutTrailingSeparators(found->pw_dir);
    }
    return {};
}

}  // namespace

std::string GetModuleFileNameA() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        // readlink adds no terminating zero and cuts without an error, so a full buffer counts as
        // cut: with 4096 bytes a length of 4095 is accepted, while 4096 leads to another try with
        // 8192.
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetSystemSettingsDirectory() {
    if (std::optional<std::string> moved = detail::SettingsDirectoryOverride()) return *moved;
    std::string base = AbsoluteDirectoryFrom("XDG_CONFIG_HOME");
    if (base.empty()) {
        const std::string home = HomeDirectory();
        // Without any home the directory is taken relative to the working
        // directory rather than at the file system root.
        base = home.empty() ? std::string(".config") : Join(home, ".config");
    }
    return Join(base, "zyn-gev");
}

}  // namespace zyn::platform
