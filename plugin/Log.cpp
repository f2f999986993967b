/*
 * Formats printf-style text for a caller's buffer or the platform's debug output; Log and LogF
 * stay silent while m_bDebug is 0, DebugPrint does not check it.
 */
#include <cstdio>
#include <cstring>

#include "CZYNGEV.h"

void CZYNGEV::FormatText(char* buffer, const char* format, ...) {
    if (buffer == nullptr) return;
    // Done before the format check, so a null format yields an empty string, not stale text.
    buffer[0] = '\0';
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    // 255-byte buffer: at most 254 characters and the terminating zero.
    std::vsnprintf(buffer, 255, format, args);
    va_end(args);
}

void CZYNGEV::Log(const char* text) const {
    if (m_bDebug != 0 && text != nullptr) zyn::platform::OutputDebugStringA(text);
}

void CZYNGEV::LogF(const char* format, ...) const {
    if (m_bDebug == 0 || format == nullptr) return;
    char text[255];
    va_list args;
    va_start(args, format);
    // A 300-character result is cut to 254 plus the terminating zero.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    zyn::platform::OutputDebugStringA(text);
}

void CZYNGEV::DebugPrint(const char* format, ...) {
    if (format == nullptr) return;
    // Holds 4095 characters before cutting, against 254 in LogF.
    char text[4096];
    std::memset(text, 0, sizeof(text));
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    zyn::platform::OutputDebugStringA(text);
}
