/*
 * Builds one served device around a virtual camera and takes it apart again. Start creates the
 * object and Open does the work in a fixed order: check the addresses, connect, collect the
 * features, build the description from them, then create the channels and the command dispatcher,
 * which starts last because it needs all the others. Commands travel from the dispatcher to the
 * registers, while camera frames go straight from the camera's transport into the stream channel.
 * The parts share the camera's feature tree and call back into this object through lambdas that
 * capture it, so the destructor stops the sources of those calls before their targets go.
 */
#include "GevDevice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "GenICamXml.h"
#include "RegisterMap.h"

namespace zyn::gevd {

namespace {

using Clock = std::chrono::steady_clock;
using zynsdk::ValueFeatureNode;

// Eleven conversions are expected, six bytes and five separators, so a shorter text is refused.
// Each separator is checked by itself, which means that colons and dashes may be mixed within one
// text. The result is written only after both checks, so mac stays as it was on failure.
bool ParseMac(const std::string& text, std::array<uint8_t, 6>& mac) {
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
    for (size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<uint8_t>(values[i]);
    return true;
}

}  // namespace

// Passes each PLC interrupt of the camera to the message channel.
class GevDevice::PlcSink final : public PvGenEventSink {
  public:
    PlcSink(PvGenParameterArray& features, MessageChannel& channel)
        : features_(features), channel_(channel) {}
    // The updated parameter itself is ignored and both values are read from the tree by name. A
    // feature the camera does not have leaves its value at 0, and the message is posted all the
    // same.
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

// A failed Open drops the half-built device here, which runs the destructor. Each part must
// therefore stay null until it has been created, because the destructor decides by those pointers
// what there is to undo.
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
    // Puts the camera's MAC in front of the message and returns false, so a failing step can
    // report and leave in one statement. The error pointer may be null.
    auto fail = [&](const std::string& message) {
        if (error != nullptr) *error = config.mac + ": " + message;
        return false;
    };
    // Checked before the connection is made, so a camera with an unsuitable address is never taken
    // under control. This call also fills ip_, which the channels, the dispatcher and the log
    // prefix use later.
    if (!ParseIpv4(config.ip, ip_) || !IsLoopback(ip_)) {
        return fail("IP " + config.ip + " is not on the loopback range 127.0.0.0/8");
    }
    std::array<uint8_t, 6> mac = {};
    if (!ParseMac(config.mac, mac)) return fail("MAC " + config.mac + " is not readable");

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

    // Holds no number of its own: each read runs PayloadBytes, so the value follows the current
    // width, height and pixel format. PayloadBytes goes through tree_, which is why tree_ is set
    // before this point.
    auto payload = ValueFeatureNode::Integer("PayloadSize", 0, 0, INT64_MAX);
    payload->SetIntegerSource([this] { return PayloadBytes(); });
    payload->SetReadOnly(true);
    extras_.Add(payload);
    for (const char* name : {"Width", "Height"}) {
        auto largest = ValueFeatureNode::Integer(std::string(name) + "Max", 0);
        // The limit is asked of the camera at each read instead of being kept. Capturing name
        // copies only a pointer, which stays valid after the loop because it points to a string
        // literal.
        largest->SetIntegerSource([&tree, name] {
            int64_t max = 0;
            if (PvGenInteger* feature = tree.GetInteger(name)) feature->GetMax(max);
            return max;
        });
        largest->SetReadOnly(true);
        extras_.Add(largest);
    }
    // Created after the loop above so that the daemon's own features are already in extras_ when
    // the map is given both arrays.
    features_ =
        std::make_unique<FeatureMap>(std::vector<const PvGenParameterArray*>{&tree, &extras_});

    // Must come before the description is built, which takes the manufacturer and model names from
    // identity_.
    FillIdentity(mac);

    xml_ = BuildGenICamXml(*features_, XmlIdentity{identity_.manufacturerName, identity_.modelName,
                                                   "Virtual IP engine served by zyn-gevd"});
    // The size limit is checked before the URL is made, since the URL announces the final length.
    // Address and length are written in hexadecimal without a prefix, as GigE Vision expects: a
    // description of 4660 bytes ends the URL with 1234.
    if (xml_.size() > kXmlMaxSize) return fail("the GenICam description is too large");
    char url[64];
    std::snprintf(url, sizeof url, "Local:zyn.xml;%X;%zX", kXmlBase, xml_.size());

    serial_ = std::make_unique<SerialBlock>(device_);

    StreamChannel::Settings settings;
    settings.historyFrames = options_.historyFrames;
    settings.historyBytes = options_.historyBytes;
    settings.largestPacket = config.maxPacketSize;
    // Packet size and offsets are handed over as functions, so the stream channel can ask for the
    // values in force at that moment. The history limits and the largest packet are fixed here.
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
    // The stream channel is passed as a plain pointer to receive the frames. It has to be open
    // before this call and must live until cameraStream_ is closed, an order the destructor keeps.
    cameraStream_ = transport->OpenStream(config.ip, 0, 0, "", stream_.get(), opened);
    if (!cameraStream_) {
        return fail(std::string("cannot open the camera's stream: ") + opened.GetCodeString());
    }
    PrepareStreaming();

