// What the feature browser and the terminal show and do on every screen: a
// feature's type, access and value as text, a value typed for a feature set
// on it, and the bytes a serial port holds. The windows around them (SDL
// with its widget layer, or Win32 controls) are the screen's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zynsdk/PvGenICam.h"
#include "zynsdk/PvSerial.h"

namespace zynsdk::gui {

// "Integer", "Enum", "Boolean", "String", "Command", "Float", "Register";
// "Undefined" for any other type.
const char* TypeName(PvGenType type);

// What the user may do with a feature now: nothing unless it is available.
struct FeatureAccess {
    bool available = false;
    bool readable = false;  // available and readable
    bool writable = false;  // available and writable
    // "RW", "RO", "WO" or "NA".
    const char* Name() const;
};
FeatureAccess AccessOf(const PvGenParameter& feature);

// The feature's value as text (integers in decimal, floats as %g, booleans
// "true" or "false", strings and enumeration entries as they are); empty
// when its type has no value or it cannot be read. Whether the feature is
// to be read at all is the caller's decision.
std::string ValueText(PvGenParameter& feature);

// The names of an enumeration's entries, in order.
std::vector<std::string> EntryNames(const PvGenEnum& enumeration);

// Sets the feature from text: the whole text as a number (integers in any
// base strtoll reads), "true"/"1" or "false"/"0" for a boolean, the text of
// a string or an entry's name; a command runs, whatever the text.
// INVALID_PARAMETER for text that is no value of the type (empty, trailing
// characters, out of range), NOT_SUPPORTED for a type without values.
PvResult SetFromText(PvGenParameter& feature, const std::string& text);

// The bytes the port has received, at most `limit`; empty when it is not
// open, cannot tell or holds none. Waits for nothing.
std::string ReadReady(PvSerialPortIPEngine& port, uint32_t limit);

}  // namespace zynsdk::gui
