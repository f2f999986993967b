/*
 * Plays the application's side of GigE Vision for the tests: it sends GVCP commands over loopback
 * UDP, parses the device's XML description and starts a virtual camera behind a device. Register
 * calls build a big-endian payload and pass through Command to Raw, which sends the datagram and
 * waits for the answer with the same request id. The result comes back as a Reply whose default
 * state means that no answer arrived. In the fixture, Serve must succeed before the client, the
 * device or Slot is used, and TearDown releases them in the reverse order of their making.
 */
#include "GevClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace gevdtest {

// Network byte order, high byte first: 0x1234 is appended as 12 34. The wider versions build on
// this one, so the order is decided here alone.
void Put16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
void Put32(Bytes& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value >> 16));
    Put16(out, static_cast<uint16_t>(value));
}
void Put64(Bytes& out, uint64_t value) {
    Put32(out, static_cast<uint32_t>(value >> 32));
    Put32(out, static_cast<uint32_t>(value));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The halves are widened before the shift. Without that, Get16's result would be promoted to a
// signed int and could overflow when shifted by 16; in Get64 a shift of a 32-bit value by 32 would
// be undefined. The caller guarantees that enough bytes are there.
uint32_t Get32(const uint8_t* p) { return uint32_t{Get16(p)} << 16 | Get16(p + 2); }
uint64_t Get64(const uint8_t* p) { return uint64_t{Get32(p)} << 32 | Get32(p + 4); }

std::string IpText(uint32_t ip) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                  ip & 0xFF);
    return text;
}

std::string MacOfAddress(uint32_t ip) {
    char text[24];
    std::snprintf(text, sizeof text, "02:00:%02x:%02x:%02x:%02x", ip >> 24, (ip >> 16) & 0xFFu,
                  (ip >> 8) & 0xFFu, ip & 0xFFu);
    return text;
}

bool Eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    // The condition is tested before the clock, so it runs at least once and a condition that
    // already holds returns without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---------------------------------------------------------------------------
// UdpEndpoint
// ---------------------------------------------------------------------------
UdpEndpoint::UdpEndpoint(uint32_t ip) : ip_(ip) {
    // The port is left at zero, so bind lets the kernel choose a free one and getsockname reads it
    // back. A failure is recorded as a test failure, since a constructor cannot return one, and
    // the destructor closes whatever was opened.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ip);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot bind a test socket to " << IpText(ip);
        return;
    }
    // Asks for 8 MiB so that a burst of stream packets is not dropped while the test is busy. The
    // kernel may grant less.
    const int buffer = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

UdpEndpoint::~UdpEndpoint() {
    if (fd_ >= 0) close(fd_);
}

void UdpEndpoint::SendTo(uint32_t ip, uint16_t port, const Bytes& bytes) const {
    ASSERT_EQ(ip >> 24, 127u) << "tests send to loopback only";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ip);
    address.sin_port = htons(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
}

void UdpEndpoint::Broadcast(uint16_t port, const Bytes& bytes) const {
    // Without this variable set to 1 the call fails before anything is sent, which keeps
    // broadcasts off real networks.
    const char* netns = std::getenv("ZYN_GEVD_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "1")
        << "tests broadcast only in a loopback-only network namespace";
    const int on = 1;
    // The kernel refuses to send to a broadcast address from a socket without this option.
    ASSERT_EQ(setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    address.sin_port = htons(port);
    ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address),
              static_cast<ssize_t>(bytes.size()));
}

std::optional<Datagram> UdpEndpoint::Receive(int timeoutMs) const {
    pollfd fds{fd_, POLLIN, 0};
    // A timeout of 0 just looks at the queue. A timeout and a poll error both come back as
    // nullopt.
    if (poll(&fds, 1, timeoutMs) <= 0) return std::nullopt;
    Datagram datagram;
    // Larger than any UDP payload, so a datagram is not cut short.
    datagram.bytes.resize(65536);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Linux may report a socket readable and then drop the datagram, for example for a bad
    // checksum. MSG_DONTWAIT turns that into an error return instead of a wait without limit. An
    // empty datagram has size 0 and still counts as received.
    const ssize_t size = recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&address), &length);
    if (size < 0) return std::nullopt;
    datagram.bytes.resize(static_cast<size_t>(size));
    datagram.fromIp = ntohl(address.sin_addr.s_addr);
    datagram.fromPort = ntohs(address.sin_port);
    return datagram;
}

