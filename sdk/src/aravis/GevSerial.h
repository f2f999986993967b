// Serial ports 0 and 1 of the IP engine through its serial register block.
// Port p occupies 0x1000 bytes from 0x20000 + 0x1000 * p:
//
//   +0x000 CONTROL      RW  bit 0: the port is open (write 1 opens, 0 closes)
//   +0x004 RX_COUNT     RO  received bytes waiting
//   +0x008 TX_CAPACITY  RO  most bytes one transmission carries
//   +0x00C RX_FLUSH     WO  any value discards the received bytes
//   +0x100 TX           WRITEMEM: u32 N, then N bytes, zero-padded to 4
//   +0x400 RX           READMEM of L bytes (8..536): u32 N, then N received
//                       bytes; the device takes them from the port at once
//
// Values are big-endian, as every GigE Vision register. A transmission is
// one WRITEMEM; Aravis splits memory accesses above 512 bytes into several
// commands, so one never carries more than 508 bytes here. Reads poll RX
// (every millisecond) until enough bytes came or the time-out ends.
#pragma once

#include <memory>

#include "zynsdk/transport/Transport.h"

namespace zynsdk::gev {

class GevSession;

PvResult OpenSerialPort(const std::shared_ptr<GevSession>& session, PvIPEngineSerial port,
                        std::unique_ptr<SerialTransport>& out);

}  // namespace zynsdk::gev
