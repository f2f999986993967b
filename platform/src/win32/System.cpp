// The operating-system pieces the shared parts of the platform layer use, on
// Windows: Sleep, timeGetTime and OutputDebugStringA are the system's own.
#include <cstdio>

#include "../common/Internal.h"
#include "Win32.h"
// After windows.h, which it needs.
#include <mmsystem.h>

namespace zyn::platform::detail {

// Sleep(0) gives up the rest of the time slice, like a yield.
void SystemSleep(uint32_t ms) { ::Sleep(ms); }

uint32_t SystemMilliseconds() { return ::timeGetTime(); }

void WriteToSystemDebugger(const char* text) { ::OutputDebugStringA(text); }

// Binary: the texts go to the file byte for byte, line feeds unchanged.
std::FILE* OpenAppendFile(const char* name) { return std::fopen(name, "ab"); }

}  // namespace zyn::platform::detail
