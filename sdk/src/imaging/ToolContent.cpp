/*
 * Converts between device features and the text shown for or typed into them, and drains a serial
 * port without blocking. The functions keep no state between calls. Reading and writing a value
 * both find the feature's kind by trying dynamic_cast on one interface after another, and a kind
 * that matches none falls through to the last return. Failures come back as an empty string or a
 * PvResult, not as exceptions thrown here.
 */
#include "ToolContent.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zynsdk::gui {

const char* TypeName(PvGenType type) {
    switch (type) {
        case PvGenTypeInteger:
            return "Integer";
        case PvGenTypeEnum:
            return "Enum";
        case PvGenTypeBoolean:
            return "Boolean";
        case PvGenTypeString:
            return "String";
        case PvGenTypeCommand:
            return "Command";
        case PvGenTypeFloat:
            return "Float";
        case PvGenTypeRegister:
            return "Register";
        default:
            return "Undefined";
    }
}

const char* FeatureAccess::Name() const {
    return !available             ? "NA"
           : readable && writable ? "RW"
           : readable             ? "RO"
           : writable             ? "WO"
                                  : "NA";
}

// Readability and writability are asked for only once the feature is available, so both flags stay
// false otherwise.
FeatureAccess AccessOf(const PvGenParameter& feature) {
    FeatureAccess access;
    access.available = feature.IsAvailable();
    access.readable = access.available && feature.IsReadable();
    access.writable = access.available && feature.IsWritable();
    return access;
}

// An empty result is ambiguous: a string feature that holds no text looks the same as a failed
// read. Commands and registers reach the final return.
std::string ValueText(PvGenParameter& feature) {
    if (auto* integer = dynamic_cast<PvGenInteger*>(&feature)) {
        int64_t value = 0;
        return integer->GetValue(value).IsOK() ? std::to_string(value) : std::string();
    }
    if (auto* real = dynamic_cast<PvGenFloat*>(&feature)) {
        double value = 0;
        if (!real->GetValue(value).IsOK()) return std::string();
        char text[64];
        // %g keeps six significant digits, so 1234567.0 shows as 1.23457e+06; setting that text
        // back would store 1234570.
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    if (auto* boolean = dynamic_cast<PvGenBoolean*>(&feature)) {
        bool value = false;
        if (!boolean->GetValue(value).IsOK()) return std::string();
        return value ? "true" : "false";
    }
    PvString value;
    if (auto* string = dynamic_cast<PvGenString*>(&feature)) {
        return string->GetValue(value).IsOK() ? value.str() : std::string();
    }
    if (auto* enumeration = dynamic_cast<PvGenEnum*>(&feature)) {
        return enumeration->GetValue(value).IsOK() ? value.str() : std::string();
    }
    return std::string();
}

std::vector<std::string> EntryNames(const PvGenEnum& enumeration) {
    std::vector<std::string> names;
    int64_t count = 0;
    enumeration.GetEntriesCount(count);
    for (int64_t i = 0; i < count; ++i) {
        PvString entry;
        // An entry whose name cannot be read is skipped, so a position in the result can be lower
        // than the entry's own index.
        if (enumeration.GetEntryName(i, entry).IsOK()) names.push_back(entry.str());
    }
    return names;
}

PvResult SetFromText(PvGenParameter& feature, const std::string& text) {
    char* end = nullptr;
    // strtoll and strtod set errno on overflow but never clear it, so a stale value would reject
    // good text.
    errno = 0;
    if (auto* integer = dynamic_cast<PvGenInteger*>(&feature)) {
        // Base 0 follows the prefix: "0x10" is 16, "010" is 8 and "10" is ten.
        const long long value = std::strtoll(text.c_str(), &end, 0);
        // Empty text needs its own test, because there end already points at the terminator and
        // would pass as fully read.
        if (text.empty() || *end != '\0' || errno != 0) return PvResult::INVALID_PARAMETER;
        return integer->SetValue(static_cast<int64_t>(value));
    }
    if (auto* real = dynamic_cast<PvGenFloat*>(&feature)) {
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || errno != 0) return PvResult::INVALID_PARAMETER;
        return real->SetValue(value);
    }
    if (auto* boolean = dynamic_cast<PvGenBoolean*>(&feature)) {
        if (text == "1" || text == "true") return boolean->SetValue(true);
        if (text == "0" || text == "false") return boolean->SetValue(false);
        return PvResult::INVALID_PARAMETER;
    }
    if (auto* string = dynamic_cast<PvGenString*>(&feature)) {
        return string->SetValue(PvString(text));
    }
    if (auto* enumeration = dynamic_cast<PvGenEnum*>(&feature)) {
        return enumeration->SetValue(PvString(text));
    }
    if (auto* command = dynamic_cast<PvGenCommand*>(&feature)) return command->Execute();
    return PvResult::NOT_SUPPORTED;
}

std::string ReadReady(PvSerialPortIPEngine& port, uint32_t limit) {
    uint32_t ready = 0;
    if (!port.IsOpened() || port.GetRxBytesReady(ready).IsFailure() || ready == 0) return {};
    // With 10000 bytes ready and a limit of 4096, this call asks for 4096 and leaves the rest for
    // later calls.
    std::string bytes(std::min(ready, limit), '\0');
    uint32_t read = 0;
    port.Read(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), read,
              0);
    // Cuts off the zero filler beyond the count that Read reported.
    bytes.resize(read);
    return bytes;
}

}  // namespace zynsdk::gui
