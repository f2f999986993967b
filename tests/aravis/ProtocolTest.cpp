// The GVCP pieces the transport speaks itself: texts, discovery and the
// message channel's packets, including what a broken peer may send.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "aravis/GevProtocol.h"

namespace {

using namespace zynsdk::gev;

// An empty optional means the text must be refused. That differs from zero, which is the valid
// result for 00:00:00:00:00:00.
struct MacCase {
    const char* text;
    std::optional<uint64_t> mac;
};

TEST(GevTextTest, MacTexts) {
    const MacCase cases[] = {
        {"00:11:1c:00:00:01", 0x00111c000001}, {"00-11-1C-00-00-01", 0x00111c000001},
        {"ff:ff:ff:ff:ff:ff", 0xffffffffffff}, {"00:00:00:00:00:00", 0},
        {"00:11:1c:00:00:0", std::nullopt},    // short
        {"00:11:1c:00:00:011", std::nullopt},  // long
        {"00:11-1c:00:00:01", std::nullopt},   // mixed separators
        {"00:11:1g:00:00:01", std::nullopt},   // not hex
        {"00.11.1c.00.00.01", std::nullopt},   {"", std::nullopt},
    };
    for (const MacCase& c : cases) {
        // The text is streamed into the message so that a failure names its row.
        EXPECT_EQ(ParseMac(c.text), c.mac) << c.text;
    }
    // Formatting keeps leading zeros and writes lower-case hex with colons, whichever separator
    // parsing accepted.
    EXPECT_EQ(FormatMac(0x00111c0000ab), "00:11:1c:00:00:ab");
}

struct IpCase {
    const char* text;
    std::optional<uint32_t> address;
};

// Checks that the whole text is consumed and each part is in range: a trailing space, a fifth part
// and 256 are refused. So is 0001, whose value would fit but which has four digits.
TEST(GevTextTest, Ipv4Texts) {
    const IpCase cases[] = {
        {"127.0.0.1", 0x7F000001},   {"0.0.0.0", 0},
        {"255.255.255.255", ~0u},    {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},     {"1.2.3.4.5", std::nullopt},
        {"1.2.3.4 ", std::nullopt},  {"a.b.c.d", std::nullopt},
        {"localhost", std::nullopt}, {"0001.2.3.4", std::nullopt},
        {"", std::nullopt},
    };
    for (const IpCase& c : cases) {
        EXPECT_EQ(ParseIpv4(c.text), c.address) << c.text;
    }
    // One byte per part, highest first: 0xC0 is 192, 0xA8 is 168, 0x0A is 10 and 0x01 is 1.
    EXPECT_EQ(FormatIpv4(0xC0A80A01), "192.168.10.1");
}

TEST(GevDiscoveryPacketTest, CommandAsksForABroadcastAcknowledgement) {
    const std::vector<uint8_t> command = BuildDiscoveryCommand(0x1234);
    // The flags 0x11 combine 0x01, which asks for an acknowledgement, with 0x10, which allows it
    // to be broadcast. The request id 0x1234 goes out high byte first, as 0x12, 0x34.
    EXPECT_EQ(command, (std::vector<uint8_t>{0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x12, 0x34}));
}

// A discovery acknowledgement as a device sends it.
std::vector<uint8_t> DiscoveryAckPacket(uint16_t status = 0, uint16_t length = 248) {
    // The packet is 256 bytes whatever the arguments are. The length argument changes only what
    // the header claims, which lets a test make the two disagree.
    std::vector<uint8_t> packet(8 + 248, 0);
    Store16(&packet[0], status);
    Store16(&packet[2], 0x0003);
    Store16(&packet[4], length);
    Store16(&packet[6], 7);
    uint8_t* p = &packet[8];
    Store16(p + 0, 1);
    Store16(p + 2, 2);
    // The MAC is split over two fields: 0x0011 holds its top 16 bits and 0x1c000002 the rest,
    // together 0x00111c000002.
    Store16(p + 10, 0x0011);
    Store32(p + 12, 0x1c000002);
    Store32(p + 36, 0x7F000002);
    Store32(p + 52, 0xFF000000);
    std::string vendor = "Vendor";
    // The rest of the field stays zero, so the vendor name ends at a NUL, unlike the model name
    // below.
    std::copy(vendor.begin(), vendor.end(), p + 72);
    std::fill(p + 104, p + 136, 'M');  // a model name without its NUL
    std::string serial = "SN\x01";
    std::copy(serial.begin(), serial.end(), p + 216);
    return packet;
}

TEST(GevDiscoveryPacketTest, AcknowledgementGivesTheDevice) {
    const std::vector<uint8_t> packet = DiscoveryAckPacket();
    const std::optional<DiscoveryAck> ack = ParseDiscoveryAck(packet.data(), packet.size());
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->requestId, 7);
    EXPECT_EQ(ack->versionMajor, 1);
    EXPECT_EQ(ack->versionMinor, 2);
    EXPECT_EQ(ack->mac, 0x00111c000002u);
    EXPECT_EQ(ack->ip, 0x7F000002u);
    EXPECT_EQ(ack->netmask, 0xFF000000u);
    EXPECT_EQ(ack->manufacturer, "Vendor");
    EXPECT_EQ(ack->model, std::string(32, 'M'));  // cut at the field's end
    EXPECT_EQ(ack->serial, "SN?");                // unprintable bytes replaced
}

