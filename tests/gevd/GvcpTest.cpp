// The control channel: discovery, bootstrap registers, status codes of bad
// requests, control privilege and heartbeat.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "GevClient.h"

namespace gevdtest {
namespace {

// Each test serves a virtual camera in the test's own process, sends it GVCP commands and compares
// the status and payload with numbers written out in the test. Serve has to run first, because the
// client, the device, the camera and the address used afterwards come from it. Register writes
// then need TakeControl, except where a refusal is the point. Heartbeat time passes through
// Advance, so time-outs of seconds or hours cost no waiting. The privilege tests add a second
// client with its own socket, which plays the competing application.
constexpr uint32_t kCcp = 0x0A00;
constexpr uint32_t kHeartbeat = 0x0938;
constexpr uint32_t kScp = 0x0D00;
constexpr uint32_t kScps = 0x0D04;
constexpr uint32_t kScda = 0x0D18;
constexpr uint32_t kMcda = 0x0B10;
constexpr uint32_t kMctt = 0x0B14;

// Reads a fixed-width text field: copies size bytes from offset and cuts at the first NUL. A field
// without a NUL comes back whole, since find then gives npos. The caller must make sure that
// offset + size stays within bytes, because the iterators are not checked.
std::string Text(const Bytes& bytes, size_t offset, size_t size) {
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return text.substr(0, text.find('\0'));
}

// Has no SetUp: each test calls Serve itself, since some of them pass a configuration or an
// identity that must be known before the camera is served.
class GevdControlTest : public ServedCameraTest {};

TEST_F(GevdControlTest, DiscoveryAnswersWithTheCamerasIdentity) {
    zynsdk::virt::CameraConfig config;
    // A MAC given here is kept. Without one, the camera's MAC is 02:00 followed by its IP address,
    // as the bootstrap register test expects.
    config.mac = "00:11:1c:0a:0b:0c";
    config.cameraId = 0x0051;
    zyn::gevd::DeviceIdentity identity;
    identity.serialNumber = "ZV4711";
    identity.userName = "left";
    Serve(config, identity);

    const Reply reply = client->Discovery();
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.status, status::kSuccess);
    EXPECT_EQ(reply.answer, 0x0003);
    // Must stop the test on a mismatch: the reads below go through a bare pointer, and the last
    // text field ends at 232 + 16 = 248.
    ASSERT_EQ(reply.payload.size(), 248u);
    const uint8_t* p = reply.payload.data();
    EXPECT_EQ(Get16(p), 1);  // version 1.2
    EXPECT_EQ(Get16(p + 2), 2);
    // The MAC is split over two words: its first two bytes, 00:11, stand at offset 10 and the
    // other four, 1c:0a:0b:0c, at offset 12.
    EXPECT_EQ(Get16(p + 10), 0x0011);
    EXPECT_EQ(Get32(p + 12), 0x1c0a0b0cu);
    EXPECT_EQ(Get32(p + 36), ip);
    EXPECT_EQ(Get32(p + 52), 0xFF000000u);
    EXPECT_EQ(Text(reply.payload, 72, 32), "ZYN");
    EXPECT_EQ(Text(reply.payload, 104, 32), "ZYN virtual IP engine");
    EXPECT_EQ(Text(reply.payload, 168, 48), "camera head ID 0x0051");
    EXPECT_EQ(Text(reply.payload, 216, 16), "ZV4711");
    EXPECT_EQ(Text(reply.payload, 232, 16), "left");
}

// The camera's control socket is bound to its own address, so a broadcast
// reaches it through a second socket; the answer still leaves from the
// camera's address, and only a discovery command is taken from a broadcast.
TEST_F(GevdControlTest, DiscoveryBroadcastIsAnsweredFromTheCamerasAddress) {
    const char* netns = std::getenv("ZYN_GEVD_NETNS");
    if (netns == nullptr || std::string(netns) != "1") {
        GTEST_SKIP() << "broadcasts only in a loopback-only network namespace";
    }
    zyn::gevd::DeviceIdentity identity;
    identity.serialNumber = "ZVCAST";
    Serve({}, identity);
    UdpEndpoint endpoint;
    // Sent before the discovery on purpose. If the device answered this READREG, that answer would
    // be the first from the camera's address, the loop below would stop at it, and the ID check
    // would see 0x7001 instead of 0x7002.
    endpoint.Broadcast(3956, GvcpClient::Packet(cmd::kReadReg, 0x7001, {0x00, 0x00, 0x0A, 0x00}));
    endpoint.Broadcast(3956, GvcpClient::Packet(cmd::kDiscovery, 0x7002, {}));
    // Cameras of other test processes in the namespace answer too.
    std::optional<Datagram> answer;
    // Ends in one of two ways: a datagram from this camera's address, or a Receive that times out
    // and returns nothing, which leaves answer empty for the assertion below. Each foreign
    // datagram starts a new wait.
    while (auto datagram = endpoint.Receive()) {
        if (datagram->fromIp == ip) {
            answer = std::move(datagram);
            break;
        }
    }
    ASSERT_TRUE(answer.has_value()) << "no answer from " << IpText(ip);
    ASSERT_EQ(answer->bytes.size(), 8u + 248u);
    EXPECT_EQ(answer->fromPort, 3956);
    EXPECT_EQ(Get16(&answer->bytes[2]), 0x0003);  // DISCOVERY_ACK
    EXPECT_EQ(Get16(&answer->bytes[6]), 0x7002);  // the READREG before it got none
    // Skipping the 8 header bytes makes the offsets the same as in a Reply's payload, so the
    // serial number is again at 216.
    EXPECT_EQ(Text(Bytes(answer->bytes.begin() + 8, answer->bytes.end()), 216, 16), "ZVCAST");
}

TEST_F(GevdControlTest, SerialNumberDefaultsToTheMac) {
    zynsdk::virt::CameraConfig config;
    config.mac = "00:11:1c:00:12:ab";
    Serve(config);
    // With no serial number in the identity, it is ZYN and the last three bytes of the MAC in
    // upper-case hex: 00:12:ab gives 0012AB.
    EXPECT_EQ(Text(client->Discovery().payload, 216, 16), "ZYN0012AB");
}

TEST_F(GevdControlTest, BootstrapRegistersHoldTheirValues) {
    Serve();
    const struct {
        uint32_t address;
        uint32_t value;
    } rows[] = {
        {0x0000, 0x00010002},  // version
        {0x0004, 0x80000001},  // big-endian device, UTF-8
        {0x0008, 0x00000200},  // MAC high: 02:00, then the address
        {0x000C, ip},          // MAC low
        {0x0024, ip},
        {0x0034, 0xFF000000},
        {0x0600, 1},
        {0x0900, 1},           // message channels
        {0x0904, 1},           // stream channels
        {0x0934, 0xE0000017},  // capabilities
        {kHeartbeat, 3000},
        {0x093C, 0},
        {0x0940, 1000000000},  // ns ticks
        {kCcp, 0},
        {kScp, 0},
        {kScps, 1500},
    };
    for (const auto& row : rows) {
        uint16_t result = 0;
        EXPECT_EQ(client->Read(row.address, &result), row.value) << std::hex << row.address;
        EXPECT_EQ(result, status::kSuccess);
    }
    // The source ports have no fixed expected value; they only have to be set, even before a
    // stream or message destination is written.
    EXPECT_NE(client->Read(0x0D1C), 0u) << "stream source port";
    EXPECT_NE(client->Read(0x0B1C), 0u) << "message source port";
}

// Each writable register keeps what was written to it, as the register
// takes it, and no other register changes with it.
TEST_F(GevdControlTest, WritableBootstrapRegistersKeepTheirOwnValues) {
    Serve();
    // With control held, a refusal further down can only be about the address, not about missing
    // access.
    ASSERT_TRUE(client->TakeControl());
    // Where read differs from written, the register takes only some bits. Writing 0x2 to 0x0014
    // reads back as 0x6 because bit 0x4 stays on; 0xFFFFFFFE at 0x0954 keeps only bit 0, which is
    // clear, so it reads 0; 0xABCD1234 in kScp loses its upper half.
    const struct {
        uint32_t address;
        uint32_t written;
        uint32_t read;
    } rows[] = {
        {0x0014, 0x00000002, 0x00000006},  // IP configuration: link-local stays on
        {0x064C, 0x7F000042, 0x7F000042},  // persistent IP
        {0x065C, 0xFFFF0000, 0xFFFF0000},  // persistent subnet mask
        {0x066C, 0x7F000001, 0x7F000001},  // persistent gateway
        {0x0954, 0xFFFFFFFE, 0x00000000},  // GVCP configuration: only heartbeat disable
        {kMctt, 250, 250},
        {0x0B18, 5, 5},                  // message retries
        {0x0D08, 1234, 1234},            // stream packet delay
        {kScp, 0xABCD1234, 0x00001234},  // host port in the low 16 bits
    };
    for (const auto& row : rows) {
        EXPECT_EQ(client->Write(row.address, row.written), status::kSuccess)
            << std::hex << row.address;
    }
    // A second loop, run after all the writes, so that a later write that spills into an earlier
    // row's register is noticed. Reading each row back right after its own write would miss that.
    for (const auto& row : rows) {
        EXPECT_EQ(client->Read(row.address), row.read) << std::hex << row.address;
    }
    // Read-only rows, the reserved space between them and addresses that no
    // row covers.
    for (const uint32_t address : {0x0000u, 0x0018u, 0x0044u, 0x00D8u, 0x0400u, 0x0B1Cu}) {
        EXPECT_EQ(client->Write(address, 1), status::kWriteProtect) << std::hex << address;
    }
    for (const uint32_t address : {0x00F8u, 0x0100u, 0x0650u, 0x0D20u, 0x0FFCu}) {
        EXPECT_EQ(client->Write(address, 1), status::kInvalidAddress) << std::hex << address;
    }
}

TEST_F(GevdControlTest, FirstUrlLeadsToTheDescriptionInMemory) {
    Serve();
    const Reply url = client->ReadMem(0x0200, 512);
    ASSERT_EQ(url.status, status::kSuccess);
    // The READMEM answer repeats the 4-byte address before the data, so the 512 bytes of text
    // start at offset 4.
    const std::string text = Text(url.payload, 4, 512);
    unsigned address = 0;
    unsigned length = 0;
    // Both numbers are hexadecimal without a prefix. They steer the reads below, so the test
    // cannot go on unless both were parsed.
    ASSERT_EQ(std::sscanf(text.c_str(), "Local:zyn.xml;%x;%x", &address, &length), 2) << text;
    EXPECT_EQ(length, device->Xml().size());

    std::string xml;
    for (unsigned offset = 0; offset < length; offset += 512) {
        // Asks for at most 512 bytes and rounds the rest up to a multiple of 4, as READMEM
        // demands. For a length of 1030 the chunks are 512, 512 and, with 6 bytes left, (6 + 3) /
        // 4 * 4 = 8. The subtraction cannot wrap, because offset is below length.
        const uint16_t chunk = static_cast<uint16_t>(std::min(512u, (length - offset + 3) / 4 * 4));
        const Reply part = client->ReadMem(address + offset, chunk);
        ASSERT_EQ(part.status, status::kSuccess) << offset;
        ASSERT_EQ(Get32(part.payload.data()), address + offset);
        xml.append(part.payload.begin() + 4, part.payload.end());
    }
    // Drops the padding that the rounded last chunk brought along: in the example, 1032 bytes
    // become 1030 again.
    xml.resize(length);
    EXPECT_EQ(xml, device->Xml());
    XmlElement root;
    std::string error;
    EXPECT_TRUE(ParseXml(xml, root, error)) << error;
    EXPECT_EQ(root.name, "RegisterDescription");
}

TEST_F(GevdControlTest, BadRequestsGetTheirStatusCodes) {
    Serve();
    GvcpClient& c = *client;
    // 136 addresses make 544 bytes, one address more than the 540 bytes a GVCP payload may hold.
    std::vector<uint32_t> tooMany(136, 0x0000);
    // Sends a payload as it stands, for requests that the client's typed calls would not build,
    // such as an empty address list or a truncated one.
    auto raw = [&](uint16_t command, const Bytes& payload) {
        return c.Command(command, payload).status;
    };
    const struct {
        const char* what;
        std::function<uint16_t()> run;
        uint16_t expected;
    } rows[] = {
        {"READREG unaligned", [&] { return c.ReadRegs({0x0002}).status; }, status::kBadAlignment},
        {"READREG unmapped bootstrap", [&] { return c.ReadRegs({0x0FFC}).status; },
         status::kInvalidAddress},
        {"READREG beyond the map", [&] { return c.ReadRegs({0x00050000}).status; },
         status::kInvalidAddress},
        {"READREG past the last feature slot", [&] { return c.ReadRegs({0x00017FF8}).status; },
         status::kInvalidAddress},
        {"READREG serial TX window", [&] { return c.ReadRegs({0x00020100}).status; },
         status::kInvalidAddress},
        {"READREG without addresses", [&] { return raw(cmd::kReadReg, {}); },
         status::kInvalidParameter},
        {"READREG 136 addresses", [&] { return c.ReadRegs(tooMany).status; },
         status::kInvalidParameter},
        {"READMEM count not a multiple of 4", [&] { return c.ReadMem(0x0200, 6).status; },
         status::kBadAlignment},
        {"READMEM unaligned", [&] { return c.ReadMem(0x0202, 8).status; }, status::kBadAlignment},
        {"READMEM count 0", [&] { return c.ReadMem(0x0200, 0).status; }, status::kInvalidParameter},
        {"READMEM count 540", [&] { return c.ReadMem(0x0200, 540).status; },
         status::kInvalidParameter},
        {"READMEM past the description",
         [&] { return c.ReadMem(0x00100000 + ((device->Xml().size() + 3) / 4) * 4, 4).status; },
         status::kInvalidAddress},
        {"READMEM short payload",
         [&] {
             // Six bytes, where a READMEM payload has eight: a 4-byte address, two reserved bytes
             // and a 2-byte count.
             return raw(cmd::kReadMem, {0, 0, 2, 0, 0, 4});
         },
         status::kInvalidParameter},
        {"WRITEREG without control", [&] { return c.Write(kHeartbeat, 1000); },
         status::kAccessDenied},
        {"WRITEMEM without control", [&] { return c.Write64(Slot("Width"), 320); },
         status::kAccessDenied},
        {"READMEM serial RX without control", [&] { return c.ReadMem(0x00020400, 16).status; },
         status::kAccessDenied},
        {"FORCEIP", [&] { return raw(cmd::kForceIp, Bytes(56, 0)); }, status::kNotImplemented},
        {"unknown command", [&] { return raw(0x0F00, {}); }, status::kNotImplemented},
        {"length field longer than the datagram",
         [&] {
             Bytes packet = GvcpClient::Packet(cmd::kReadReg, 0x7001, {0, 0, 0, 0});
             // Bytes 4 and 5 of the header hold the payload length. The packet is built correctly
             // with 4 bytes of payload and then made to claim 8.
             packet[5] = 8;
             return c.Raw(packet, 0x7001).status;
         },
         status::kInvalidHeader},
    };
    // This table has to run before control is taken: its rows without control expect
    // kAccessDenied, and a heartbeat of 1000 or a width of 320 would be accepted from the
    // controller.
    for (const auto& row : rows) EXPECT_EQ(row.run(), row.expected) << row.what;

    ASSERT_TRUE(c.TakeControl());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    uint64_t nanBits = 0;
    // Float features are written as the raw bits of a double, so the NaN's bits are copied.
    // Converting the value to an integer would not carry them over.
    std::memcpy(&nanBits, &nan, sizeof nan);
    const struct {
        const char* what;
        std::function<uint16_t()> run;
        uint16_t expected;
    } controlled[] = {
        {"WRITEREG read-only version", [&] { return c.Write(0x0000, 1); }, status::kWriteProtect},
        {"WRITEREG unmapped", [&] { return c.Write(0x0FFC, 1); }, status::kInvalidAddress},
        {"WRITEREG unaligned", [&] { return c.Write(0x0939, 1); }, status::kBadAlignment},
        {"WRITEREG half a pair",
         [&] {
             // Only the address 0x0938, without the value that has to follow it.
             return raw(cmd::kWriteReg, {0, 0, 9, 0x38});
         },
         status::kInvalidParameter},
        {"WRITEMEM into the description",
         [&] {
             return c.WriteMem(0x00100000, {1, 2, 3, 4}).status;
         },
         status::kWriteProtect},
        {"WRITEMEM unaligned",
         [&] {
             return c.WriteMem(0x0939, {1, 2, 3, 4}).status;
         },
         status::kBadAlignment},
        {"WRITEMEM data not a multiple of 4",
         [&] {
             // The address is aligned, so only the length is wrong. Unlike a READMEM count that is
             // no multiple of 4, which gives kBadAlignment, this gives kInvalidParameter.
             return c.WriteMem(0x0938, {1, 2}).status;
         },
         status::kInvalidParameter},
        {"Width beyond its maximum", [&] { return c.Write64(Slot("Width"), 100000); },
         status::kInvalidParameter},
        {"PixelFormat not an entry", [&] { return c.Write64(Slot("PixelFormat"), 12345); },
         status::kInvalidParameter},
        {"boolean 2", [&] { return c.Write64(Slot("PLC_ctrl0"), 2); }, status::kInvalidParameter},
        {"float not a number", [&] { return c.Write64(Slot("AcquisitionFrameRate"), nanBits); },
         status::kInvalidParameter},
        {"read-only feature", [&] { return c.Write64(Slot("PLC_Interrupt_FIFO0_BlockID"), 1); },
         status::kWriteProtect},
        {"read-only string feature",
         [&] {
             // Four bytes at the start of the slot, so neither alignment nor length can be the
             // reason for the refusal.
             return c.WriteMem(Slot("DeviceVendorName"), {'X', 0, 0, 0}).status;
         },
         status::kWriteProtect},
        {"string feature by WRITEREG", [&] { return c.Write(Slot("DeviceVendorName"), 0); },
         status::kInvalidAddress},
        {"stream destination off loopback", [&] { return c.Write(kScda, 0x0A000001); },
         status::kInvalidParameter},
        {"message destination off loopback", [&] { return c.Write(kMcda, 0xC0A80001); },
         status::kInvalidParameter},
        {"packet size below the camera's range", [&] { return c.Write(kScps, 100); },
         status::kInvalidParameter},
        {"message time-out too long", [&] { return c.Write(kMctt, 20000); },
         status::kInvalidParameter},
        {"serial TX by WRITEREG", [&] { return c.Write(0x00020100, 1); }, status::kInvalidAddress},
        {"serial TX on a closed port",
         [&] {
             // The data begins with a byte count, here 1, followed by the byte 0x41 padded to a
             // full word. The request itself is well-formed; it fails because this test never
             // opens the port.
             return c.WriteMem(0x00020100, {0, 0, 0, 1, 0x41, 0, 0, 0}).status;
         },
         status::kWrongConfig},
    };
    for (const auto& row : controlled) EXPECT_EQ(row.run(), row.expected) << row.what;
    EXPECT_EQ(client->Read(kScda), 0u) << "a refused destination is not kept";
    EXPECT_EQ(device->Statistics().stream.packetsSent, 0u);
}

TEST_F(GevdControlTest, CameraFailuresBecomeStatusCodes) {
    Serve();
    ASSERT_TRUE(client->TakeControl());
    camera->FailFeature("Height", PvResult::GENERIC_ERROR);
    EXPECT_EQ(client->Write64(Slot("Height"), 100), status::kError);
    // Replaces the failure set before. The client holds control, so kAccessDenied can here only
    // come from the camera's own result.
    camera->FailFeature("Height", PvResult::ACCESS_DENIED);
    EXPECT_EQ(client->Write64(Slot("Height"), 100), status::kAccessDenied);
    camera->RemoveFeature("OffsetX");
    uint16_t result = 0;
    // Slot is asked while the feature is missing, so the served map must keep the slot; only
    // access to it fails. After RestoreFeature the same lookup has to work again.
    client->Read64(Slot("OffsetX"), &result);
    EXPECT_EQ(result, status::kInvalidAddress);
    camera->RestoreFeature("OffsetX");
    client->Read64(Slot("OffsetX"), &result);
    EXPECT_EQ(result, status::kSuccess);
}

TEST_F(GevdControlTest, AFailingRegisterEndsTheCommandAndSaysWhere) {
    Serve();
    // The middle address fails, so the answer holds the value of 0x0000 alone, and 0x0004 is not
    // reported although it is readable.
    const Reply read = client->ReadRegs({0x0000, 0x0FFC, 0x0004});
    EXPECT_EQ(read.status, status::kInvalidAddress);
    ASSERT_EQ(read.payload.size(), 4u) << "the values read before the failure";
    EXPECT_EQ(Get32(read.payload.data()), 0x00010002u);

    ASSERT_TRUE(client->TakeControl());
    // The index counts from 0: the first write is done, the second fails with index 1, and the
    // third is not tried, so the heartbeat stays at 4000 instead of 5000.
    const Reply write = client->WriteRegs({{kHeartbeat, 4000}, {0x0000, 1}, {kHeartbeat, 5000}});
    EXPECT_EQ(write.status, status::kWriteProtect);
    ASSERT_EQ(write.payload.size(), 4u);
    EXPECT_EQ(Get16(write.payload.data() + 2), 1) << "index of the failing write";
    EXPECT_EQ(client->Read(kHeartbeat), 4000u) << "writes after the failure are not done";
}

TEST_F(GevdControlTest, CommandsWithoutTheAcknowledgeFlagAreDoneSilently) {
    Serve();
    ASSERT_TRUE(client->TakeControl());
    Bytes payload;
    Put32(payload, kHeartbeat);
    Put32(payload, 6000);
    // The flags are 0x00, so no answer is expected and the whole wait is spent; 300 ms keeps it
    // short. The read afterwards proves that the write was done.
    const Reply reply =
        client->Raw(GvcpClient::Packet(cmd::kWriteReg, 0x6001, payload, 0x00), 0x6001, 300);
    EXPECT_FALSE(reply.received);
    EXPECT_EQ(client->Read(kHeartbeat), 6000u);
}

TEST_F(GevdControlTest, DatagramsThatAreNoCommandsGetNoAnswer) {
    Serve();
    // An empty datagram, a single byte, a header one byte short of eight, and a full header that
    // starts with 0x43 instead of the GVCP key 0x42.
    const Bytes garbage[] = {
        {}, {0x42}, {0x42, 1, 0, 0x80, 0, 4, 0}, {0x43, 1, 0, 0x80, 0, 0, 0, 9}};
    for (const Bytes& datagram : garbage) {
        EXPECT_FALSE(client->Raw(datagram, 9, 200).received) << datagram.size();
    }
    EXPECT_TRUE(client->Discovery().received) << "still serving";
}

// ---------------------------------------------------------------------------
// Control privilege and heartbeat
// ---------------------------------------------------------------------------
class GevdPrivilegeTest : public ServedCameraTest {
  protected:
    void SetUp() override {
        Serve();
        other = std::make_unique<GvcpClient>(ip);
    }
    std::unique_ptr<GvcpClient> other;
};

TEST_F(GevdPrivilegeTest, OneApplicationControlsTheOthersOnlyRead) {
    ASSERT_TRUE(client->TakeControl());
    // The register shows the kind of access: 0x2 for control, 0x1 for exclusive access, 0 when
    // nobody is in control.
    EXPECT_EQ(client->Read(kCcp), 0x2u);
    EXPECT_TRUE(device->Statistics().controlled);
    EXPECT_EQ(other->Write(kCcp, 0x2), status::kAccessDenied);
    EXPECT_EQ(other->Write(kHeartbeat, 1000), status::kAccessDenied);
    EXPECT_EQ(other->Write64(Slot("Width"), 320), status::kAccessDenied);
    uint16_t result = 0;
    EXPECT_EQ(other->Read(kHeartbeat, &result), 3000u);
    EXPECT_EQ(result, status::kSuccess) << "control access lets others read";
    EXPECT_EQ(client->Write64(Slot("Width"), 320), status::kSuccess);

    EXPECT_EQ(client->Write(kCcp, 0), status::kSuccess);  // released
    EXPECT_FALSE(device->Statistics().controlled);
    EXPECT_TRUE(other->TakeControl());
    // The release took effect for the old controller too: the same kind of write that succeeded
    // above is now refused.
    EXPECT_EQ(client->Write64(Slot("Width"), 330), status::kAccessDenied);
}

TEST_F(GevdPrivilegeTest, ExclusiveAccessShutsOthersOutButDiscovery) {
    ASSERT_TRUE(client->TakeControl(true));
    EXPECT_EQ(client->Read(kCcp), 0x1u);
    uint16_t result = 0;
    other->Read(kHeartbeat, &result);
    EXPECT_EQ(result, status::kAccessDenied);
    EXPECT_EQ(other->ReadMem(0x0200, 64).status, status::kAccessDenied);
    // Discovery has to stay open to everybody, or a camera under exclusive access would vanish
    // from other applications' searches.
    EXPECT_EQ(other->Discovery().status, status::kSuccess);
}

TEST_F(GevdPrivilegeTest, HeartbeatExpiryReleasesControlAndStopsTheDevice) {
    ASSERT_TRUE(client->TakeControl());
    UdpEndpoint receiver;
    // Destination and port are set to nonzero values before the acquisition starts, so that the
    // zeros read after the expiry prove that the device cleared them.
    ASSERT_EQ(client->Write(kScda, receiver.Ip()), status::kSuccess);
    ASSERT_EQ(client->Write(kScp, receiver.Port()), status::kSuccess);
    ASSERT_EQ(client->Write64(Slot("AcquisitionStart"), 1), status::kSuccess);
    EXPECT_TRUE(camera->IsAcquiring());

    // Just past the default time-out of 3000 ms. Moving the clock is not enough by itself; the
    // next datagram makes the device notice.
    Advance(std::chrono::milliseconds(3100));
    // The device looks at the heartbeat before it handles a datagram.
    EXPECT_TRUE(other->TakeControl());
    EXPECT_EQ(device->Statistics().heartbeatExpiries, 1u);
    EXPECT_EQ(other->Read(kScp), 0u);
    EXPECT_EQ(other->Read(kScda), 0u);
    EXPECT_FALSE(camera->IsAcquiring());
    EXPECT_EQ(client->Write(kHeartbeat, 1000), status::kAccessDenied);
    bool logged = false;
    for (const std::string& line : LogLines()) logged |= line.find("expired") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(GevdPrivilegeTest, EveryCommandOfTheControllerIsAHeartbeat) {
    ASSERT_TRUE(client->TakeControl());
    // Ten steps of 2000 ms add up to 20 s, far beyond the 3000 ms time-out, but no single gap
    // reaches it. A plain read is enough to keep control.
    for (int i = 0; i < 10; ++i) {
        Advance(std::chrono::milliseconds(2000));
        client->Read(kCcp);
    }
    EXPECT_EQ(other->Write(kCcp, 0x2), status::kAccessDenied);
    EXPECT_EQ(device->Statistics().heartbeatExpiries, 0u);
}

TEST_F(GevdPrivilegeTest, HeartbeatTimeoutIsClampedAndCanBeDisabled) {
    ASSERT_TRUE(client->TakeControl());
    // A value below the range is not refused: the write succeeds and 500 is stored, so a client
    // has to read the register back to learn the real time-out.
    EXPECT_EQ(client->Write(kHeartbeat, 100), status::kSuccess);
    EXPECT_EQ(client->Read(kHeartbeat), 500u);
    EXPECT_EQ(client->Write(kHeartbeat, 10000), status::kSuccess);
    // 9000 ms would exceed the default 3000 but not the 10000 just written, so control must still
    // be held. The other client's attempt is what makes the device check.
    Advance(std::chrono::milliseconds(9000));
    EXPECT_EQ(other->Write(kCcp, 0x2), status::kAccessDenied);

    EXPECT_EQ(client->Write(0x0954, 0x1), status::kSuccess);  // heartbeat disabled
    Advance(std::chrono::hours(1));
    EXPECT_EQ(other->Write(kCcp, 0x2), status::kAccessDenied);
    EXPECT_EQ(client->Write(0x0954, 0x0), status::kSuccess);
    // The time-out is still 10000 ms, so this step passes it by one and shows that the heartbeat
    // counts again after being disabled.
    Advance(std::chrono::milliseconds(10001));
    EXPECT_TRUE(other->TakeControl());
}

// A command repeated because its acknowledgement was lost must not be done
// twice: here, bytes to the camera head.
TEST_F(GevdPrivilegeTest, ARepeatedRequestIsAnsweredButNotDoneAgain) {
    ASSERT_TRUE(client->TakeControl());
    // Without this the write below would be refused with kWrongConfig, as on the closed port in
    // the status code test.
    ASSERT_EQ(client->Write(0x00020000, 1), status::kSuccess);  // open port 0
    Bytes payload;
    Put32(payload, 0x00020100);
    // The count covers the three bytes for the head; the fourth byte appended below only fills the
    // word and must not be sent on.
    Put32(payload, 3);
    payload.insert(payload.end(), {0xC1, 0x1D, 0x1A, 0x00});
    const Bytes packet = GvcpClient::Packet(cmd::kWriteMem, 0x5151, payload);
    const Reply first = client->Raw(packet, 0x5151);
    // The same bytes with the same request ID, which is how a repeated request is recognised.
    // Sending through Raw keeps the ID fixed at 0x5151. A second execution would leave six bytes
    // at the head instead of three.
    const Reply again = client->Raw(packet, 0x5151);
    EXPECT_EQ(first.status, status::kSuccess);
    EXPECT_EQ(again.status, status::kSuccess);
    EXPECT_EQ(first.payload, again.payload);
    EXPECT_EQ(camera->HeadReceived().size(), 3u);
    EXPECT_EQ(client->Read(0x00020004), 6u) << "one answer of the head waiting";
}

TEST_F(GevdPrivilegeTest, NothingIsAnsweredWhileTheCamerasLinkIsDown) {
    ASSERT_TRUE(client->TakeControl());
    camera->DropLink();
    // Discovery is the strictest probe here, since it is answered even to clients shut out by
    // exclusive access. The short wait is spent in full, because silence is the expected result.
    EXPECT_FALSE(
        client->Raw(GvcpClient::Packet(cmd::kDiscovery, 0x4001, {}), 0x4001, 300).received);
    camera->RestoreLink();
    EXPECT_TRUE(client->Discovery().received);
}

}  // namespace
}  // namespace gevdtest
