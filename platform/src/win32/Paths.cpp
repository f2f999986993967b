// The host executable's path and the system settings directory (the Windows
// directory), from GetModuleFileNameA and GetWindowsDirectoryA.
#include <optional>
#include <string>
#include <vector>

#include "../common/Internal.h"
#include "Win32.h"
#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

// Longest path the wide file functions accept.
constexpr size_t kLongestPath = 32768;

}  // namespace

std::string GetModuleFileNameA() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), size);
        if (length == 0) return {};
        // A full buffer means the path was cut.
        if (length < size) return std::string(buffer.data(), length);
        if (buffer.size() >= kLongestPath) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetSystemSettingsDirectory() {
    if (std::optional<std::string> moved = detail::SettingsDirectoryOverride()) return *moved;
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const UINT size = static_cast<UINT>(buffer.size());
        const UINT length = ::GetWindowsDirectoryA(buffer.data(), size);
        if (length == 0) return {};
        if (length < size) {
            std::string directory(buffer.data(), length);
            // "C:\" keeps its separator; no other directory ends in one.
            while (directory.size() > 3 && directory.back() == kPathSeparator) {
                directory.pop_back();
            }
            return directory;
        }
        if (buffer.size() >= kLongestPath) return {};
        buffer.resize(length + 1);  // the size it needs, with the terminating zero
    }
}

}  // namespace zyn::platform
