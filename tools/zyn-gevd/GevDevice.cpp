#include "GevDevice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "GenICamXml.h"
#include "RegisterMap.h"

namespace zyn::gevd {

namespace {

using Clock = std::chrono::steady_clock;
using zynsdk::ValueFeatureNode;

constexpr uint32_t kBootstrapEnd = 0x1000;
constexpr uint32_t kSubnetMask = 0xFF000000;  // the loopback range
constexpr int kPollMs = 20;                   // how often the heartbeat is checked

const BootstrapRow* BootstrapRowAt(uint32_t address) {
    for (const BootstrapRow& row : kBootstrap) {
        if (address >= row.address && address < row.address + row.bytes) return &row;
    }
    return nullptr;
}

bool ParseMac(const std::string& text, uint8_t (&mac)[6]) {
    unsigned values[6] = {};
    char separators[5] = {};
    if (std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &values[0], &separators[0],
                    &values[1], &separators[1], &values[2], &separators[2], &values[3],
                    &separators[3], &values[4], &separators[4], &values[5]) != 11) {
        return false;
    }
    for (char separator : separators) {
        if (separator != ':' && separator != '-') return false;
    }
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(values[i]);
    return true;
}

bool InXml(uint32_t address) { return address >= kXmlBase && address < kXmlBase + kXmlMaxSize; }

uint32_t TextWord(const std::string& text, uint32_t offset) {
    uint8_t bytes[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        if (offset + i < text.size()) bytes[i] = static_cast<uint8_t>(text[offset + i]);
    }
    return Load32(bytes);
}

}  // namespace

// Passes each PLC interrupt of the camera to the message channel.
class GevDevice::PlcSink final : public PvGenEventSink {
  public:
    PlcSink(PvGenParameterArray& features, MessageChannel& channel)
        : features_(features), channel_(channel) {}
    void OnParameterUpdate(PvGenParameter*) override {
        int64_t blockId = 0;
        int64_t timestamp = 0;
        if (PvGenInteger* id = features_.GetInteger("PLC_Interrupt_FIFO0_BlockID")) {
            id->GetValue(blockId);
        }
        if (PvGenInteger* time = features_.GetInteger("PLC_Interrupt_FIFO0_Timestamp")) {
            time->GetValue(timestamp);
        }
        channel_.Post(static_cast<uint64_t>(blockId), static_cast<uint64_t>(timestamp));
    }

  private:
    PvGenParameterArray& features_;
    MessageChannel& channel_;
};

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------
GevDevice::GevDevice(std::shared_ptr<zynsdk::virt::VirtualCamera> camera, DeviceIdentity identity,
                     DeviceOptions options)
    : camera_(std::move(camera)), identity_(std::move(identity)), options_(std::move(options)) {}

std::unique_ptr<GevDevice> GevDevice::Start(std::shared_ptr<zynsdk::virt::VirtualCamera> camera,
                                            const DeviceIdentity& identity,
                                            const DeviceOptions& options, std::string* error) {
    if (!camera) {
        if (error != nullptr) *error = "no camera";
        return nullptr;
    }
    std::unique_ptr<GevDevice> device(new GevDevice(std::move(camera), identity, options));
    if (!device->Open(error)) return nullptr;
    return device;
}

