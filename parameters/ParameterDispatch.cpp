// SetParameter and GetParameter (slots 3 and 4) dispatched through the
// identifier table, the two toggles (slots 56 and 57), and the reads and
// writes of IP engine features by name.
#include "ParameterDispatch.h"

#include <cstdint>

#include "ParameterTable.h"

namespace {

// Identifier 700 is another name of 29.
uint32_t CanonicalId(uint32_t id) { return id == 700 ? 29 : id; }

// Reads the parameter through the interface and sets it to 0 when it read
// exactly 1, else to 1.
void Toggle(CZYNSPECDEVICE& host, uint32_t id) {
    uint32_t value = 0;  // left unwritten by the get: not 1
    host.GetParameter(id, &value);
    host.SetParameter(id, value == 1 ? 0 : 1);
}

}  // namespace

namespace zyn::parameters {

int32_t ParameterDispatch::SetParameter(uint32_t id, uint32_t value) {
    m_Log.LogF("\nSetParameter:%d = %d", static_cast<int>(id), static_cast<int>(value));
    if (id == 600 || id == 701) return ZYN_NOT_SUPPORTED;
    id = CanonicalId(id);

    const ParameterRow* row = FindParameterRow(id);
    if (row == nullptr) return 0;

    int result = 0;
    switch (row->set) {
        case SetAction::Ignore:
            return 0;
        case SetAction::Refuse:
            return ZYN_NOT_SUPPORTED;
        case SetAction::FamilyA:
            result = m_Areas.maps.FamilyASet(id, value);
            break;
        case SetAction::FamilyB:
            result = m_Areas.maps.FamilyBSet(id, value);
            break;
        case SetAction::Feature:
            if (value < row->minValue || value > row->maxValue) return ZYN_INVALID_ARGUMENT;
            result = SetFeatureValue(row->feature, value);
            break;
        case SetAction::Routine:
            result = row->setRoutine(*this, id, value);
            break;
    }
    return row->setResult == Outcome::Passed ? result : 0;
}

int32_t ParameterDispatch::GetParameter(uint32_t id, uint32_t* value) {
    if (value == nullptr) return ZYN_INVALID_ARGUMENT;
    id = CanonicalId(id);

    const ParameterRow* row = FindParameterRow(id);
    if (row == nullptr) return 0;

    int result = 0;
    switch (row->get) {
        case GetAction::Ignore:
            return 0;
        case GetAction::WriteZero:
            *value = 0;
            break;
        case GetAction::FamilyA:
            result = m_Areas.maps.FamilyAGet(id, value);
            break;
        case GetAction::FamilyB:
            result = m_Areas.maps.FamilyBGet(id, value);
            break;
        case GetAction::Feature:
        case GetAction::StreamFeature:
            result = row->get == GetAction::Feature ? GetFeatureValue(row->feature, value)
                                                    : GetStreamFeatureValue(row->feature, value);
            // A feature that exists but could not be read (a camera that
            // cannot be reached) is reported on every row: 0 would tell the
            // host its variable holds the value. An absent feature keeps the
            // row's own outcome.
            if (result != 0 && result != ZYN_NO_FEATURE) return result;
            break;
        case GetAction::Routine:
            result = row->getRoutine(*this, id, value);
            break;
    }
    return row->getResult == Outcome::Passed ? result : 0;
}

int32_t ParameterDispatch::ToggleParameter36() {
    Toggle(m_Areas.host, 36);
    return 0;
}

int32_t ParameterDispatch::ToggleParameter35() {
    Toggle(m_Areas.host, 35);
    return 0;
}

int ParameterDispatch::SetFeatureValue(const char* name, uint32_t value) {
    return m_Areas.features.SetFeatureValue(name, value);
}

int ParameterDispatch::GetFeatureValue(const char* name, uint32_t* value) {
    return m_Areas.features.GetFeatureValue(name, value);
}

int ParameterDispatch::GetStreamFeatureValue(const char* name, uint32_t* value) {
    return m_Areas.features.GetStreamFeatureValue(name, value);
}

}  // namespace zyn::parameters
