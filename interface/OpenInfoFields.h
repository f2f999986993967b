// Text fields of the creation record CameraOpenInfo. Each is a 255-byte
// field that the host should terminate with a zero; a field that fills all
// 255 bytes is read up to its end and never beyond it.
#pragma once

#include <cstring>
#include <string>

#include "ZYN_Types.h"

namespace zyn::openinfo {

inline std::string Text(const CameraOpenInfo& info, size_t offset) {
    const char* field = info.Bytes + offset;
    return std::string(field, strnlen(field, CameraOpenInfo::kFieldSize));
}

inline std::string CameraIp(const CameraOpenInfo& info) {
    return Text(info, CameraOpenInfo::kCameraIpOffset);
}
inline std::string CameraMac(const CameraOpenInfo& info) {
    return Text(info, CameraOpenInfo::kCameraMacOffset);
}
inline std::string AdapterMac(const CameraOpenInfo& info) {
    return Text(info, CameraOpenInfo::kAdapterMacOffset);
}
inline std::string AdapterIp(const CameraOpenInfo& info) {
    return Text(info, CameraOpenInfo::kAdapterIpOffset);
}

}  // namespace zyn::openinfo
