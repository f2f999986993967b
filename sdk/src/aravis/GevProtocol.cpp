/*
 * Converts between GVCP packets and plain structs, and between address texts and integers. The
 * Build functions fill a zeroed buffer: the header first, then the payload if there is one. The
 * parsers test a length before they read what it covers, and return nothing at the first mismatch.
 * No state is kept between calls: request IDs come from the caller, and BuildEventAck takes its
 * command and ID from the packet that ParseEventPacket returned.
 */
#include "aravis/GevProtocol.h"

#include <cctype>
#include <cstdio>

namespace zynsdk::gev {

namespace {

// Discovery acknowledgement payload (248 bytes): where each field starts.
struct DiscoveryLayout {
    // Offsets count from the end of the GVCP header, not from the start of the packet.
    static constexpr size_t kVersion = 0;
    static constexpr size_t kMacHigh = 10;
    static constexpr size_t kMacLow = 12;
    static constexpr size_t kCurrentIp = 36;
    static constexpr size_t kNetmask = 52;
    static constexpr size_t kManufacturer = 72;
    static constexpr size_t kModel = 104;
    static constexpr size_t kDeviceVersion = 136;
    static constexpr size_t kSerial = 216;
    static constexpr size_t kUserName = 232;
    // The user name, the last field read, ends exactly here: 232 + 16 = 248.
    static constexpr size_t kSize = 248;
};

// One text field of fixed width: up to the first NUL, printable bytes only.
std::string FieldText(const uint8_t* field, size_t width) {
    std::string text;
    // The width is tested first because a completely filled field has no NUL to stop at.
    for (size_t i = 0; i < width && field[i] != 0; ++i) {
        const unsigned char c = field[i];
        text.push_back(std::isprint(c) ? static_cast<char>(c) : '?');
    }
    return text;
}

// Gives 0 to 15, or -1 for any other character, which ParseMac tests before it combines a pair.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Event record sizes: GigE Vision 1.x records are 16 bytes with a reserved
// first field; 2.0 puts the record size there. Extended-ID records carry a
// 64-bit block ID and are at least 24 bytes.
constexpr size_t kEventRecord = 16;
constexpr size_t kExtendedEventRecord = 24;

// Does no bounds check: the caller must have made sure that 16 bytes, or 24 for an extended
// record, can be read at p.
DeviceEvent ReadEventHeader(const uint8_t* p, bool extended) {
    DeviceEvent event;
    event.eventId = Load16(p + 2);
    event.streamChannel = Load16(p + 4);
    // The wide block ID at offset 8 moves the timestamp to 16; the 16-bit ID at offset 6 is then
    // not read.
    if (extended) {
        event.blockId = Load64(p + 8);
        event.timestamp = Load64(p + 16);
    } else {
        event.blockId = Load16(p + 6);
        event.timestamp = Load64(p + 8);
    }
    return event;
}

}  // namespace

std::optional<uint64_t> ParseMac(const std::string& text) {
    // Six pairs and five separators make 17 characters; with that settled, the fixed indexes below
    // stay inside the text.
    if (text.size() != 17) return std::nullopt;
    const char separator = text[2];
    if (separator != ':' && separator != '-') return std::nullopt;
    uint64_t mac = 0;
    for (size_t part = 0; part < 6; ++part) {
        // Part 2 has its digits at 6 and 7 and its separator at 5.
        const size_t at = part * 3;
        if (part > 0 && text[at - 1] != separator) return std::nullopt;
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        mac = (mac << 8) | static_cast<uint64_t>(high * 16 + low);
    }
    return mac;
}

std::string FormatMac(uint64_t mac) {
    // Holds 17 characters and the NUL. The masks keep each part to two digits, and bits above the
    // lower 48 are dropped.
    char text[18];
    std::snprintf(
        text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x",
        static_cast<unsigned>((mac >> 40) & 0xFF), static_cast<unsigned>((mac >> 32) & 0xFF),
        static_cast<unsigned>((mac >> 24) & 0xFF), static_cast<unsigned>((mac >> 16) & 0xFF),
        static_cast<unsigned>((mac >> 8) & 0xFF), static_cast<unsigned>(mac & 0xFF));
    return text;
}

std::optional<uint32_t> ParseIpv4(const std::string& text) {
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        size_t digits = 0;
        uint32_t value = 0;
        // Stopping after four digits keeps the value at 9999 or less, so it cannot overflow; the
        // fourth is taken only so that the check below refuses it.
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
               digits < 4) {
            value = value * 10 + static_cast<uint32_t>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
        address = (address << 8) | value;
    }
    if (at != text.size()) return std::nullopt;
    return address;
}

