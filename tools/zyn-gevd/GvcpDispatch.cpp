/*
 * Serves the control channel from a single thread that polls two sockets, one on the device's own
 * address and one for broadcasts. Both lead to Handle, which checks the packet, replays the last
 * answer to a repeated command, and otherwise passes register and memory access through Dispatch
 * to the four access methods. These append their reply payload to a shared output buffer and
 * return a status, from which Handle builds the acknowledgement. The stored last command belongs
 * to the current controller and has to be cleared through Forget when control ends.
 */
#include "GvcpDispatch.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace zyn::gevd {

namespace {

constexpr int kPollMs = 20;  // how often the heartbeat is checked

}  // namespace

GvcpDispatch::GvcpDispatch(Parts parts) : parts_(std::move(parts)) {}

GvcpDispatch::~GvcpDispatch() { Stop(); }

// Only the control socket is essential. If the broadcast socket cannot be bound, the problem is
// logged and the device still answers commands sent directly to its address. The thread starts
// after both attempts, so it never sees a socket being set up.
bool GvcpDispatch::Start(uint32_t ip, uint16_t port, std::string* error) {
    if (!control_.Bind(ip, port, error)) return false;
    std::string broadcastProblem;
    if (!discovery_.BindBroadcast(port, &broadcastProblem)) {
        parts_.log("discovery broadcasts are not answered: " + broadcastProblem);
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

// The flag is set before the wake-up, so the thread finds it when its wait ends. The joinable test
// allows a second call, which happens when the owner stops the dispatcher and the destructor then
// does so again.
void GvcpDispatch::Stop() {
    stop_ = true;
    waker_.Wake();
    if (thread_.joinable()) thread_.join();
}

// An empty lastAck_ is what switches the replay off, so the request ID can stay as it is.
void GvcpDispatch::Forget() {
    lastAck_.clear();
    lastCommand_.clear();
}

void GvcpDispatch::Serve() {
    std::vector<uint8_t> buffer(2048);
    while (!stop_) {
        // The try block sits inside the loop so that one failing command costs only its own
        // answer. An exception leaving the thread function would end the whole process.
        try {
            if (discovery_.IsOpen()) AnswerBroadcast(buffer);
            Peer from;
            bool truncated = false;
            const ssize_t size =
                control_.Receive(buffer.data(), buffer.size(), from, kPollMs, &waker_, truncated);
            // Runs on each pass, with or without a datagram and also while the link is down. It
            // comes before Handle, so a controller whose time has run out is dealt with before its
            // late command is looked at.
            parts_.privilege.CheckHeartbeat();
            // The pause keeps a lasting socket error from turning the loop into a busy one.
            if (size < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                continue;
            }
            if (truncated || (size > 0 && !IsLoopback(from.ip))) {
                ++rejected_;
                continue;
            }
            // Size 0 means there is no command to handle, as after a wait that ran out. With the
            // link down the datagram is dropped silently and not counted as rejected.
            if (size == 0 || !parts_.linkUp()) continue;
            const std::vector<uint8_t> ack = Handle(buffer.data(), static_cast<size_t>(size), from);
            if (!ack.empty()) control_.SendTo(from, ack.data(), ack.size());
        } catch (const std::exception& failure) {
            parts_.log(std::string("command failed: ") + failure.what());
        } catch (...) {
            parts_.log("command failed");
        }
    }
}

// A broadcast waits at most one poll of the control channel. Only a
// discovery command is taken from it; the answer leaves from the camera's
// own address, as a unicast one does.
void GvcpDispatch::AnswerBroadcast(std::vector<uint8_t>& buffer) {
    Peer from;
    bool truncated = false;
    const ssize_t size =
        discovery_.Receive(buffer.data(), buffer.size(), from, 0, nullptr, truncated);
    // An oversized datagram goes on to be counted as rejected. Past this line a datagram that is
    // not truncated has a positive size, which makes the cast for the parser below valid.
    if (size <= 0 && !truncated) return;
    CommandHeader header;
    if (truncated || !IsLoopback(from.ip) ||
        !ParseCommandHeader(buffer.data(), static_cast<size_t>(size), header) ||
        header.command != static_cast<uint16_t>(Command::Discovery)) {
        ++rejected_;
        return;
    }
    if (!parts_.linkUp()) return;
    const std::vector<uint8_t> ack = Handle(buffer.data(), static_cast<size_t>(size), from);
    if (!ack.empty()) control_.SendTo(from, ack.data(), ack.size());
}

std::vector<uint8_t> GvcpDispatch::Handle(const uint8_t* data, size_t size, const Peer& peer) {
    CommandHeader header;
    if (!ParseCommandHeader(data, size, header)) {
        ++rejected_;
        return {};
    }
    const bool wantAck = (header.flags & kFlagAcknowledge) != 0;
    // An acknowledgement code is the command code plus one: READREG is 0x0080 and its answer
    // 0x0081.
    const auto answer = static_cast<uint16_t>(header.command + 1);
    ControlPrivilege& privilege = parts_.privilege;
    const bool fromController = privilege.IsController(peer);
    privilege.Heard(peer);
    // The header's length must match the datagram exactly. A read of two registers announces 8
    // bytes, so the packet has to be the header plus 8. The access methods rely on this when they
    // use the length to step through the payload.
    if (size != kGvcpHeaderSize + header.length) {
        ++rejected_;
        return wantAck ? AckPacket(Status::InvalidHeader, answer, header.requestId, {})
                       : std::vector<uint8_t>{};
    }
    ++commands_;
    // The controller sent the same command again: its acknowledgement was
    // lost. Answer as before without doing it twice.
    if (fromController && header.requestId == lastRequestId_ && !lastAck_.empty() &&
        lastCommand_.size() == size && std::equal(data, data + size, lastCommand_.begin())) {
        return wantAck ? lastAck_ : std::vector<uint8_t>{};
    }
    const uint8_t* payload = data + kGvcpHeaderSize;
    const auto command = static_cast<Command>(header.command);
    if (command == Command::Discovery) {
        return wantAck ? AckPacket(Status::Success, static_cast<uint16_t>(Command::DiscoveryAck),
                                   header.requestId, parts_.registers.DiscoveryPayload())
                       : std::vector<uint8_t>{};
    }
    if (command == Command::PacketResend) {
        PacketResend(payload, header.length);
        return {};  // never acknowledged
    }

    std::vector<uint8_t> out;
    AccessContext context;
    context.peer = peer;
    context.isController = fromController;
    // A peer that is shut out never reaches Dispatch, so its answer carries the status with an
    // empty payload.
    const Status status = privilege.ShutsOut(peer)
                              ? Status::AccessDenied
                              : Dispatch(command, payload, header.length, out, context);
    std::vector<uint8_t> ack = AckPacket(status, answer, header.requestId, out);
    // Asked again because the command itself may have changed who is in control. The write that
    // takes control is thereby stored and its repeat recognised, while the one that gives control
    // up is not stored after the release has cleared the old entry.
    if (privilege.IsController(peer)) {
        lastRequestId_ = header.requestId;
        lastCommand_.assign(data, data + size);
        lastAck_ = ack;
    }
    return wantAck ? ack : std::vector<uint8_t>{};
}

// Discovery and packet resend are finished in Handle and do not arrive here.
Status GvcpDispatch::Dispatch(Command command, const uint8_t* payload, size_t length,
                              std::vector<uint8_t>& out, AccessContext& context) {
    switch (command) {
        case Command::ReadReg:
            return ReadRegisters(payload, length, out, context);
        case Command::WriteReg:
            return WriteRegisters(payload, length, out, context);
        case Command::ReadMem:
            return ReadMemory(payload, length, out, context);
        case Command::WriteMem:
            return WriteMemory(payload, length, out, context);
        default:
            return Status::NotImplemented;
    }
}

// The payload is the channel, the block ID, and the first and last packet ID, 2 + 2 + 4 + 4 = 12
// bytes. The masks drop the bits above the packet ID. A request that does not fit is ignored,
// since this command has no answer to carry an error.
void GvcpDispatch::PacketResend(const uint8_t* payload, size_t length) {
    if (length != 12) return;
    const uint16_t channel = Load16(payload);
    if (channel != 0) return;
    parts_.stream.Resend(Load16(payload + 2), Load32(payload + 4) & kGvspMaxPacketId,
                         Load32(payload + 8) & kGvspMaxPacketId);
}

Status GvcpDispatch::ReadRegisters(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                                   AccessContext& context) {
    // Four bytes per address: a length of 12 asks for three registers.
    if (length == 0 || length % 4 != 0 || length / 4 > kReadRegMaxCount) {
        return Status::InvalidParameter;
    }
    for (size_t i = 0; i < length; i += 4) {
        const uint32_t address = Load32(payload + i);
        if (address % 4 != 0) return Status::BadAlignment;
        uint32_t value = 0;
        const Status status = parts_.registers.ReadWord(address, value, context);
        if (status != Status::Success) return status;  // the values read so far go back
        Append32(out, value);
    }
    return Status::Success;
}

Status GvcpDispatch::WriteRegisters(const uint8_t* payload, size_t length,
                                    std::vector<uint8_t>& out, AccessContext& context) {
    uint16_t written = 0;
    Status status = Status::Success;
    if (length == 0 || length % 8 != 0 || length / 8 > kWriteRegMaxCount) {
        status = Status::InvalidParameter;
    } else {
        // Each entry is an address and a value, 8 bytes together, written in order until one
        // fails. If the second of three fails, the first stays written, the third is not tried and
        // the answer reports 1. On full success the number equals the count of entries.
        for (size_t i = 0; i < length; i += 8) {
            const uint32_t address = Load32(payload + i);
            if (address % 4 != 0) {
                status = Status::BadAlignment;
                break;
            }
            status = parts_.registers.WriteWord(address, Load32(payload + i + 4), context);
            if (status != Status::Success) break;
            ++written;
        }
    }
    Append16(out, 0);
    Append16(out, written);  // on failure: the index of the register that failed
    return status;
}

Status GvcpDispatch::ReadMemory(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                                AccessContext& context) {
    if (length != 8) return Status::InvalidParameter;
    const uint32_t address = Load32(payload);
    // The count is the lower half of the second word, so the two bytes before it are skipped.
    const uint32_t count = Load16(payload + 6);
    // Appended before the checks, so an answer that reports bad alignment or a bad count still
    // names the address.
    Append32(out, address);
    if (address % 4 != 0 || count % 4 != 0) return Status::BadAlignment;
    if (count == 0 || count > kMemoryMaxCount) return Status::InvalidParameter;
    return parts_.registers.ReadMemory(address, count, out, context);
}

Status GvcpDispatch::WriteMemory(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                                 AccessContext& context) {
    uint32_t written = 0;
    Status status = Status::InvalidParameter;
    // The first test also protects the subtraction, which would wrap for a length below 4. A
    // length of 12 is a 4-byte address with 8 bytes of data. Anything refused here keeps
    // InvalidParameter and reports 0 bytes written.
    if (length >= 8 && (length - 4) % 4 == 0 && length - 4 <= kMemoryMaxCount) {
        const uint32_t address = Load32(payload);
        status = address % 4 != 0 ? Status::BadAlignment
                                  : parts_.registers.WriteMemory(address, payload + 4,
                                                                 static_cast<uint32_t>(length - 4),
                                                                 written, context);
    }
    Append16(out, 0);
    Append16(out, static_cast<uint16_t>(written));  // bytes written
    return status;
}

}  // namespace zyn::gevd
