// The transport's UDP socket: the shared protocol library's.
#pragma once

#include "zyngev/UdpSocket.h"

namespace zynsdk::gev {
using zyn::gev::UdpSocket;
}  // namespace zynsdk::gev
