// What the shared parts of the platform layer need from the operating system,
// implemented once per system (posix/System.cpp, win32/System.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zyn::platform::detail {

// The real pause and the real millisecond clock behind Sleep and timeGetTime.
void SystemSleep(uint32_t ms);
uint32_t SystemMilliseconds();

// The operating system's own debugger channel (nothing on POSIX systems).
void WriteToSystemDebugger(const char* text);

// Opens the ZYN_DEBUG_OUTPUT file for appending; null when it cannot be opened.
std::FILE* OpenAppendFile(const char* name);

// The directory set with SetSystemSettingsDirectoryOverride, if any.
std::optional<std::string> SettingsDirectoryOverride();

// Reads a whole private-profile file (a bare name in the settings directory)
// into `content`, without blocking on a file that is not a regular one.
// Counts the read (ProfileFileReads).
enum class ProfileRead { Read, Missing, NotRegular, Failed };
ProfileRead ReadProfileFile(const std::string& path, std::string& content);
void CountProfileFileRead();

}  // namespace zyn::platform::detail