bool GevDevice::Open(std::string* error) {
    const zynsdk::virt::CameraConfig& config = camera_->Config();
    auto fail = [&](const std::string& message) {
        if (error != nullptr) *error = config.mac + ": " + message;
        return false;
    };
    if (!ParseIpv4(config.ip, ip_) || !IsLoopback(ip_)) {
        return fail("IP " + config.ip + " is not on the loopback range 127.0.0.0/8");
    }
    if (!ParseMac(config.mac, mac_)) return fail("MAC " + config.mac + " is not readable");

    const PvResult connected = device_.Connect(PvString(config.mac), PvAccessControl);
    if (connected.IsFailure()) {
        return fail(std::string("cannot connect to the virtual camera: ") +
                    connected.GetCodeString());
    }
    if (PvGenBoolean* recovery = device_.GetGenLink()->GetBoolean("LinkRecoveryEnabled")) {
        recovery->SetValue(true);  // stay connected while the camera's link is down
    }
    tree_ = device_.GetGenParameters();
    PvGenParameterArray& tree = *tree_;

    auto payload = ValueFeatureNode::Integer("PayloadSize", 0, 0, INT64_MAX);
    payload->SetIntegerSource([this] { return PayloadBytes(); });
    payload->SetReadOnly(true);
    extras_.Add(payload);
    for (const char* name : {"Width", "Height"}) {
        auto largest = ValueFeatureNode::Integer(std::string(name) + "Max", 0);
        largest->SetIntegerSource([&tree, name] {
            int64_t max = 0;
            if (PvGenInteger* feature = tree.GetInteger(name)) feature->GetMax(max);
            return max;
        });
        largest->SetReadOnly(true);
        extras_.Add(largest);
    }
    features_ =
        std::make_unique<FeatureMap>(std::vector<const PvGenParameterArray*>{&tree, &extras_});

    auto text = [&tree](const char* name, const std::string& fallback) {
        PvString value;
        PvGenString* feature = tree.GetString(name);
        if (feature == nullptr || feature->GetValue(value).IsFailure()) return fallback;
        return value.str();
    };
    char serial[16];
    std::snprintf(serial, sizeof serial, "ZYN%02X%02X%02X", mac_[3], mac_[4], mac_[5]);
    char info[48];
    std::snprintf(info, sizeof info, "camera head ID 0x%04X", config.cameraId);
    if (identity_.serialNumber.empty()) identity_.serialNumber = serial;
    if (identity_.manufacturerName.empty()) {
        identity_.manufacturerName = text("DeviceVendorName", "ZYN");
    }
    if (identity_.modelName.empty()) {
        // The bootstrap register holds 31 characters and a terminating zero.
        identity_.modelName = text("DeviceModelName", "");
        if (identity_.modelName.empty() || identity_.modelName.size() > 31) {
            identity_.modelName = "ZYN virtual IP engine";
        }
    }
    if (identity_.manufacturerInfo.empty()) identity_.manufacturerInfo = info;
    userName_ = identity_.userName.substr(0, 16);
    userName_.resize(16, '\0');

    xml_ = BuildGenICamXml(*features_, XmlIdentity{identity_.manufacturerName, identity_.modelName,
                                                   "Virtual IP engine served by zyn-gevd"});
    if (xml_.size() > kXmlMaxSize) return fail("the GenICam description is too large");
    char url[64];
    std::snprintf(url, sizeof url, "Local:zyn.xml;%X;%zX", kXmlBase, xml_.size());
    firstUrl_ = url;

    serial_ = std::make_unique<SerialBlock>(device_);

    StreamChannel::Settings settings;
    settings.historyFrames = options_.historyFrames;
    settings.historyBytes = options_.historyBytes;
    settings.largestPacket = config.maxPacketSize;
    settings.packetSize = [this] { return PacketSize(); };
    settings.offsets = [&tree] {
        int64_t x = 0;
        int64_t y = 0;
        if (PvGenInteger* feature = tree.GetInteger("OffsetX")) feature->GetValue(x);
        if (PvGenInteger* feature = tree.GetInteger("OffsetY")) feature->GetValue(y);
        return std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    };
    stream_ = std::make_unique<StreamChannel>(ip_, settings);
    if (!stream_->Open(error)) return false;
    messages_ = std::make_unique<MessageChannel>(ip_);
    if (!messages_->Open(error)) return false;

    std::shared_ptr<zynsdk::Transport> transport = zynsdk::FindTransport(config.ip);
    if (!transport) return fail("no transport reaches " + config.ip);
    PvResult opened;
    cameraStream_ = transport->OpenStream(config.ip, 0, 0, "", stream_.get(), opened);
    if (!cameraStream_) {
        return fail(std::string("cannot open the camera's stream: ") + opened.GetCodeString());
    }
    PrepareStreaming();

    plcFeature_ = tree.Get("PLC_Interrupt_FIFO0_Timestamp");
    if (plcFeature_ != nullptr) {
        plcSink_ = std::make_unique<PlcSink>(tree, *messages_);
        plcFeature_->RegisterEventSink(plcSink_.get());
    }

    if (!control_.Bind(ip_, options_.gvcpPort, error)) return false;
    std::string broadcastProblem;
    if (!discovery_.BindBroadcast(options_.gvcpPort, &broadcastProblem)) {
        Log("discovery broadcasts are not answered: " + broadcastProblem);
    }
    timestampOrigin_ = Clock::now();
    thread_ = std::thread([this] { Serve(); });
    return true;
}

