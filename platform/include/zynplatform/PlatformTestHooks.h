// Hooks for the platform's own tests and for hosts that change the debug
// output target at run time. Not used by the driver.
#pragma once

#include <cstdint>
#include <string>

namespace zyn::platform {

// Closes the current ZYN_DEBUG_OUTPUT file (if any) and reads the variable
// again at the next text written to the debug output.
void ReloadDebugOutputTarget();

// Makes GetSystemSettingsDirectory() return `directory` (trailing separators
// removed) for the whole process; an empty text restores the system's
// directory. On Windows, where that directory is the Windows directory and no
// environment variable moves it, this is how a test keeps its settings files
// in a private directory. Thread-safe.
void SetSystemSettingsDirectoryOverride(const std::string& directory);

// How many times the process has read a private-profile file from disk (each
// ProfileFile, each GetPrivateProfileIntA and each write reads it once), so a
// test can see how often a load parses its files.
uint64_t ProfileFileReads();

}  // namespace zyn::platform