std::vector<Datagram> UdpEndpoint::Drain() const {
    std::vector<Datagram> out;
    while (auto datagram = Receive(0)) out.push_back(std::move(*datagram));
    return out;
}

// ---------------------------------------------------------------------------
// GvcpClient
// ---------------------------------------------------------------------------
GvcpClient::GvcpClient(uint32_t deviceIp, uint16_t devicePort, uint32_t localIp)
    : socket_(localIp), deviceIp_(deviceIp), devicePort_(devicePort) {}

uint16_t GvcpClient::NextId() {
    const uint16_t id = nextId_;
    // Runs from 0xFFFF back to 1, since GVCP does not allow a request id of 0.
    nextId_ = nextId_ == 0xFFFF ? 1 : static_cast<uint16_t>(nextId_ + 1);
    return id;
}

Bytes GvcpClient::Packet(uint16_t command, uint16_t requestId, const Bytes& payload,
                         uint8_t flags) {
    // The eight-byte header is the key 0x42, the flags, then command, payload length and request
    // id as 16-bit words. A READREG for one address has a length field of 4 and makes a 12-byte
    // datagram.
    Bytes out{0x42, flags};
    Put16(out, command);
    Put16(out, static_cast<uint16_t>(payload.size()));
    Put16(out, requestId);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Reply GvcpClient::Command(uint16_t command, const Bytes& payload, uint8_t flags) {
    const uint16_t id = NextId();
    return Raw(Packet(command, id, payload, flags), id);
}

void GvcpClient::SendOnly(const Bytes& datagram) const {
    socket_.SendTo(deviceIp_, devicePort_, datagram);
}

Reply GvcpClient::Raw(const Bytes& datagram, uint16_t ackId, int timeoutMs) {
    // The id is passed separately from the datagram, so that a test can send malformed bytes and
    // still say which answer it expects.
    SendOnly(datagram);
    Reply reply;
    // One deadline covers the whole wait. Each skipped datagram shortens the time left, so a
    // stream of late answers cannot prolong it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return reply;
        auto datagramIn = socket_.Receive(static_cast<int>(left));
        if (!datagramIn) return reply;
        const Bytes& bytes = datagramIn->bytes;
        if (bytes.size() < 8 || Get16(&bytes[6]) != ackId) continue;  // a late answer
        reply.received = true;
        reply.status = Get16(&bytes[0]);
        reply.answer = Get16(&bytes[2]);
        reply.ackId = Get16(&bytes[6]);
        // Status, answer code, length and id fill the first eight bytes. The length field counts
        // what follows them, so the datagram must be exactly 8 bytes longer.
        const size_t length = Get16(&bytes[4]);
        EXPECT_EQ(bytes.size(), 8 + length) << "acknowledgement length field";
        reply.payload.assign(bytes.begin() + 8, bytes.end());
        return reply;
    }
}

Reply GvcpClient::ReadRegs(const std::vector<uint32_t>& addresses) {
    Bytes payload;
    for (uint32_t address : addresses) Put32(payload, address);
    return Command(cmd::kReadReg, payload);
}

Reply GvcpClient::WriteRegs(const std::vector<std::pair<uint32_t, uint32_t>>& writes) {
    Bytes payload;
    // All pairs go in one command in the given order, which matters where a high word must come
    // before its low word.
    for (const auto& [address, value] : writes) {
        Put32(payload, address);
        Put32(payload, value);
    }
    return Command(cmd::kWriteReg, payload);
}