GevDevice::~GevDevice() {
    stop_ = true;
    waker_.Wake();
    if (thread_.joinable()) thread_.join();
    if (plcFeature_ != nullptr && plcSink_) plcFeature_->UnregisterEventSink(plcSink_.get());
    messages_.reset();
    if (cameraStream_) cameraStream_->Close();
    if (serial_) serial_->CloseAll();
    if (device_.IsConnected()) {
        if (PvGenCommand* stop = device_.GetGenParameters()->GetCommand("AcquisitionStop")) {
            stop->Execute();
        }
        device_.ResetStreamDestination();
        device_.Disconnect();
    }
}

DeviceStatistics GevDevice::Statistics() const {
    DeviceStatistics out;
    out.commands = commands_;
    out.rejected = rejected_;
    out.heartbeatExpiries = heartbeatExpiries_;
    out.controlled = controlled_;
    if (stream_) out.stream = stream_->Statistics();
    if (messages_) out.messages = messages_->Statistics();
    return out;
}

Clock::time_point GevDevice::Now() const {
    return options_.clock ? options_.clock() : Clock::now();
}

void GevDevice::Log(const std::string& line) const {
    const std::string text = IpText(ip_) + ": " + line;
    if (options_.log) {
        options_.log(text);
    } else {
        std::fprintf(stderr, "zyn-gevd: %s\n", text.c_str());
    }
}

// The camera sends its frames to the daemon's in-process endpoint; a link
// loss of the camera forgets that, so it is set again before each start.
void GevDevice::PrepareStreaming() {
    if (cameraStream_) {
        device_.SetStreamDestination(PvString(cameraStream_->LocalIp()),
                                     cameraStream_->LocalPort());
    }
}

uint32_t GevDevice::PacketSize() const {
    int64_t size = 1500;
    if (PvGenInteger* feature = tree_->GetInteger("GevSCPSPacketSize")) {
        feature->GetValue(size);
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(size, 0, kScpsPacketSizeMask));
}

int64_t GevDevice::PayloadBytes() const {
    PvGenParameterArray* tree = tree_;
    int64_t width = 0;
    int64_t height = 0;
    int64_t format = 0;
    if (PvGenInteger* feature = tree->GetInteger("Width")) feature->GetValue(width);
    if (PvGenInteger* feature = tree->GetInteger("Height")) feature->GetValue(height);
    if (PvGenEnum* feature = tree->GetEnum("PixelFormat")) feature->GetValue(format);
    const int64_t bytesPerPixel = (PvGetPixelBitCount(static_cast<PvPixelType>(format)) + 7) / 8;
    return width * height * bytesPerPixel;
}

// ---------------------------------------------------------------------------
// Control channel
// ---------------------------------------------------------------------------
void GevDevice::Serve() {
    std::vector<uint8_t> buffer(2048);
    while (!stop_) {
        try {
            if (discovery_.IsOpen()) AnswerBroadcast(buffer);
            Peer from;
            bool truncated = false;
            const ssize_t size =
                control_.Receive(buffer.data(), buffer.size(), from, kPollMs, &waker_, truncated);
            CheckHeartbeat();
            if (size < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                continue;
            }
            if (truncated || (size > 0 && !IsLoopback(from.ip))) {
                ++rejected_;
                continue;
            }
            if (size == 0 || !camera_->IsLinkUp()) continue;
            const std::vector<uint8_t> ack = Handle(buffer.data(), static_cast<size_t>(size), from);
            if (!ack.empty()) control_.SendTo(from, ack.data(), ack.size());
        } catch (const std::exception& failure) {
            Log(std::string("command failed: ") + failure.what());
        } catch (...) {
            Log("command failed");
        }
    }
}

// A broadcast waits at most one poll of the control channel. Only a
// discovery command is taken from it; the answer leaves from the camera's
// own address, as a unicast one does.
void GevDevice::AnswerBroadcast(std::vector<uint8_t>& buffer) {
    Peer from;
    bool truncated = false;
    const ssize_t size =
        discovery_.Receive(buffer.data(), buffer.size(), from, 0, nullptr, truncated);
    if (size <= 0 && !truncated) return;
    CommandHeader header;
    if (truncated || !IsLoopback(from.ip) ||
        !ParseCommandHeader(buffer.data(), static_cast<size_t>(size), header) ||
        header.command != static_cast<uint16_t>(Command::Discovery)) {
        ++rejected_;
        return;
    }
    if (!camera_->IsLinkUp()) return;
    const std::vector<uint8_t> ack = Handle(buffer.data(), static_cast<size_t>(size), from);
    if (!ack.empty()) control_.SendTo(from, ack.data(), ack.size());
}

