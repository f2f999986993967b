// The operating-system pieces the shared parts of the platform layer use, on
// POSIX systems.
#include <chrono>
#include <cstdio>
#include <thread>

#include "../common/Internal.h"

namespace zyn::platform::detail {

void SystemSleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

uint32_t SystemMilliseconds() {
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceOrigin).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

// There is no system debugger channel: the listeners and the file are all.
void WriteToSystemDebugger(const char*) {}

// "e": the descriptor is not inherited by programs the host starts.
std::FILE* OpenAppendFile(const char* name) { return std::fopen(name, "ae"); }

}  // namespace zyn::platform::detail