Reply GvcpClient::ReadMem(uint32_t address, uint16_t count) {
    Bytes payload;
    Put32(payload, address);
    // Two reserved bytes stand between the address and the count. The data in the answer begins at
    // payload offset 4, after the repeated address.
    Put16(payload, 0);
    Put16(payload, count);
    return Command(cmd::kReadMem, payload);
}

Reply GvcpClient::WriteMem(uint32_t address, const Bytes& data) {
    Bytes payload;
    Put32(payload, address);
    // No count is sent: the device takes the data's size from the header's length field, less the
    // four address bytes.
    payload.insert(payload.end(), data.begin(), data.end());
    return Command(cmd::kWriteMem, payload);
}

Reply GvcpClient::Discovery() { return Command(cmd::kDiscovery, {}, 0x11); }

uint32_t GvcpClient::Read(uint32_t address, uint16_t* statusOut) {
    const Reply reply = ReadRegs({address});
    if (statusOut != nullptr) *statusOut = reply.status;
    EXPECT_TRUE(reply.received) << "no answer to READREG " << std::hex << address;
    // A refused or unanswered read gives 0, the same as a register that holds 0. Callers that must
    // tell them apart pass statusOut or check the reply themselves.
    return reply.payload.size() >= 4 ? Get32(reply.payload.data()) : 0;
}

uint16_t GvcpClient::Write(uint32_t address, uint32_t value) {
    const Reply reply = WriteRegs({{address, value}});
    EXPECT_TRUE(reply.received) << "no answer to WRITEREG " << std::hex << address;
    return reply.status;
}

uint64_t GvcpClient::Read64(uint32_t address, uint16_t* statusOut) {
    // One READMEM fetches both halves, so they belong to the same answer. Its payload must hold 4
    // address bytes and 8 data bytes, hence the 12 below.
    const Reply reply = ReadMem(address, 8);
    if (statusOut != nullptr) *statusOut = reply.status;
    EXPECT_TRUE(reply.received);
    return reply.payload.size() >= 12 ? Get64(reply.payload.data() + 4) : 0;
}

uint16_t GvcpClient::Write64(uint32_t address, uint64_t value) {
    Bytes data;
    Put64(data, value);
    // Both halves travel in one WRITEMEM, unlike two calls of Write, where the device has to hold
    // the high word until the low word arrives.
    const Reply reply = WriteMem(address, data);
    EXPECT_TRUE(reply.received);
    return reply.status;
}

bool GvcpClient::TakeControl(bool exclusive) {
    // 0x0A00 is the control channel privilege register, in which 1 asks for exclusive access and 2
    // for plain control. False covers a refusal and a missing answer.
    return Write(0x0A00, exclusive ? 0x1 : 0x2) == status::kSuccess;
}

// ---------------------------------------------------------------------------
// XML
// ---------------------------------------------------------------------------
const XmlElement* XmlElement::Child(const std::string& childName) const {
    for (const XmlElement& child : children) {
        if (child.name == childName) return &child;
    }
    return nullptr;
}

std::string XmlElement::ChildText(const std::string& childName) const {
    // Direct children are searched and the first match wins. An absent child and an empty one both
    // give an empty string, so use Child where the difference matters.
    const XmlElement* child = Child(childName);
    return child != nullptr ? child->text : std::string();
}

namespace {

// A small recursive-descent parser for the subset of XML the description needs. Each step leaves
// pos_ just behind what it consumed and at most at the end of the text, which StartsWith relies
// on, as compare throws beyond it. CDATA sections, document types and numeric character references
// are rejected as errors.
class XmlReader {
  public:
    explicit XmlReader(const std::string& text) : text_(text) {}

    bool Document(XmlElement& root, std::string& error) {
        SkipMisc();
        if (!Element(root)) {
            error = error_.empty() ? "no root element" : error_;
            return false;
        }
        SkipMisc();
        if (pos_ != text_.size()) {
            error = "text after the root element at " + std::to_string(pos_);
            return false;
        }
        return true;
    }