std::vector<uint8_t> GevDevice::Handle(const uint8_t* data, size_t size, const Peer& peer) {
    CommandHeader header;
    if (!ParseCommandHeader(data, size, header)) {
        ++rejected_;
        return {};
    }
    const bool wantAck = (header.flags & kFlagAcknowledge) != 0;
    const auto answer = static_cast<uint16_t>(header.command + 1);
    const bool fromController = controller_ && controller_->peer == peer;
    if (fromController) controller_->lastHeard = Now();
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
                                   header.requestId, DiscoveryPayload())
                       : std::vector<uint8_t>{};
    }
    if (command == Command::PacketResend) {
        PacketResend(payload, header.length);
        return {};  // never acknowledged
    }

    std::vector<uint8_t> out;
    Status status = Status::Success;
    AccessContext context;
    context.peer = peer;
    context.isController = fromController;
    if (controller_ && controller_->exclusive && !fromController) {
        status = Status::AccessDenied;
    } else {
        switch (command) {
            case Command::ReadReg:
                status = ReadRegisters(payload, header.length, out, context);
                break;
            case Command::WriteReg:
                status = WriteRegisters(payload, header.length, out, context);
                break;
            case Command::ReadMem:
                status = ReadMemory(payload, header.length, out, context);
                break;
            case Command::WriteMem:
                status = WriteMemory(payload, header.length, out, context);
                break;
            default:
                status = Status::NotImplemented;
                break;
        }
    }
    std::vector<uint8_t> ack = AckPacket(status, answer, header.requestId, out);
    if (controller_ && controller_->peer == peer) {
        lastRequestId_ = header.requestId;
        lastCommand_.assign(data, data + size);
        lastAck_ = ack;
    }
    return wantAck ? ack : std::vector<uint8_t>{};
}

std::vector<uint8_t> GevDevice::DiscoveryPayload() const {
    std::vector<uint8_t> out;
    for (uint32_t address = 0; address < kDiscoveryAckSize; address += 4) {
        uint32_t value = 0;
        ReadBootstrap(address, value);
        Append32(out, value);
    }
    return out;
}

void GevDevice::PacketResend(const uint8_t* payload, size_t length) {
    if (length != 12) return;
    const uint16_t channel = Load16(payload);
    if (channel != 0) return;
    stream_->Resend(Load16(payload + 2), Load32(payload + 4) & kGvspMaxPacketId,
                    Load32(payload + 8) & kGvspMaxPacketId);
}

Status GevDevice::ReadRegisters(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                                AccessContext& context) {
    if (length == 0 || length % 4 != 0 || length / 4 > kReadRegMaxCount) {
        return Status::InvalidParameter;
    }
    for (size_t i = 0; i < length; i += 4) {
        const uint32_t address = Load32(payload + i);
        if (address % 4 != 0) return Status::BadAlignment;
        uint32_t value = 0;
        const Status status = ReadWord(address, value, context);
        if (status != Status::Success) return status;  // the values read so far go back
        Append32(out, value);
    }
    return Status::Success;
}

Status GevDevice::WriteRegisters(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                                 AccessContext& context) {
    uint16_t written = 0;
    Status status = Status::Success;
    if (length == 0 || length % 8 != 0 || length / 8 > kWriteRegMaxCount) {
        status = Status::InvalidParameter;
    } else {
        for (size_t i = 0; i < length; i += 8) {
            const uint32_t address = Load32(payload + i);
            if (address % 4 != 0) {
                status = Status::BadAlignment;
                break;
            }
            status = WriteWord(address, Load32(payload + i + 4), context);
            if (status != Status::Success) break;
            ++written;
        }
    }
    Append16(out, 0);
    Append16(out, written);  // on failure: the index of the register that failed
    return status;
}

