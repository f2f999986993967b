// Feature access by name, converted by the feature's type.
#include "FeatureValues.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZYN_Types.h"

namespace zyn {

namespace {

// The low 32 bits of a float value truncated toward zero; NaN and values
// beyond 64 bits give 0 instead of an undefined conversion.
uint32_t LowBitsOfTruncated(double value) {
    const double truncated = std::trunc(value);
    // Written as a negated range test because NaN fails both comparisons and so lands in the
    // return. The limit 9.2e18 lies just under 2^63 (about 9.223e18), which keeps the cast to
    // int64_t below in range.
    if (!(truncated > -9.2e18 && truncated < 9.2e18)) return 0;
    // Goes through int64_t because converting a negative double straight to an unsigned type is
    // undefined. For example -1.7 becomes -1 and then 4294967295, and 4294967297.5 becomes 1.
    return static_cast<uint32_t>(static_cast<int64_t>(truncated));
}

// Reads one feature by its type into *value. A read that fails (a camera
// that cannot be reached) returns its SDK code and leaves *value as it was:
// the caller reports it, never 0 with the host's variable unwritten. Other
// types (commands, registers) are no number: 0, and *value is left.
int ReadFeature(PvGenParameter* parameter, uint32_t* value) {
    PvGenType type = PvGenTypeUndefined;
    parameter->GetType(type);
    // Starts out as OK and changes only when a GetValue runs, so the default case and a failed
    // cast both end in the return of 0.
    PvResult read;
    switch (type) {
        case PvGenTypeInteger:
            // The cast gives null when the object is not of the class its reported type names; the
            // read is then skipped.
            if (auto* feature = dynamic_cast<PvGenInteger*>(parameter)) {
                int64_t v = 0;
                read = feature->GetValue(v);
                // Keeps the low 32 bits: -1 is reported as 4294967295, and 4294967296 as 0.
                if (read.IsOK()) *value = static_cast<uint32_t>(v);
            }
            break;
        case PvGenTypeEnum:
            if (auto* feature = dynamic_cast<PvGenEnum*>(parameter)) {
                int64_t v = 0;
                read = feature->GetValue(v);
                if (read.IsOK()) *value = static_cast<uint32_t>(v);
            }
            break;
        case PvGenTypeBoolean:
            if (auto* feature = dynamic_cast<PvGenBoolean*>(parameter)) {
                bool v = false;
                read = feature->GetValue(v);
                if (read.IsOK()) *value = v ? 1 : 0;
            }
            break;
        case PvGenTypeString:
            if (auto* feature = dynamic_cast<PvGenString*>(parameter)) {
                PvString v;
                read = feature->GetValue(v);
                // Parsing stops at the first character that is no digit: "12ab" gives 12, and text
                // without a leading number gives 0.
                if (read.IsOK())
                    *value = static_cast<uint32_t>(std::strtoll(v.GetAscii(), nullptr, 10));
            }
            break;
        case PvGenTypeFloat:
            if (auto* feature = dynamic_cast<PvGenFloat*>(parameter)) {
                double v = 0.0;
                read = feature->GetValue(v);
                if (read.IsOK()) *value = LowBitsOfTruncated(v);
            }
            break;
        default:
            break;
    }
    return read.IsOK() ? 0 : static_cast<int>(read.GetCode());
}

}  // namespace

int FeatureValues::SetFeatureValue(const char* name, uint32_t value) {
    if (name == nullptr) return ZYN_NO_FEATURE;
    // Logged before the look-up, so a name the camera lacks shows up as well. The value is printed
    // as signed: 4294967295 appears as -1.
    m_Log.LogF("\n=========Now Set the Param:%s is %d=========\n", name, static_cast<int>(value));
    PvGenParameter* parameter = m_Device.GetGenParameters()->Get(name);
    if (parameter == nullptr) return ZYN_NO_FEATURE;

    PvGenType type = PvGenTypeUndefined;
    parameter->GetType(type);
    PvResult result;
    switch (type) {
        case PvGenTypeInteger:
            // Widening an unsigned value never yields a negative one: 4294967295 reaches the
            // feature as that number, not as -1.
            if (auto* feature = dynamic_cast<PvGenInteger*>(parameter))
                result = feature->SetValue(static_cast<int64_t>(value));
            break;
        case PvGenTypeEnum:
            m_Log.Log("\n I'm the Type of Enum \n");
            // Selects the entry by its integer value, the same number ReadFeature returns for an
            // enumeration, not by its name.
            if (auto* feature = dynamic_cast<PvGenEnum*>(parameter))
                result = feature->SetValue(static_cast<int64_t>(value));
            break;
        case PvGenTypeBoolean:
            if (auto* feature = dynamic_cast<PvGenBoolean*>(parameter))
                result = feature->SetValue(value != 0);
            break;
        case PvGenTypeString:
            // The number is written as decimal text, 42 as "42", which ReadFeature parses back to
            // the same value.
            if (auto* feature = dynamic_cast<PvGenString*>(parameter))
                result = feature->SetValue(PvString(std::to_string(value)));
            break;
        case PvGenTypeFloat:
            // Only whole numbers from 0 to 4294967295 can be set this way. Reading back drops any
            // fraction the camera holds.
            if (auto* feature = dynamic_cast<PvGenFloat*>(parameter))
                result = feature->SetValue(static_cast<double>(value));
            break;
        default:
            break;
    }
    // Passes on the SDK's code if the camera refuses the value. ZYN_NO_FEATURE is returned only
    // earlier, for a null or unknown name.
    return static_cast<int>(result.GetCode());
}

int FeatureValues::GetFeatureValue(const char* name, uint32_t* value) {
    // Tested first, so a call with both pointers null reports ZYN_INVALID_ARGUMENT. On each error
    // return the host's variable keeps its old contents.
    if (value == nullptr) return ZYN_INVALID_ARGUMENT;
    if (name == nullptr) return ZYN_NO_FEATURE;
    PvGenParameter* parameter = m_Device.GetGenParameters()->Get(name);
    if (parameter == nullptr) return ZYN_NO_FEATURE;
    return ReadFeature(parameter, value);
}

int FeatureValues::GetStreamFeatureValue(const char* name, uint32_t* value) {
    if (value == nullptr) return ZYN_INVALID_ARGUMENT;
    if (name == nullptr) return ZYN_NO_FEATURE;
    // Looks in the stream's own parameters, not in the camera's, so a name known to
    // GetFeatureValue may be missing here and the reverse. The conversion by type is shared
    // through ReadFeature.
    PvGenParameter* parameter = m_Stream.GetParameters()->Get(name);
    if (parameter == nullptr) return ZYN_NO_FEATURE;
    return ReadFeature(parameter, value);
}

}  // namespace zyn