// Each case spoils one property of an otherwise good packet, so a refusal points to that property.
TEST(GevDiscoveryPacketTest, BrokenAcknowledgementsAreRefused) {
    const std::vector<uint8_t> good = DiscoveryAckPacket();
    // 255 bytes, one short of the 256 that the header promises.
    EXPECT_FALSE(ParseDiscoveryAck(good.data(), good.size() - 1));
    EXPECT_FALSE(ParseDiscoveryAck(good.data(), 8));
    EXPECT_FALSE(ParseDiscoveryAck(nullptr, 0));
    // A non-zero status marks a failed request, so the payload is not used even though it is
    // complete.
    const std::vector<uint8_t> failed = DiscoveryAckPacket(0x8001);
    EXPECT_FALSE(ParseDiscoveryAck(failed.data(), failed.size()));
    // The header claims 100 bytes of payload although all 248 are there.
    const std::vector<uint8_t> shortLength = DiscoveryAckPacket(0, 100);
    EXPECT_FALSE(ParseDiscoveryAck(shortLength.data(), shortLength.size()));
    std::vector<uint8_t> otherAnswer = good;
    // The code of a register read's acknowledgement: the right size and status, but an answer to
    // another command.
    Store16(&otherAnswer[2], 0x0081);
    EXPECT_FALSE(ParseDiscoveryAck(otherAnswer.data(), otherAnswer.size()));
}

// A command header followed by the payload. The packet is sized once: GCC 12
// at -O3 misreads the growth of an 8-byte vector by insert as an overflow.
std::vector<uint8_t> Command(uint8_t flags, uint16_t command, uint16_t requestId,
                             const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> packet(8 + payload.size(), 0);
    packet[0] = 0x42;
    packet[1] = flags;
    Store16(&packet[2], command);
    // Taken from the payload, so a packet is consistent by default. A test that wants a wrong
    // length has to overwrite this field afterwards.
    Store16(&packet[4], static_cast<uint16_t>(payload.size()));
    Store16(&packet[6], requestId);
    std::copy(payload.begin(), payload.end(), packet.begin() + 8);
    return packet;
}

// A 16-byte event record (GigE Vision 1.x, first field reserved).
std::vector<uint8_t> EventRecord(uint16_t id, uint16_t block, uint64_t timestamp,
                                 uint16_t size = 0) {
    // With the default size of 0 the parser has to assume the fixed 16 bytes; the tests pass
    // another value in the first field to claim a different size.
    std::vector<uint8_t> record(16, 0);
    Store16(&record[0], size);
    Store16(&record[2], id);
    Store16(&record[4], 0xFFFF);
    Store16(&record[6], block);
    Store32(&record[8], static_cast<uint32_t>(timestamp >> 32));
    Store32(&record[12], static_cast<uint32_t>(timestamp));
    return record;
}

TEST(GevEventPacketTest, EventCommandCarriesItsRecords) {
    std::vector<uint8_t> payload = EventRecord(0x9000, 5, 0x0102030405060708);
    const std::vector<uint8_t> second = EventRecord(0x9001, 6, 9);
    // Two records back to back make 32 bytes of payload, which the parser must split at 16
    // although neither states its size.
    payload.insert(payload.end(), second.begin(), second.end());
    const std::vector<uint8_t> packet = Command(0x01, 0x00C0, 77, payload);
    const std::optional<EventPacket> parsed = ParseEventPacket(packet.data(), packet.size());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->ackRequired);
    EXPECT_EQ(parsed->requestId, 77);
    ASSERT_EQ(parsed->events.size(), 2u);
    EXPECT_EQ(parsed->events[0].eventId, 0x9000);
    EXPECT_EQ(parsed->events[0].blockId, 5u);
    EXPECT_EQ(parsed->events[0].timestamp, 0x0102030405060708u);
    EXPECT_EQ(parsed->events[0].streamChannel, 0xFFFF);
    EXPECT_EQ(parsed->events[1].eventId, 0x9001);

    // The acknowledgement's code is the command's plus one, 0xC0 to 0xC1, and it carries the
    // request id 77 with no payload.
    const std::vector<uint8_t> ack = BuildEventAck(*parsed);
    EXPECT_EQ(ack, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 77}));
}