Status GevDevice::ReadMemory(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                             AccessContext& context) {
    if (length != 8) return Status::InvalidParameter;
    const uint32_t address = Load32(payload);
    const uint32_t count = Load16(payload + 6);
    Append32(out, address);
    if (address % 4 != 0 || count % 4 != 0) return Status::BadAlignment;
    if (count == 0 || count > kMemoryMaxCount) return Status::InvalidParameter;
    const uint64_t end = uint64_t{address} + count;

    if (InXml(address)) {
        const uint64_t padded = (xml_.size() + 3) / 4 * 4;
        if (end > kXmlBase + padded) return Status::InvalidAddress;
        const size_t offset = address - kXmlBase;
        for (size_t i = offset; i < offset + count; ++i) {
            out.push_back(i < xml_.size() ? static_cast<uint8_t>(xml_[i]) : 0);
        }
        return Status::Success;
    }
    if (SerialBlock::Contains(address)) {
        if ((address - kSerialBase) / kSerialStride != (end - 1 - kSerialBase) / kSerialStride) {
            return Status::InvalidAddress;
        }
        if ((address - kSerialBase) % kSerialStride == kSerialRx && !context.isController) {
            return Status::AccessDenied;  // reading takes the bytes from the port
        }
        std::vector<uint8_t> bytes;
        const Status status = serial_->ReadMemory(address, count, bytes);
        if (status == Status::Success) out.insert(out.end(), bytes.begin(), bytes.end());
        return status;
    }
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t value = 0;
        const Status status = ReadWord(address + i, value, context);
        if (status != Status::Success) return status;
        Append32(bytes, value);
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return Status::Success;
}

Status GevDevice::WriteMemory(const uint8_t* payload, size_t length, std::vector<uint8_t>& out,
                              AccessContext& context) {
    uint16_t written = 0;
    auto finish = [&](Status status) {
        Append16(out, 0);
        Append16(out, written);  // bytes written
        return status;
    };
    if (length < 8 || (length - 4) % 4 != 0 || length - 4 > kMemoryMaxCount) {
        return finish(Status::InvalidParameter);
    }
    const uint32_t address = Load32(payload);
    const uint8_t* data = payload + 4;
    const auto size = static_cast<uint32_t>(length - 4);
    if (address % 4 != 0) return finish(Status::BadAlignment);
    if (!context.isController && !(address == reg::kCcp && size == 4)) {
        return finish(Status::AccessDenied);
    }
    const uint64_t end = uint64_t{address} + size;
    if (InXml(address)) return finish(Status::WriteProtect);
    if (const ServedFeature* feature = features_->At(address);
        feature != nullptr && feature->length == kStringSlotSize) {
        if (address != feature->address || size > kStringSlotSize) {
            return finish(Status::InvalidAddress);
        }
        const auto* text = reinterpret_cast<const char*>(data);
        const Status status =
            features_->WriteText(*feature, std::string(text, strnlen(text, size)));
        if (status == Status::Success) written = static_cast<uint16_t>(size);
        return finish(status);
    }
    if (SerialBlock::Contains(address)) {
        if ((address - kSerialBase) / kSerialStride != (end - 1 - kSerialBase) / kSerialStride) {
            return finish(Status::InvalidAddress);
        }
        const Status status = serial_->WriteMemory(address, data, size);
        if (status == Status::Success) written = static_cast<uint16_t>(size);
        return finish(status);
    }
    for (uint32_t i = 0; i < size; i += 4) {
        const Status status = WriteWord(address + i, Load32(data + i), context);
        if (status != Status::Success) return finish(status);
        written = static_cast<uint16_t>(i + 4);
    }
    return finish(Status::Success);
}

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------
Status GevDevice::ReadWord(uint32_t address, uint32_t& value, AccessContext& context) {
    value = 0;
    if (address < kBootstrapEnd) return ReadBootstrap(address, value);
    if (const ServedFeature* feature = features_->At(address)) {
        return ReadFeatureWord(*feature, address, value, context);
    }
    if (SerialBlock::Contains(address)) {
        if ((address - kSerialBase) % kSerialStride >= kSerialTx) return Status::InvalidAddress;
        return serial_->ReadRegister(address, value);
    }
    if (InXml(address)) {
        if (address - kXmlBase >= (xml_.size() + 3) / 4 * 4) return Status::InvalidAddress;
        value = TextWord(xml_, address - kXmlBase);
        return Status::Success;
    }
    return Status::InvalidAddress;
}

