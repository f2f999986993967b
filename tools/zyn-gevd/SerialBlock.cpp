/*
 * Serves register and memory accesses to the two serial ports by turning an address into a port
 * and an offset within its block. Single words go through ReadRegister and WriteRegister, and
 * memory accesses to the register area are split into those same calls. Only the TX and RX windows
 * move serial bytes, each behind a leading 32-bit length. The byte totals live beside each port
 * object, so a port must be opened through CONTROL before data can flow and its counts start
 * again.
 */
#include "SerialBlock.h"

#include <algorithm>

#include "FeatureMap.h"

namespace zyn::gevd {

SerialBlock::SerialBlock(PvDevice& device) : device_(device) {
    // Each port gets its own heap object, so PortOf can hand out raw pointers without a null check
    // on the slot.
    for (auto& port : ports_) port = std::make_unique<Port>();
}

SerialBlock::~SerialBlock() { CloseAll(); }

void SerialBlock::CloseAll() {
    for (auto& port : ports_) {
        if (port->port.IsOpened()) port->port.Close();
    }
}

// The quotient picks the port and the remainder becomes the offset: kSerialBase + kSerialStride +
// 4 gives port 1, offset 4. The range check must come first, because it keeps the subtraction from
// wrapping and the index inside ports_. On nullptr, offset is left as it was.
SerialBlock::Port* SerialBlock::PortOf(uint32_t address, uint32_t& offset) {
    if (!Contains(address)) return nullptr;
    const uint32_t index = (address - kSerialBase) / kSerialStride;
    offset = (address - kSerialBase) % kSerialStride;
    return ports_[index].get();
}

Status SerialBlock::ReadRegister(uint32_t address, uint32_t& value) {
    value = 0;
    uint32_t offset = 0;
    Port* port = PortOf(address, offset);
    if (port == nullptr) return Status::InvalidAddress;
    switch (offset) {
        case kSerialControl:
            value = port->port.IsOpened() ? 1 : 0;
            return Status::Success;
        case kSerialRxCount: {
            uint32_t ready = 0;
            // The port is asked only while open; a closed one reports 0 waiting bytes rather than
            // an error.
            if (port->port.IsOpened()) port->port.GetRxBytesReady(ready);
            value = ready;
            return Status::Success;
        }
        case kSerialTxCapacity:
            value = kSerialTxCapacityBytes;
            return Status::Success;
        case kSerialRxFlush:
            return Status::Success;  // write-only: reads 0
        case kSerialTxTotal:
            value = port->txTotal;
            return Status::Success;
        case kSerialRxTotal:
            value = port->rxTotal;
            return Status::Success;
        default:
            return Status::InvalidAddress;
    }
}

Status SerialBlock::WriteRegister(uint32_t address, uint32_t value) {
    uint32_t offset = 0;
    Port* port = PortOf(address, offset);
    if (port == nullptr) return Status::InvalidAddress;
    switch (offset) {
        case kSerialControl: {
            if (value > 1) return Status::InvalidParameter;
            const bool open = port->port.IsOpened();
            // Writing the state the port already has succeeds and changes nothing, so a second 1
            // keeps the running totals. They restart only after a successful open, and stay
            // readable once the port is closed.
            if (value == 1 && !open) {
                const auto index = static_cast<PvIPEngineSerial>(port == ports_[0].get() ? 0 : 1);
                const PvResult result = port->port.Open(&device_, index);
                if (result.IsFailure()) return StatusOf(result);
                port->txTotal = 0;
                port->rxTotal = 0;
            } else if (value == 0 && open) {
                port->port.Close();
            }
            return Status::Success;
        }
        case kSerialRxFlush:
            if (!port->port.IsOpened()) return Status::WrongConfig;
            port->port.FlushRxBuffer();
            return Status::Success;
        case kSerialRxCount:
        case kSerialTxCapacity:
        case kSerialTxTotal:
        case kSerialRxTotal:
            return Status::WriteProtect;
        default:
            return Status::InvalidAddress;
    }
}

Status SerialBlock::ReadMemory(uint32_t address, uint32_t count, std::vector<uint8_t>& out) {
    out.clear();
    uint32_t offset = 0;
    Port* port = PortOf(address, offset);
    if (port == nullptr) return Status::InvalidAddress;
    if (offset == kSerialRx) {
        if (count < 8) return Status::InvalidParameter;
        if (!port->port.IsOpened()) return Status::WrongConfig;
        uint32_t ready = 0;
        port->port.GetRxBytesReady(ready);
        // Four bytes of the answer are reserved for the length. With count 12 and 20 bytes
        // waiting, 8 are taken and 12 stay for the next read.
        const uint32_t take = std::min(ready, count - 4);
        std::vector<uint8_t> bytes(take);
        uint32_t read = 0;
        if (take > 0) port->port.Read(bytes.data(), take, read, 0);
        port->rxTotal += read;
        // The answer always has the full requested size, and the zero fill supplies the padding
        // after the bytes received.
        out.assign(count, 0);
        Store32(out.data(), read);
        std::copy_n(bytes.begin(), read, out.begin() + 4);
        return Status::Success;
    }
    if (offset >= kSerialTx) return Status::InvalidAddress;
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t value = 0;
        const Status status = ReadRegister(address + i, value);
        if (status != Status::Success) {
            // A gap in the register range fails the whole read, so the words gathered before it
            // are dropped.
            out.clear();
            return status;
        }
        out.resize(i + 4);
        Store32(out.data() + i, value);
    }
    return Status::Success;
}

Status SerialBlock::WriteMemory(uint32_t address, const uint8_t* data, uint32_t size) {
    uint32_t offset = 0;
    Port* port = PortOf(address, offset);
    if (port == nullptr) return Status::InvalidAddress;
    if (offset == kSerialTx) {
        if (size < 4) return Status::InvalidParameter;
        const uint32_t length = Load32(data);
        // The length must fit both the port's limit and the data that came with it: a size of 12
        // allows at most 8. The earlier check for 4 bytes keeps size - 4 from wrapping.
        if (length > kSerialTxCapacityBytes || length > size - 4) return Status::InvalidParameter;
        if (!port->port.IsOpened()) return Status::WrongConfig;
        uint32_t written = 0;
        const PvResult result = port->port.Write(data + 4, length, written);
        // Bytes reported as written count even when the write as a whole fails.
        port->txTotal += written;
        return result.IsOK() ? Status::Success : StatusOf(result);
    }
    if (offset >= kSerialTx) return Status::InvalidAddress;
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        // Words take effect one by one and are not rolled back: writing 1 to CONTROL and then a
        // word to RX_COUNT opens the port and still answers WriteProtect.
        const Status status = WriteRegister(address + i, Load32(data + i));
        if (status != Status::Success) return status;
    }
    return Status::Success;
}

}  // namespace zyn::gevd