std::string FormatIpv4(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

std::vector<uint8_t> BuildDiscoveryCommand(uint16_t requestId) {
    std::vector<uint8_t> packet(kGvcpHeaderSize, 0);
    packet[0] = kGvcpKey;
    packet[1] = kFlagAcknowledge | kFlagAllowBroadcastAck;
    Store16(&packet[2], Code(Command::Discovery));
    Store16(&packet[4], 0);
    Store16(&packet[6], requestId);
    return packet;
}

std::vector<uint8_t> BuildReadRegisterCommand(uint16_t requestId, uint32_t address) {
    std::vector<uint8_t> packet(kGvcpHeaderSize + 4, 0);
    packet[0] = kGvcpKey;
    packet[1] = kFlagAcknowledge;
    Store16(&packet[2], Code(Command::ReadReg));
    // Counts the payload alone, here the four address bytes that follow the header.
    Store16(&packet[4], 4);
    Store16(&packet[6], requestId);
    Store32(&packet[8], address);
    return packet;
}

bool IsReadRegisterAck(const uint8_t* data, size_t size) {
    return data != nullptr && size >= kGvcpHeaderSize &&
           Load16(data + 2) == Code(Command::ReadRegAck);
}

std::optional<DiscoveryAck> ParseDiscoveryAck(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kGvcpHeaderSize + DiscoveryLayout::kSize) return std::nullopt;
    const uint16_t status = Load16(data);
    const uint16_t answer = Load16(data + 2);
    const uint16_t length = Load16(data + 4);
    // The length the packet declares must cover the whole layout too, not just the bytes received;
    // a longer payload is accepted and its tail ignored.
    if (status != 0 || answer != Code(Command::DiscoveryAck) || length < DiscoveryLayout::kSize) {
        return std::nullopt;
    }
    const uint8_t* p = data + kGvcpHeaderSize;
    DiscoveryAck ack;
    ack.requestId = Load16(data + 6);
    ack.versionMajor = Load16(p + DiscoveryLayout::kVersion);
    ack.versionMinor = Load16(p + DiscoveryLayout::kVersion + 2);
    // Widened before the shift, since 16 bits promoted to int cannot be moved up by 32. High
    // 0x0011 and low 0x1c000001 give 0x00111c000001.
    ack.mac = (static_cast<uint64_t>(Load16(p + DiscoveryLayout::kMacHigh)) << 32) |
              Load32(p + DiscoveryLayout::kMacLow);
    ack.ip = Load32(p + DiscoveryLayout::kCurrentIp);
    ack.netmask = Load32(p + DiscoveryLayout::kNetmask);
    ack.manufacturer = FieldText(p + DiscoveryLayout::kManufacturer, 32);
    ack.model = FieldText(p + DiscoveryLayout::kModel, 32);
    ack.version = FieldText(p + DiscoveryLayout::kDeviceVersion, 32);
    ack.serial = FieldText(p + DiscoveryLayout::kSerial, 16);
    ack.userName = FieldText(p + DiscoveryLayout::kUserName, 16);
    return ack;
}

std::optional<EventPacket> ParseEventPacket(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kGvcpHeaderSize || data[0] != kGvcpKey) return std::nullopt;
    EventPacket packet;
    const uint8_t flags = data[1];
    packet.command = Load16(data + 2);
    const size_t length = Load16(data + 4);
    packet.requestId = Load16(data + 6);
    packet.ackRequired = (flags & kFlagAcknowledge) != 0;
    const bool extended = (flags & kFlagExtendedId) != 0;
    // The declared length bounds every payload read below, so it must fit in what was received;
    // bytes beyond it are ignored.
    if (kGvcpHeaderSize + length > size) return std::nullopt;
    const uint8_t* payload = data + kGvcpHeaderSize;
    const size_t minimum = extended ? kExtendedEventRecord : kEventRecord;

    if (packet.command == Code(Command::Event)) {
        size_t at = 0;
        while (at < length) {
            // Ensures the size field and the header can be read. The subtraction cannot wrap,
            // because at never passes length.
            if (length - at < minimum) return std::nullopt;
            size_t record = Load16(payload + at);
            // Raising the size to the minimum also makes each round advance. With length 32 and
            // zero size fields, records are read at 0 and 16.
            if (record < minimum) record = minimum;  // 1.x: reserved, zero
            if (record > length - at) return std::nullopt;
            packet.events.push_back(ReadEventHeader(payload + at, extended));
            // Steps over the whole record, so bytes past the fields read here are skipped in
            // larger ones.
            at += record;
        }
        // Reached with no events when the declared length is zero.
        if (packet.events.empty()) return std::nullopt;
        return packet;
    }
    if (packet.command == Code(Command::EventData)) {
        if (length < minimum) return std::nullopt;
        DeviceEvent event = ReadEventHeader(payload, extended);
        // One event takes up the whole payload, and all that follows its header is data: a length
        // of 20 without extended IDs leaves 4 bytes, a length of 16 none.
        event.data.assign(payload + minimum, payload + length);
        packet.events.push_back(std::move(event));
        return packet;
    }
    return std::nullopt;
}

std::vector<uint8_t> BuildEventAck(const EventPacket& packet) {
    std::vector<uint8_t> ack(kGvcpHeaderSize, 0);
    // An acknowledgement starts with a 16-bit status where a command has its key and flags.
    Store16(&ack[0], 0);  // status: success
    Store16(&ack[2], packet.command == Code(Command::EventData) ? Code(Command::EventDataAck)
                                                                : Code(Command::EventAck));
    Store16(&ack[4], 0);
    // Returned unchanged so that the device can match the answer to its command.
    Store16(&ack[6], packet.requestId);
    return ack;
}

}  // namespace zynsdk::gev
