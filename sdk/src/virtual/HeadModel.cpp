/*
 * Turns a raw byte stream into register commands and builds the reply bytes. Feed matches its
 * buffered bytes against a table of fixed layouts; a full match becomes one HeadCommand, and an
 * unfinished tail stays in pending_ for the next call. The two answer functions keep no state: the
 * fault mode, and the value where one is carried, decide the reply.
 */
#include "virtual/HeadModel.h"

#include <algorithm>
#include <array>

namespace zynsdk::virt {

namespace {

constexpr int16_t kAny = -1;  // a byte of an address or value field

struct CommandLayout {
    HeadCommand::Kind kind;
    size_t length;
    // Rows shorter than 14 bytes are zero-filled at the end, so only the first `length` entries
    // mean anything.
    std::array<int16_t, 14> bytes;  // the fixed bytes; kAny for field bytes
};

// The lead bytes must stay distinct, because LayoutStartingWith picks a layout by its first byte
// alone.
constexpr CommandLayout kLayouts[] = {
    {HeadCommand::Kind::RegisterWrite,
     14,
     {0xA0, kAny, kAny, kAny, kAny, 0x0D, 0x0A, 0xA1, kAny, kAny, kAny, kAny, 0x0D, 0x0A}},
    {HeadCommand::Kind::RegisterRead, 7, {0xB0, kAny, kAny, kAny, kAny, 0x1D, 0x1A}},
    {HeadCommand::Kind::CameraId, 3, {0xC1, 0x1D, 0x1A}},
    {HeadCommand::Kind::Firmware, 3, {0xBF, 0x1D, 0x1A}},
};

uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

const CommandLayout* LayoutStartingWith(uint8_t lead) {
    for (const CommandLayout& layout : kLayouts) {
        if (layout.bytes[0] == lead) return &layout;
    }
    return nullptr;
}

}  // namespace

void HeadParser::Feed(const uint8_t* data, size_t size, std::vector<HeadCommand>& commands) {
    pending_.insert(pending_.end(), data, data + size);
    size_t start = 0;
    while (start < pending_.size()) {
        const uint8_t* at = pending_.data() + start;
        const size_t available = pending_.size() - start;
        const CommandLayout* layout = LayoutStartingWith(at[0]);
        if (layout == nullptr) {
            ++start;  // garbage
            continue;
        }
        // Comparing only what has arrived rejects a bad command early: B0 00 00 00 00 0D fails at
        // its sixth byte without waiting for a seventh.
        const size_t known = std::min(available, layout->length);
        bool fits = true;
        for (size_t i = 0; i < known; ++i) {
            if (layout->bytes[i] != kAny && layout->bytes[i] != at[i]) fits = false;
        }
        if (!fits) {
            // Only the lead byte is dropped, since a command may begin inside the rejected bytes:
            // in C1 C1 1D 1A the second C1 starts a camera ID.
            ++start;  // resynchronise on the next byte
            continue;
        }
        if (available < layout->length) break;  // wait for the rest
        HeadCommand command{layout->kind};
        if (layout->kind == HeadCommand::Kind::RegisterWrite) {
            command.address = BigEndian32(at + 1);
            // The value follows the address (bytes 1 to 4) and the fixed 0D 0A A1 (bytes 5 to 7).
            command.value = BigEndian32(at + 8);
        } else if (layout->kind == HeadCommand::Kind::RegisterRead) {
            command.address = BigEndian32(at + 1);
        }
        commands.push_back(command);
        start += layout->length;
    }
    // Erasing once after the loop keeps `at` valid while commands are read.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
}

std::vector<uint8_t> HeadWriteAnswer(HeadFault fault) {
    switch (fault) {
        case HeadFault::NoAcknowledge:
        case HeadFault::Silent:
            return {};
        case HeadFault::ThreeByteAck:
            return {0x55, 0xAA, 0x00};
        default:
            return {0x55, 0xAA};
    }
}

// A value of 0x1234 normally gives 00 00 12 34 55 AA.
std::vector<uint8_t> HeadValueAnswer(HeadFault fault, uint16_t value) {
    const uint8_t high = static_cast<uint8_t>(value >> 8);
    const uint8_t low = static_cast<uint8_t>(value & 0xFF);
    switch (fault) {
        case HeadFault::Silent:
            return {};
        case HeadFault::ReplyWithoutValue:
            return {0x00, 0x00, 0x55, 0xAA};
        case HeadFault::WrongTrailer:
            return {0x00, 0x00, high, low, 0x55, 0xAB};
        default:
            return {0x00, 0x00, high, low, 0x55, 0xAA};
    }
}

}  // namespace zynsdk::virt
