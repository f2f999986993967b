// Buffers inside the SDK: what a stream or a converter stamps on a buffer it
// filled, and the exchange of a buffer's memory with a window's frame.
#pragma once

#include <cstdint>
#include <vector>

#include "zynsdk/PvBuffer.h"

namespace zynsdk {

struct BufferAccess {
    // The image's description; the size is kept within the allocated size.
    static void SetImage(PvBuffer& buffer, uint32_t width, uint32_t height, PvPixelType pixelType,
                         uint32_t size);
    // The description of the frame that filled it.
    static void SetFrameInfo(PvBuffer& buffer, uint64_t id, uint16_t blockId, uint64_t timestamp,
                             uint32_t missingPackets, PvResult operationResult);
    // Exchanges the memory the buffer owns with `memory`, which must hold
    // exactly GetAllocatedSize() bytes: the buffer then owns what `memory`
    // held, and `memory` the bytes the buffer held. The descriptions of the
    // image and the frame stay. False, and nothing exchanged, for an
    // attached or empty buffer or a `memory` of another size. (A display
    // window takes a frame this way instead of copying it.)
    static bool ExchangeMemory(PvBuffer& buffer, std::vector<uint8_t>& memory);
};

}  // namespace zynsdk
