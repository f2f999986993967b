// The debug log of one device: lines go to the debug output while the
// device's debug flag (ZYN_Load's first argument) is set; DebugPrint writes
// whatever it says.
#pragma once

#include <cstdarg>

namespace zyn {

class DeviceLog {
  public:
    explicit DeviceLog(int debug = 0) : m_bDebug(debug) {}

    int Debug() const { return m_bDebug; }
    void SetDebug(int debug) { m_bDebug = debug; }

    // Writes the text to the debug output while m_bDebug is set.
    void Log(const char* text) const;
    // Formats (cut to 254 characters) and logs while m_bDebug is set.
    void LogF(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // printf-style into a 255-byte buffer, cut to 254 characters.
    static void FormatText(char* buffer, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    // Formats into a zeroed 4096-byte buffer (at most 4095 characters) and
    // writes it whatever m_bDebug says.
    static void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // The same with the arguments as a va_list.
    void LogV(const char* format, va_list args) const;
    static void FormatTextV(char* buffer, const char* format, va_list args);
    static void DebugPrintV(const char* format, va_list args);

  private:
    int m_bDebug;
};

}  // namespace zyn
