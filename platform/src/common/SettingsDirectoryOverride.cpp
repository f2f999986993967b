// The test seam that moves the system settings directory for the process.
#include <mutex>
#include <optional>
#include <string>

#include "Internal.h"
#include "zynplatform/Platform.h"
#include "zynplatform/PlatformTestHooks.h"

namespace zyn::platform {
namespace {

struct OverrideState {
    std::mutex mutex;
    std::optional<std::string> directory;
};

// Never destroyed: threads still running at exit may form settings paths.
OverrideState& State() {
    static OverrideState* state = new OverrideState;
    return *state;
}

bool IsSeparator(char c) { return c == '/' || c == kPathSeparator; }

}  // namespace

void SetSystemSettingsDirectoryOverride(const std::string& directory) {
    std::string trimmed = directory;
    while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
    OverrideState& state = State();
    std::lock_guard lock(state.mutex);
    if (trimmed.empty()) {
        state.directory.reset();
    } else {
        state.directory = std::move(trimmed);
    }
}

namespace detail {

std::optional<std::string> SettingsDirectoryOverride() {
    OverrideState& state = State();
    std::lock_guard lock(state.mutex);
    return state.directory;
}

}  // namespace detail
}  // namespace zyn::platform