Status GevDevice::ReadFeatureWord(const ServedFeature& feature, uint32_t address, uint32_t& value,
                                  AccessContext& context) {
    if (feature.length == kStringSlotSize) {
        auto cached = context.slotTexts.find(feature.address);
        if (cached == context.slotTexts.end()) {
            std::string text;
            const Status status = features_->ReadText(feature, text);
            if (status != Status::Success) return status;
            cached = context.slotTexts.emplace(feature.address, std::move(text)).first;
        }
        value = TextWord(cached->second, address - feature.address);
        return Status::Success;
    }
    auto cached = context.slotValues.find(feature.address);
    if (cached == context.slotValues.end()) {
        uint64_t slot = 0;
        const Status status = features_->Read(feature, slot);
        if (status != Status::Success) return status;
        cached = context.slotValues.emplace(feature.address, slot).first;
    }
    value = address == feature.address ? static_cast<uint32_t>(cached->second >> 32)
                                       : static_cast<uint32_t>(cached->second);
    return Status::Success;
}

Status GevDevice::WriteWord(uint32_t address, uint32_t value, AccessContext& context) {
    if (!context.isController && address != reg::kCcp) return Status::AccessDenied;
    if (address < kBootstrapEnd) return WriteBootstrap(address, value, context);
    if (const ServedFeature* feature = features_->At(address)) {
        if (feature->length == kStringSlotSize) return Status::InvalidAddress;  // WRITEMEM only
        context.slotValues.erase(feature->address);
        if (address == feature->address) {
            latchedHigh_[feature->address] = value;  // applied with the low word
            return Status::Success;
        }
        uint64_t high = 0;
        if (auto latched = latchedHigh_.find(feature->address); latched != latchedHigh_.end()) {
            high = latched->second;
            latchedHigh_.erase(latched);
        }
        return CommitFeature(*feature, (high << 32) | value);
    }
    if (SerialBlock::Contains(address)) {
        if ((address - kSerialBase) % kSerialStride >= kSerialTx) return Status::InvalidAddress;
        return serial_->WriteRegister(address, value);
    }
    if (InXml(address)) return Status::WriteProtect;
    return Status::InvalidAddress;
}

Status GevDevice::CommitFeature(const ServedFeature& feature, uint64_t value) {
    if (feature.name == "AcquisitionStart" && value != 0) PrepareStreaming();
    return features_->Write(feature, value);
}

std::string GevDevice::BootstrapText(Bootstrap reg) const {
    switch (reg) {
        case Bootstrap::ManufacturerName:
            return identity_.manufacturerName;
        case Bootstrap::ModelName:
            return identity_.modelName;
        case Bootstrap::DeviceVersion:
            return identity_.deviceVersion;
        case Bootstrap::ManufacturerInfo:
            return identity_.manufacturerInfo;
        case Bootstrap::SerialNumber:
            return identity_.serialNumber;
        case Bootstrap::UserName:
            return userName_;
        case Bootstrap::FirstUrl:
            return firstUrl_;
        default:
            return std::string();
    }
}

