// The serial register block of a served IP engine: serial ports 0 (the
// camera head) and 1 of the virtual camera behind registers. Port p lives at
// kSerialBase + kSerialStride * p:
//
//   +0x000 CONTROL      RW  bit 0: the port is open (write 1 opens, 0 closes)
//   +0x004 RX_COUNT     RO  received bytes waiting
//   +0x008 TX_CAPACITY  RO  most bytes one transmission carries (532)
//   +0x00C RX_FLUSH     WO  any value discards the received bytes
//   +0x010 TX_TOTAL     RO  bytes sent since the port was opened (wraps)
//   +0x014 RX_TOTAL     RO  bytes read out since the port was opened (wraps)
//   +0x100 TX           WRITEMEM only: u32 N, then N bytes, zero-padded to 4;
//                       the N bytes go out on the port
//   +0x400 RX           READMEM only, of L bytes (8..536): u32 N, then N
//                       received bytes (N <= L - 4), zero-padded; the N bytes
//                       are taken from the port, nothing is waited for
//
// Transmitting or reading from a closed port answers GEV_STATUS_WRONG_CONFIG.
// Used on the control channel's thread only.
#pragma once

#include <zynsdk/PvDevice.h>
#include <zynsdk/PvSerial.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "GevProtocol.h"
#include "RegisterMap.h"

namespace zyn::gevd {

class SerialBlock {
  public:
    explicit SerialBlock(PvDevice& device);
    ~SerialBlock();

    static bool Contains(uint32_t address) {
        return address >= kSerialBase && address < kSerialBase + kSerialStride * kSerialPorts;
    }

    Status ReadRegister(uint32_t address, uint32_t& value);
    Status WriteRegister(uint32_t address, uint32_t value);
    // READMEM and WRITEMEM within one port's block.
    Status ReadMemory(uint32_t address, uint32_t count, std::vector<uint8_t>& out);
    Status WriteMemory(uint32_t address, const uint8_t* data, uint32_t size);
    void CloseAll();

  private:
    struct Port {
        PvSerialPortIPEngine port;
        uint32_t txTotal = 0;
        uint32_t rxTotal = 0;
    };
    Port* PortOf(uint32_t address, uint32_t& offset);

    PvDevice& device_;
    std::unique_ptr<Port> ports_[kSerialPorts];
};

}  // namespace zyn::gevd
