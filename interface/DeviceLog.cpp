// The device's debug log.
#include "DeviceLog.h"

#include <zynplatform/Platform.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zyn {

void DeviceLog::FormatTextV(char* buffer, const char* format, va_list args) {
    if (buffer == nullptr) return;
    // Set before format is tested, so a null format leaves the caller an empty string and not old
    // contents.
    buffer[0] = '\0';
    if (format == nullptr) return;
    // 255-byte buffer: at most 254 characters and the terminating zero.
    std::vsnprintf(buffer, 255, format, args);
}

void DeviceLog::FormatText(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatTextV(buffer, format, args);
    va_end(args);
}

// The text is passed on as it is, not as a format: percent signs stay literal and the
// 254-character cut of LogF does not apply.
void DeviceLog::Log(const char* text) const {
    if (m_bDebug != 0 && text != nullptr) zyn::platform::OutputDebugStringA(text);
}

void DeviceLog::LogV(const char* format, va_list args) const {
    // Tested before formatting, so a device with debug off spends no time on it.
    if (m_bDebug == 0 || format == nullptr) return;
    char text[255];
    std::vsnprintf(text, sizeof(text), format, args);
    zyn::platform::OutputDebugStringA(text);
}

void DeviceLog::LogF(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    // LogV consumes args, so they cannot be read again here; only va_end may follow.
    LogV(format, args);
    va_end(args);
}

void DeviceLog::DebugPrintV(const char* format, va_list args) {
    if (format == nullptr) return;
    char text[4096];
    // DebugPrintV is static and tests no flag, so its lines appear with debug off too.
    std::memset(text, 0, sizeof(text));
    std::vsnprintf(text, sizeof(text), format, args);
    zyn::platform::OutputDebugStringA(text);
}

void DeviceLog::DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

}  // namespace zyn