TEST(GevEventPacketTest, EventDataCommandCarriesItsData) {
    std::vector<uint8_t> payload = EventRecord(0x9000, 3, 42);
    // The payload is 32 bytes, as long as the two records of the test above, but here it must give
    // one event: under command 0x00C2 what follows the first record is data, not another record.
    for (uint8_t byte = 1; byte <= 16; ++byte) payload.push_back(byte);
    const std::vector<uint8_t> packet = Command(0x01, 0x00C2, 9, payload);
    const std::optional<EventPacket> parsed = ParseEventPacket(packet.data(), packet.size());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->events.size(), 1u);
    EXPECT_EQ(parsed->events[0].timestamp, 42u);
    ASSERT_EQ(parsed->events[0].data.size(), 16u);
    EXPECT_EQ(parsed->events[0].data.front(), 1);
    EXPECT_EQ(parsed->events[0].data.back(), 16);
    // Byte 3 is the low byte of the code, so event data is answered with 0xC3 where plain events
    // get 0xC1.
    EXPECT_EQ(BuildEventAck(*parsed)[3], 0xC3);
}

// The flag 0x10 in 0x11 selects the longer 24-byte record. Its block id is two words at offsets 8
// and 12, here 1 and 2, giving 0x0000000100000002. The timestamp takes offsets 16 to 23, so 99 is
// written to its low word at 20.
TEST(GevEventPacketTest, ExtendedIdsCarryA64BitBlockId) {
    std::vector<uint8_t> record(24, 0);
    Store16(&record[0], 24);
    Store16(&record[2], 0x9000);
    Store32(&record[8], 0x00000001);
    Store32(&record[12], 0x00000002);
    Store32(&record[20], 99);
    const std::vector<uint8_t> packet = Command(0x11, 0x00C0, 1, record);
    const std::optional<EventPacket> parsed = ParseEventPacket(packet.data(), packet.size());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->events.size(), 1u);
    EXPECT_EQ(parsed->events[0].blockId, 0x0000000100000002u);
    EXPECT_EQ(parsed->events[0].timestamp, 99u);
}

// Refused whole means that no partial list of events comes back: the result is empty even where
// the header could be read.
TEST(GevEventPacketTest, MalformedPacketsAreRefusedWhole) {
    const std::vector<uint8_t> record = EventRecord(0x9000, 1, 1);
    std::vector<uint8_t> truncatedRecord = record;
    truncatedRecord.resize(12);
    std::vector<uint8_t> oversizedRecord = record;
    Store16(&oversizedRecord[0], 40);  // claims more than the packet holds
    std::vector<uint8_t> lengthBeyondPacket = Command(0x01, 0x00C0, 1, record);
    // The header now promises 32 bytes while only 16 follow it.
    Store16(&lengthBeyondPacket[4], 32);
    std::vector<uint8_t> wrongKey = Command(0x01, 0x00C0, 1, record);
    wrongKey[0] = 0x43;

    // Command writes a matching length for the truncated and oversized records, so their headers
    // are consistent and the record check itself has to refuse them.
    const std::vector<std::vector<uint8_t>> packets = {
        Command(0x01, 0x00C0, 1, {}),               // no event
        Command(0x01, 0x00C0, 1, truncatedRecord),  // a record cut short
        Command(0x01, 0x00C0, 1, oversizedRecord),  // a record larger than the rest
        Command(0x01, 0x00C2, 1, truncatedRecord),  // event data without its header
        Command(0x01, 0x0080, 1, record),           // another command
        lengthBeyondPacket,                         // length beyond the datagram
        wrongKey,
        {0x42, 0x01},  // not even a header
    };
    // The packets have no names, so a failure reports the index into the list above.
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_FALSE(ParseEventPacket(packets[i].data(), packets[i].size())) << "packet " << i;
    }
    EXPECT_FALSE(ParseEventPacket(nullptr, 0));
}

}  // namespace