Status GevDevice::ReadBootstrap(uint32_t address, uint32_t& value) const {
    value = 0;
    const BootstrapRow* row = BootstrapRowAt(address);
    if (row == nullptr) return Status::InvalidAddress;
    if (row->bytes > 4) {
        // Texts keep at least one terminating zero.
        std::string text = BootstrapText(row->reg);
        if (text.size() >= row->bytes && row->reg != Bootstrap::UserName)
            text.resize(row->bytes - 1);
        value = TextWord(text, address - row->address);
        return Status::Success;
    }
    switch (row->reg) {
        case Bootstrap::Version:
            value = kGevVersion;
            break;
        case Bootstrap::DeviceMode:
            value = kDeviceModeValue;
            break;
        case Bootstrap::MacHigh:
            value = (uint32_t{mac_[0]} << 8) | mac_[1];
            break;
        case Bootstrap::MacLow:
            value = Load32(mac_ + 2);
            break;
        case Bootstrap::IpCapability:
            value = kIpCapabilityValue;
            break;
        case Bootstrap::IpConfiguration:
            value = ipConfiguration_ != 0 ? ipConfiguration_ : kIpConfigurationValue;
            break;
        case Bootstrap::CurrentIp:
            value = ip_;
            break;
        case Bootstrap::SubnetMask:
            value = kSubnetMask;
            break;
        case Bootstrap::InterfaceCount:
        case Bootstrap::MessageChannelCount:
        case Bootstrap::StreamChannelCount:
            value = 1;
            break;
        case Bootstrap::PersistentIp:
            value = persistent_[0];
            break;
        case Bootstrap::PersistentMask:
            value = persistent_[1];
            break;
        case Bootstrap::PersistentGateway:
            value = persistent_[2];
            break;
        case Bootstrap::GvcpCapability:
            value = kGvcpCapabilityValue;
            break;
        case Bootstrap::HeartbeatTimeout:
            value = heartbeatMs_;
            break;
        case Bootstrap::TickFrequencyHigh:
            value = static_cast<uint32_t>(kTickFrequency >> 32);
            break;
        case Bootstrap::TickFrequencyLow:
            value = static_cast<uint32_t>(kTickFrequency);
            break;
        case Bootstrap::TimestampHigh:
            value = static_cast<uint32_t>(latchedTimestamp_ >> 32);
            break;
        case Bootstrap::TimestampLow:
            value = static_cast<uint32_t>(latchedTimestamp_);
            break;
        case Bootstrap::GvcpConfiguration:
            value = gvcpConfiguration_;
            break;
        case Bootstrap::ControlChannelPrivilege:
            if (controller_) value = controller_->exclusive ? kCcpExclusive : kCcpControl;
            break;
        case Bootstrap::MessageChannelPort:
            value = mcpPort_;
            break;
        case Bootstrap::MessageChannelDestination:
            value = mcda_;
            break;
        case Bootstrap::MessageChannelTimeout:
            value = messages_->TimeoutMs();
            break;
        case Bootstrap::MessageChannelRetries:
            value = messages_->Retries();
            break;
        case Bootstrap::MessageChannelSourcePort:
            value = messages_->SourcePort();
            break;
        case Bootstrap::StreamChannelPort:
            value = scpPort_;
            break;
        case Bootstrap::StreamChannelPacketSize:
            value = (doNotFragment_ ? kScpsDoNotFragment : 0) | PacketSize();
            break;
        case Bootstrap::StreamChannelPacketDelay:
            value = scpd_;
            break;
        case Bootstrap::StreamChannelDestination:
            value = scda_;
            break;
        case Bootstrap::StreamChannelSourcePort:
            value = stream_->SourcePort();
            break;
        default:
            break;  // reserved, gateway, timestamp control: zero
    }
    return Status::Success;
}

Status GevDevice::WriteBootstrap(uint32_t address, uint32_t value, AccessContext& context) {
    const BootstrapRow* row = BootstrapRowAt(address);
    if (row == nullptr) return Status::InvalidAddress;
    if (row->access == RegisterAccess::ReadOnly) return Status::WriteProtect;
    switch (row->reg) {
        case Bootstrap::IpConfiguration:
            ipConfiguration_ = (value & kIpCapabilityValue) | 0x4;  // link-local stays on
            return Status::Success;
        case Bootstrap::UserName:
            for (uint32_t i = 0; i < 4; ++i) {
                userName_[address - row->address + i] = static_cast<char>(value >> (24 - 8 * i));
            }
            return Status::Success;
        case Bootstrap::PersistentIp:
            persistent_[0] = value;
            return Status::Success;
        case Bootstrap::PersistentMask:
            persistent_[1] = value;
            return Status::Success;
        case Bootstrap::PersistentGateway:
            persistent_[2] = value;
            return Status::Success;
        case Bootstrap::HeartbeatTimeout:
            heartbeatMs_ = std::clamp(value, kMinHeartbeatMs, kMaxHeartbeatMs);
            return Status::Success;
        case Bootstrap::TimestampControl:
            if ((value & kTimestampControlReset) != 0) timestampOrigin_ = Clock::now();
            if ((value & kTimestampControlLatch) != 0) {
                latchedTimestamp_ =
                    static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              Clock::now() - timestampOrigin_)
                                              .count());
            }
            return Status::Success;
        case Bootstrap::GvcpConfiguration:
            gvcpConfiguration_ = value & kGvcpConfigHeartbeatDisable;
            return Status::Success;
        case Bootstrap::ControlChannelPrivilege:
            return WritePrivilege(value, context.peer);
        case Bootstrap::MessageChannelPort:
            mcpPort_ = value & kPortMask;
            messages_->SetDestination(mcda_, static_cast<uint16_t>(mcpPort_));
            return Status::Success;
        case Bootstrap::MessageChannelDestination:
            if (value != 0 && !IsLoopback(value)) {
                Log("refusing message channel destination " + IpText(value) + " off loopback");
                return Status::InvalidParameter;
            }
            mcda_ = value;
            messages_->SetDestination(mcda_, static_cast<uint16_t>(mcpPort_));
            return Status::Success;
        case Bootstrap::MessageChannelTimeout:
            if (value > kMaxMessageTimeoutMs) return Status::InvalidParameter;
            messages_->SetTimeoutMs(value);
            return Status::Success;
        case Bootstrap::MessageChannelRetries:
            if (value > kMaxMessageRetries) return Status::InvalidParameter;
            messages_->SetRetries(value);
            return Status::Success;
        case Bootstrap::StreamChannelPort:
            scpPort_ = value & kPortMask;
            stream_->SetDestination(scda_, static_cast<uint16_t>(scpPort_));
            return Status::Success;
        case Bootstrap::StreamChannelPacketSize:
            return WritePacketSize(value);
        case Bootstrap::StreamChannelPacketDelay:
            scpd_ = value;
            return Status::Success;
        case Bootstrap::StreamChannelDestination:
            if (value != 0 && !IsLoopback(value)) {
                Log("refusing stream destination " + IpText(value) + " off loopback");
                return Status::InvalidParameter;
            }
            scda_ = value;
            stream_->SetDestination(scda_, static_cast<uint16_t>(scpPort_));
            return Status::Success;
        default:
            return Status::WriteProtect;
    }
}