  private:
    bool Fail(const std::string& message) {
        // Keeps the first message, which has the position closest to the trouble. It returns false
        // so that callers can write return Fail(...).
        if (error_.empty()) error_ = message + " at " + std::to_string(pos_);
        return false;
    }
    bool StartsWith(const char* prefix) const {
        return text_.compare(pos_, strlen(prefix), prefix) == 0;
    }
    void SkipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    void SkipMisc() {
        for (;;) {
            SkipSpace();
            if (StartsWith("<?")) {
                const size_t end = text_.find("?>", pos_);
                // An unterminated instruction or comment swallows the rest of the text, so the
                // caller then fails for want of an element or end tag.
                pos_ = end == std::string::npos ? text_.size() : end + 2;
            } else if (StartsWith("<!--")) {
                const size_t end = text_.find("-->", pos_);
                pos_ = end == std::string::npos ? text_.size() : end + 3;
            } else {
                return;
            }
        }
    }
    std::string Name() {
        const size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
                text_[pos_] == ':' || text_[pos_] == '-' || text_[pos_] == '.')) {
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }
    bool Decode(const std::string& raw, std::string& out) {
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            // Element text is cut at the next '<' before it gets here, so this catches a '<'
            // inside an attribute value.
            if (raw[i] == '<') return Fail("'<' in text");
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const size_t end = raw.find(';', i);
            if (end == std::string::npos) return Fail("unterminated entity");
            const std::string entity = raw.substr(i + 1, end - i - 1);
            static const std::map<std::string, char> kEntities = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            auto found = kEntities.find(entity);
            if (found == kEntities.end()) return Fail("unknown entity &" + entity + ";");
            out += found->second;
            // Continues at the semicolon, which the loop's increment then steps over: a&lt;b
            // becomes a<b. The replaced character is not decoded again, so &amp;lt; yields the
            // text &lt;.
            i = end;
        }
        return true;
    }
    bool Element(XmlElement& element) {
        if (!StartsWith("<")) return Fail("expected '<'");
        ++pos_;
        element.name = Name();
        if (element.name.empty()) return Fail("element without a name");
        for (;;) {
            SkipSpace();
            if (StartsWith("/>")) {
                pos_ += 2;
                return true;
            }
            if (StartsWith(">")) {
                ++pos_;
                break;
            }
            const std::string attribute = Name();
            if (attribute.empty()) return Fail("bad attribute in <" + element.name + ">");
            SkipSpace();
            if (!StartsWith("=")) return Fail("attribute without '='");
            ++pos_;
            SkipSpace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
                return Fail("unquoted attribute");
            }
            const char quote = text_[pos_++];
            const size_t end = text_.find(quote, pos_);
            if (end == std::string::npos) return Fail("unterminated attribute");
            std::string value;
            if (!Decode(text_.substr(pos_, end - pos_), value)) return false;
            if (element.attributes.count(attribute) != 0) return Fail("repeated attribute");
            element.attributes[attribute] = value;
            pos_ = end + 1;
        }
        for (;;) {
            // Content alternates between text and markup. The pieces of text are joined, so
            // <a>x<b/>y</a> gives a the text xy, and blanks between child elements are kept too.
            const size_t lt = text_.find('<', pos_);
            if (lt == std::string::npos) return Fail("unterminated <" + element.name + ">");
            std::string text;
            if (!Decode(text_.substr(pos_, lt - pos_), text)) return false;
            element.text += text;
            pos_ = lt;
            if (StartsWith("<!--")) {
                // Also skips blanks and further comments after this one, so white space that
                // directly follows a comment does not reach the text.
                SkipMisc();
                continue;
            }
            if (StartsWith("</")) {
                pos_ += 2;
                const std::string closing = Name();
                if (closing != element.name) {
                    return Fail("</" + closing + "> closes <" + element.name + ">");
                }
                SkipSpace();
                if (!StartsWith(">")) return Fail("bad end tag");
                ++pos_;
                return true;
            }
            element.children.emplace_back();
            // The child is parsed in place. The recursion adds to the child's own list and not to
            // this one, so the reference stays valid. After a failure the partly read child
            // remains in the tree.
            if (!Element(element.children.back())) return false;
        }
    }

    // A reference, not a copy: the text must outlive the reader, as it does in ParseXml, where the
    // reader lasts for one expression.
    const std::string& text_;
    size_t pos_ = 0;
    std::string error_;
};

