// PLC signal routing of the IP engine: the eight input selectors
// "PLC_I0".."PLC_I7", the eighteen outputs' logic expressions
// "PLC_Qn_Variable0".."PLC_Qn_Variable3" / "PLC_Qn_Operator0".."PLC_Qn_Operator2",
// and the software control bits "PLC_ctrl0".."PLC_ctrl3".
//
// Every feature goes through SetFeatureValue / GetFeatureValue. A feature the
// device lacks or refuses is not reported: the slot goes on with the next one.
// A read whose feature is absent or unreadable gives 0.
#include "Plc.h"

#include <cstdio>
#include <cstring>

#include "PlcOutputTable.h"
#include "ZYN_Types.h"

namespace zyn::io {

namespace {
constexpr int kPlcInputCount = 8;
constexpr const char* kPlcInputPrefix = "PLC_I";
constexpr const char* kPlcCtrlPrefix = "PLC_ctrl";
// Control bits that make up the mask GetPlcCtrl reports (bit i = "PLC_ctrl<i>").
constexpr int kPlcCtrlMaskBits = 4;
constexpr size_t kFeatureNameSize = 128;

void PrefixedName(char* name, const char* prefix, int number) {
    std::snprintf(name, kFeatureNameSize, "%s%d", prefix, number);
}
}  // namespace

int32_t Plc::SetPlcInputs(uint8_t* values) {
    if (values == nullptr) return ZYN_INVALID_ARGUMENT;
    uint8_t inputs[kPlcInputCount];
    std::memcpy(inputs, values, sizeof(inputs));
    for (int i = 0; i < kPlcInputCount; ++i) {
        char name[kFeatureNameSize];
        PrefixedName(name, kPlcInputPrefix, i);
        m_Features.SetFeatureValue(name, inputs[i]);
    }
    return ZYN_OK;
}

int32_t Plc::GetPlcInputs(uint8_t* values) {
    if (values == nullptr) return ZYN_INVALID_ARGUMENT;
    for (int i = 0; i < kPlcInputCount; ++i) {
        char name[kFeatureNameSize];
        PrefixedName(name, kPlcInputPrefix, i);
        uint32_t value = 0;
        m_Features.GetFeatureValue(name, &value);
        values[i] = static_cast<uint8_t>(value & 0xFF);
    }
    return ZYN_OK;
}

int32_t Plc::SetPlcOutputs(const char* table) {
    if (table == nullptr) return ZYN_INVALID_ARGUMENT;
    // The whole text is parsed before the first write.
    int32_t values[plc_table::kFieldCount];
    plc_table::ParseOutputTable(table, values);
    for (int n = 0; n < plc_table::kOutputCount; ++n) {
        for (int f = 0; f < plc_table::kFieldsPerOutput; ++f) {
            char name[kFeatureNameSize];
            plc_table::OutputFieldName(n, f, name, sizeof(name));
            m_Features.SetFeatureValue(
                name, static_cast<uint32_t>(values[n * plc_table::kFieldsPerOutput + f]));
        }
    }
    return ZYN_OK;
}

int32_t Plc::GetPlcOutputs(char* table) {
    if (table == nullptr) return ZYN_INVALID_ARGUMENT;
    uint32_t values[plc_table::kFieldCount] = {};
    for (int n = 0; n < plc_table::kOutputCount; ++n) {
        for (int f = 0; f < plc_table::kFieldsPerOutput; ++f) {
            char name[kFeatureNameSize];
            plc_table::OutputFieldName(n, f, name, sizeof(name));
            m_Features.GetFeatureValue(name, &values[n * plc_table::kFieldsPerOutput + f]);
        }
    }
    // Always 252 characters and the zero: the host's 253 bytes are never overrun.
    plc_table::FormatOutputTable(values, table);
    return ZYN_OK;
}

int32_t Plc::SetPlcCtrl(int32_t index, int32_t value) {
    if (m_bDeviceLost.load() == 1) return ZYN_NOT_READY;
    char name[kFeatureNameSize];
    PrefixedName(name, kPlcCtrlPrefix, static_cast<int>(static_cast<uint32_t>(index) & 0xFF));
    m_Features.SetFeatureValue(name, static_cast<uint32_t>(value));
    return ZYN_OK;
}

int32_t Plc::GetPlcCtrl(int32_t* mask, int32_t* reserved) {
    if (m_bDeviceLost.load() == 1) return ZYN_NOT_READY;
    if (mask == nullptr || reserved == nullptr) return ZYN_INVALID_ARGUMENT;
    uint32_t bits = 0;
    for (int i = 0; i < kPlcCtrlMaskBits; ++i) {
        char name[kFeatureNameSize];
        PrefixedName(name, kPlcCtrlPrefix, i);
        uint32_t value = 0;
        m_Features.GetFeatureValue(name, &value);
        bits += value << i;  // value("PLC_ctrl<i>") * 2^i
    }
    *mask = static_cast<int32_t>(bits);
    *reserved = 0;
    return ZYN_OK;
}

}  // namespace zyn::io