Status GevDevice::WritePacketSize(uint32_t value) {
    const uint32_t size = value & kScpsPacketSizeMask;
    if (size != PacketSize()) {
        const ServedFeature* feature = features_->Find("GevSCPSPacketSize");
        if (feature == nullptr) return Status::InvalidParameter;
        const Status status = features_->Write(*feature, size);
        if (status != Status::Success) return status;
    }
    doNotFragment_ = (value & kScpsDoNotFragment) != 0;
    stream_->SetDoNotFragment(doNotFragment_);
    if ((value & kScpsFireTestPacket) != 0) stream_->SendTestPacket(size);
    return Status::Success;
}

Status GevDevice::WritePrivilege(uint32_t value, const Peer& peer) {
    const bool wantsControl = (value & (kCcpExclusive | kCcpControl)) != 0;
    if (controller_ && controller_->peer != peer) return Status::AccessDenied;
    if (!controller_) {
        if (!wantsControl) return Status::Success;
        controller_ = Controller{peer, (value & kCcpExclusive) != 0, Now()};
        controlled_ = true;
        Log("control granted to " + IpText(peer.ip) + ":" + std::to_string(peer.port));
        return Status::Success;
    }
    if (!wantsControl) {
        ReleaseControl("control released by " + IpText(peer.ip) + ":" + std::to_string(peer.port));
        return Status::Success;
    }
    controller_->exclusive = (value & kCcpExclusive) != 0;
    return Status::Success;
}

void GevDevice::CheckHeartbeat() {
    if (!controller_ || (gvcpConfiguration_ & kGvcpConfigHeartbeatDisable) != 0) return;
    if (Now() - controller_->lastHeard <= std::chrono::milliseconds(heartbeatMs_)) return;
    ++heartbeatExpiries_;
    ReleaseControl("heartbeat of " + IpText(controller_->peer.ip) + ":" +
                   std::to_string(controller_->peer.port) + " expired; control released");
}

// The controlling application is gone: the device stops streaming and
// forgets the channels it set up, ready for the next one.
void GevDevice::ReleaseControl(const std::string& reason) {
    Log(reason);
    controller_.reset();
    controlled_ = false;
    lastAck_.clear();
    lastCommand_.clear();
    latchedHigh_.clear();
    scpPort_ = 0;
    scda_ = 0;
    stream_->SetDestination(0, 0);
    mcpPort_ = 0;
    mcda_ = 0;
    messages_->SetDestination(0, 0);
    messages_->Clear();
    serial_->CloseAll();
    PvGenParameterArray* tree = device_.GetGenParameters();
    if (PvGenCommand* stop = tree->GetCommand("AcquisitionStop")) stop->Execute();
    if (PvGenInteger* locked = tree->GetInteger("TLParamsLocked")) locked->SetValue(0);
}

}  // namespace zyn::gevd
