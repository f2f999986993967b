// The camera head on serial port 0: splits the bytes the host sends into
// register protocol commands, and builds the head's answers.
//
// Commands (multi-byte fields most significant byte first):
//   register write  A0 a3 a2 a1 a0 0D 0A A1 v3 v2 v1 v0 0D 0A   -> 55 AA
//   register read   B0 a3 a2 a1 a0 1D 1A                      -> 00 00 vh vl 55 AA
//   camera ID       C1 1D 1A                                  -> 00 00 ih il 55 AA
//   firmware        BF 1D 1A                                  -> 00 00 fh fl 55 AA
// A register holds 32 bits; a read answers its low 16 bits. Bytes that
// cannot begin or continue a command are skipped one at a time until a
// command lines up again; an incomplete command waits for more bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zynsdk/VirtualIPEngine.h"

namespace zynsdk::virt {

struct HeadCommand {
    enum class Kind { RegisterWrite, RegisterRead, CameraId, Firmware };
    Kind kind;
    uint32_t address = 0;
    uint32_t value = 0;
};

class HeadParser {
  public:
    // Appends the commands completed by these bytes to `commands`.
    void Feed(const uint8_t* data, size_t size, std::vector<HeadCommand>& commands);

  private:
    std::vector<uint8_t> pending_;
};

// The answer to a register write under a fault mode.
std::vector<uint8_t> HeadWriteAnswer(HeadFault fault);
// The answer carrying a 16-bit value (register read, camera ID, firmware).
std::vector<uint8_t> HeadValueAnswer(HeadFault fault, uint16_t value);

}  // namespace zynsdk::virt