    // A camera without this feature simply gets no sink. The sink hangs on the timestamp alone, so
    // an interrupt that updates both the block ID and the timestamp is not posted once for each.
    plcFeature_ = tree.Get("PLC_Interrupt_FIFO0_Timestamp");
    if (plcFeature_ != nullptr) {
        plcSink_ = std::make_unique<PlcSink>(tree, *messages_);
        plcFeature_->RegisterEventSink(plcSink_.get());
    }

    auto log = [this](const std::string& line) { Log(line); };
    // The release callback uses dispatch_ and registers_, which do not exist yet. That holds
    // because commands and heartbeat checks come from the dispatcher's thread, and that thread
    // starts in the last statement of this method.
    privilege_ = std::make_unique<ControlPrivilege>([this] { return Now(); }, log,
                                                    [this] { ControlReleased(); });
    registers_ = std::make_unique<Registers>(RegisterParts{
        identity_, url, xml_, ip_, mac, *features_, *serial_, *stream_, *messages_, *privilege_,
        [this] { return PacketSize(); }, [this] { PrepareStreaming(); }, log});
    dispatch_ = std::make_unique<GvcpDispatch>(GvcpDispatch::Parts{
        *registers_, *privilege_, *stream_, [this] { return camera_->IsLinkUp(); }, log});
    return dispatch_->Start(ip_, options_.gvcpPort, error);
}

// Fills only the fields the caller left empty, so a given identity wins over the camera's own
// names. The serial number comes from the last three bytes of the MAC: 0A, 0B and 0C give
// ZYN0A0B0C.
void GevDevice::FillIdentity(const std::array<uint8_t, 6>& mac) {
    const zynsdk::virt::CameraConfig& config = camera_->Config();
    PvGenParameterArray& tree = *tree_;
    auto text = [&tree](const char* name, const std::string& fallback) {
        PvString value;
        PvGenString* feature = tree.GetString(name);
        // The fallback covers a missing feature and a failed read, but not an empty text that was
        // read successfully. The model name is therefore tested for emptiness again below.
        if (feature == nullptr || feature->GetValue(value).IsFailure()) return fallback;
        return value.str();
    };
    char serial[16];
    std::snprintf(serial, sizeof serial, "ZYN%02X%02X%02X", mac[3], mac[4], mac[5]);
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
}

GevDevice::~GevDevice() {
    // Stopping the dispatcher joins its thread, so no command or heartbeat check can reach the
    // parts released below.
    if (dispatch_) dispatch_->Stop();
    // The sink keeps a reference to the message channel, so it is unregistered before the channel
    // is destroyed.
    if (plcFeature_ != nullptr && plcSink_) plcFeature_->UnregisterEventSink(plcSink_.get());
    messages_.reset();
    if (cameraStream_) cameraStream_->Close();
    if (serial_) serial_->CloseAll();
    // Open may have failed before connecting, in which case there is nothing to stop. Otherwise
    // acquisition is stopped and the destination reset while the connection still exists to carry
    // those commands.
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
    if (dispatch_) {
        out.commands = dispatch_->Commands();
        out.rejected = dispatch_->Rejected();
    }
    if (privilege_) {
        out.heartbeatExpiries = privilege_->Expiries();
        out.controlled = privilege_->Controlled();
    }
    if (stream_) out.stream = stream_->Statistics();
    if (messages_) out.messages = messages_->Statistics();
    return out;
}

// The default clock is monotonic, so a change of the system time cannot make a heartbeat expire
// early or late.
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

// Falls back to 1500 when the feature is missing. The clamp keeps the result within the size bits
// of the packet size register: a negative value becomes 0 and a larger one the mask itself.
uint32_t GevDevice::PacketSize() const {
    int64_t size = 1500;
    if (PvGenInteger* feature = tree_->GetInteger("GevSCPSPacketSize")) {
        feature->GetValue(size);
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(size, 0, kScpsPacketSizeMask));
}

// Bits per pixel are rounded up to whole bytes: 8 bits give (8 + 7) / 8 = 1 and 12 bits give 19 /
// 8 = 2, so 1920 x 1080 at 12 bits makes 4147200 bytes. A missing width or height leaves 0 and
// makes the product 0.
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

// The controlling application is gone: the device stops streaming and
// forgets the channels it set up, ready for the next one.
void GevDevice::ControlReleased() {
    // The stored acknowledgement goes first, so that nothing answered to the old controller can be
    // repeated to the next one. The heartbeat check can bring control here on the dispatcher's
    // thread.
    dispatch_->Forget();
    registers_->Forget();
    serial_->CloseAll();
    PvGenParameterArray* tree = device_.GetGenParameters();
    // Acquisition is stopped before the lock is cleared, so the transport parameters do not become
    // writable while the camera is still told to stream.
    if (PvGenCommand* stop = tree->GetCommand("AcquisitionStop")) stop->Execute();
    if (PvGenInteger* locked = tree->GetInteger("TLParamsLocked")) locked->SetValue(0);
}

}  // namespace zyn::gevd
