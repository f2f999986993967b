/*
 * Turns a result code into text for printing, looking first in the interface's own table and then
 * asking the camera SDK for a name, and lets a command print and record a call's result in one
 * step.
 */
#include "ResultText.h"

#include <zynsdk/PvBase.h>

#include <cstring>

#include "Output.h"
#include "ZYN_Types.h"

namespace zynhost {

namespace {

struct ResultName {
    int32_t code;
    const char* name;
};

constexpr ResultName kResults[] = {
    {ZYN_OK, "OK"},
    {ZYN_BUFFER_TOO_SMALL, "host buffer too small"},
    {ZYN_INVALID_ARGUMENT, "invalid argument or value out of range"},
    {ZYN_NOT_SUPPORTED, "not supported"},
    {ZYN_NO_FRAME, "no frame arrived"},
    {ZYN_NOT_READY, "not connected, lost, or wrong acquisition state"},
    {ZYN_NO_FEATURE, "the camera has no such feature"},
};

}  // namespace

std::string ResultText(int32_t code) {
    std::string text = std::to_string(code) + " (";
    for (const ResultName& result : kResults) {
        if (result.code == code) return text + result.name + ")";
    }
    // Asked only after the table has no match, so the interface's meaning wins if a number exists
    // in both.
    const char* sdkName = PvResult(static_cast<uint32_t>(code)).GetCodeString();
    if (sdkName != nullptr && std::strcmp(sdkName, "UNKNOWN") != 0) {
        return text + "camera SDK: " + sdkName + ")";
    }
    return text + "unknown code)";
}

}  // namespace zynhost

namespace zynhost {

// The qualified name is needed, as a plain Say would find this member instead.
int32_t Results::Say(const char* what, int32_t result) {
    ::zynhost::Say("%s -> %s\n", what, ResultText(result).c_str());
    return Note(result);
}

}  // namespace zynhost
