/*
 * Translates GLib errors raised by Aravis into SDK result codes through two constant tables.
 * ResultOf picks the table by the error's domain and Lookup searches it for the code. An error
 * from another domain, or a code without a row, ends as GENERIC_ERROR, so a failure does not come
 * out as OK.
 */
#include "aravis/ArvSupport.h"

namespace zynsdk::gev {

namespace {

// One table row. The result is kept as a raw number and becomes a PvResult in Lookup.
struct ErrorRow {
    int code;
    uint32_t result;
};

// Errors of the feature tree.
constexpr ErrorRow kGenicamErrors[] = {
    {ARV_GC_ERROR_OUT_OF_RANGE, PvResult::OUT_OF_RANGE},
    {ARV_GC_ERROR_ENUM_ENTRY_NOT_FOUND, PvResult::OUT_OF_RANGE},
    {ARV_GC_ERROR_INVALID_LENGTH, PvResult::OUT_OF_RANGE},
    {ARV_GC_ERROR_READ_ONLY, PvResult::WRITE_PROTECTED},
    {ARV_GC_ERROR_NODE_NOT_FOUND, PvResult::NOT_FOUND},
    {ARV_GC_ERROR_PROPERTY_NOT_DEFINED, PvResult::NOT_SUPPORTED},
    {ARV_GC_ERROR_PVALUE_NOT_DEFINED, PvResult::NOT_SUPPORTED},
    {ARV_GC_ERROR_NO_DEVICE_SET, PvResult::NOT_CONNECTED},
    {ARV_GC_ERROR_NO_EVENT_IMPLEMENTATION, PvResult::NOT_SUPPORTED},
    {ARV_GC_ERROR_EMPTY_ENUMERATION, PvResult::NOT_SUPPORTED},
};

// Errors of the device and its control protocol.
constexpr ErrorRow kDeviceErrors[] = {
    {ARV_DEVICE_ERROR_WRONG_FEATURE, PvResult::NOT_SUPPORTED},
    {ARV_DEVICE_ERROR_FEATURE_NOT_FOUND, PvResult::NOT_FOUND},
    {ARV_DEVICE_ERROR_NOT_CONNECTED, PvResult::NOT_CONNECTED},
    {ARV_DEVICE_ERROR_PROTOCOL_ERROR, PvResult::NETWORK_ERROR},
    {ARV_DEVICE_ERROR_TRANSFER_ERROR, PvResult::NETWORK_ERROR},
    {ARV_DEVICE_ERROR_TIMEOUT, PvResult::TIMEOUT},
    {ARV_DEVICE_ERROR_NOT_FOUND, PvResult::NOT_FOUND},
    {ARV_DEVICE_ERROR_INVALID_PARAMETER, PvResult::INVALID_PARAMETER},
    {ARV_DEVICE_ERROR_GENICAM_NOT_FOUND, PvResult::NOT_SUPPORTED},
    {ARV_DEVICE_ERROR_NO_STREAM_CHANNEL, PvResult::NOT_SUPPORTED},
    {ARV_DEVICE_ERROR_NOT_CONTROLLER, PvResult::ACCESS_DENIED},
    {ARV_DEVICE_ERROR_PROTOCOL_ERROR_NOT_IMPLEMENTED, PvResult::NOT_SUPPORTED},
    {ARV_DEVICE_ERROR_PROTOCOL_ERROR_INVALID_PARAMETER, PvResult::OUT_OF_RANGE},
    {ARV_DEVICE_ERROR_PROTOCOL_ERROR_INVALID_ADDRESS, PvResult::INVALID_PARAMETER},
    {ARV_DEVICE_ERROR_PROTOCOL_ERROR_WRITE_PROTECT, PvResult::WRITE_PROTECTED},
    {ARV_DEVICE_ERROR_PROTOCOL_ERROR_BAD_ALIGNMENT, PvResult::INVALID_PARAMETER},
    {ARV_DEVICE_ERROR_PROTOCOL_ERROR_ACCESS_DENIED, PvResult::ACCESS_DENIED},
    {ARV_DEVICE_ERROR_PROTOCOL_ERROR_BUSY, PvResult::STATE_ERROR},
};

// Scans linearly and returns the first match, so a code needs just one row and row order is free.
// N is deduced from the array, so a table can grow without a count to update.
template <size_t N>
PvResult Lookup(const ErrorRow (&table)[N], int code) {
    for (const ErrorRow& row : table) {
        if (row.code == code) return PvResult(row.result);
    }
    return PvResult::GENERIC_ERROR;
}

}  // namespace

// The domain has to be compared before the code, because GLib codes are plain integers that are
// unique only within their domain. For example, ARV_DEVICE_ERROR_TIMEOUT in the device domain
// gives TIMEOUT, while the same integer in the feature tree's domain is looked up in the other
// table.
PvResult ResultOf(const GError* error) {
    if (error == nullptr) return PvResult::OK;
    if (error->domain == arv_gc_error_quark()) return Lookup(kGenicamErrors, error->code);
    if (error->domain == arv_device_error_quark()) return Lookup(kDeviceErrors, error->code);
    return PvResult::GENERIC_ERROR;
}

}  // namespace zynsdk::gev