void CollectNodes(const XmlElement& element, std::map<std::string, const XmlElement*>& out) {
    // Does not descend: nodes nested deeper than one level are not collected. If two nodes share a
    // name, the later one replaces the earlier.
    for (const XmlElement& child : element.children) {
        auto name = child.attributes.find("Name");
        if (name != child.attributes.end() && child.name != "EnumEntry") out[name->second] = &child;
    }
}

}  // namespace

bool ParseXml(const std::string& text, XmlElement& root, std::string& error) {
    return XmlReader(text).Document(root, error);
}

std::map<std::string, const XmlElement*> NodesByName(const XmlElement& root) {
    std::map<std::string, const XmlElement*> out;
    // The pointers lead into root's list of children, so the map is valid as long as root lives
    // and that list is unchanged.
    CollectNodes(root, out);
    return out;
}

// ---------------------------------------------------------------------------
// ServedCameraTest
// ---------------------------------------------------------------------------
void ServedCameraTest::TearDown() {
    // The device goes before the camera it serves, and while the fixture's members still exist,
    // because its clock and log callbacks use them.
    client.reset();
    device.reset();
    zynsdk::virt::RemoveAllCameras();
}

void ServedCameraTest::Serve(zynsdk::virt::CameraConfig config,
                             zyn::gevd::DeviceIdentity identity) {
    zyn::gevd::DeviceOptions options;
    options.clock = [this] {
        // Real time plus an offset, so a test can make timeouts expire by raising the offset
        // instead of waiting.
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(clockOffsetMs_.load());
    };
    options.log = [this](const std::string& line) {
        // The device may log while the test reads the lines, so this and LogLines share the mutex,
        // and LogLines hands out a copy.
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.push_back(line);
    };
    // Each test process picks an address of its own, so cases may run in
    // parallel; a taken address is skipped.
    std::random_device seed;
    std::mt19937 random(seed());
    std::string error;
    // The device answers discovery broadcasts on the machine's loopback,
    // where other suites look for their own virtual cameras by MAC (the
    // default one, mostly) and must not find this one instead: unless the
    // case names a MAC, the device gets one made of its address, which no
    // other test uses.
    const bool ownMac = config.mac == zynsdk::virt::CameraConfig{}.mac;
    for (int attempt = 0; attempt < 32 && !device; ++attempt) {
        ip = (127u << 24) | ((64u + random() % 128u) << 16) | ((random() % 256u) << 8) |
             (1u + random() % 253u);
        config.ip = IpText(ip);
        if (ownMac) config.mac = MacOfAddress(ip);
        camera = zynsdk::virt::AddCamera(config);
        ASSERT_NE(camera, nullptr);
        device = zyn::gevd::GevDevice::Start(camera, identity, options, &error);
        if (!device) {
            // The camera is withdrawn before the next attempt, which would otherwise add a second
            // one under the same MAC when the case names its own.
            zynsdk::virt::RemoveCamera(config.mac);
            camera.reset();
        }
    }
    ASSERT_NE(device, nullptr) << error;
    client = std::make_unique<GvcpClient>(ip);
}

std::vector<std::string> ServedCameraTest::LogLines() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

uint32_t ServedCameraTest::Slot(const std::string& feature) const {
    const zyn::gevd::ServedFeature* served = device->Features().Find(feature);
    // Reports an unknown feature without stopping the test. The 0 returned then is itself a valid
    // bootstrap address, so later failures in the same test may merely follow from this one.
    EXPECT_NE(served, nullptr) << feature << " is not served";
    return served != nullptr ? served->address : 0;
}

}  // namespace gevdtest
