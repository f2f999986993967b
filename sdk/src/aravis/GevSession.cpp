/*
 * Keeps one connection to a GigE Vision device through Aravis and carries it over link losses.
 * Open creates the Aravis device, Install puts it in place with its features and message channel,
 * and from then on the supervisor's thread calls CheckLink and TryReconnect, which let a lost
 * device go and install its successor. Register, memory and stream calls pass through Access,
 * which holds mutex_ and refuses without a link. Device events come in on the channel's own
 * thread. Locks nest in one order: channelMutex_, then mutex_, then eventValuesMutex_.
 */
#include "aravis/GevSession.h"

#include <algorithm>
#include <chrono>

#include "aravis/GevFeatures.h"
#include "core/NodeAccess.h"

namespace zynsdk::gev {

namespace {

// Message channel: how long the device waits for our acknowledgement, and
// how often it sends an unacknowledged event again.
constexpr uint32_t kMessageAckTimeoutMs = 200;
// Two repeats make three transmissions, so an event that is never acknowledged is given up after
// about 3 * 200 = 600 ms.
constexpr uint32_t kMessageRetries = 2;

// Device events that update features: the PLC interrupt of FIFO 0. The
// event's data carries the interrupt's 64-bit block ID and timestamp (the
// event header's own fields stand in when it carries less); they become the
// values of the two features from then on, and the timestamp feature's
// parameter sinks are notified.
struct EventBinding {
    uint16_t eventId;
    const char* blockIdFeature;
    const char* timestampFeature;
};
// OnDeviceEvent reads the data of every event listed here as two 64-bit values, block ID first, so
// a new row suits only events laid out that way.
constexpr EventBinding kEventBindings[] = {
    {0x9000, "PLC_Interrupt_FIFO0_BlockID", "PLC_Interrupt_FIFO0_Timestamp"},
};

// The caller owns the returned reference and has to drop it; the result is null when GLib cannot
// make an address of the text.
GInetAddress* InetAddress(uint32_t address) {
    const std::string text = FormatIpv4(address);
    return g_inet_address_new_from_string(text.c_str());
}

}  // namespace

// The addresses are only the first ones: Install replaces them after each reconnection, while mac_
// stays and identifies the device.
GevSession::GevSession(const DiscoveredDevice& device, const DiscoverySettings& settings,
                       PvAccessType access)
    : mac_(device.description.mac),
      settings_(settings),
      access_(access),
      deviceAddress_(device.address),
      localAddress_(device.localAddress) {}

GevSession::~GevSession() { Close(); }

// On failure returns null with the reason in result. The supervisor starts last because its first
// probe reads the heartbeat timeout through the session, which needs the device installed and the
// link marked up.
std::shared_ptr<GevSession> GevSession::Open(const DiscoveredDevice& device,
                                             const DiscoverySettings& settings, PvAccessType access,
                                             PvResult& result) {
    std::shared_ptr<GevSession> session(new GevSession(device, settings, access));
    GObjectRef<ArvDevice> arvDevice;
    result = session->OpenDevice(device, arvDevice);
    if (result.IsFailure()) return nullptr;
    session->Install(std::move(arvDevice), device);
    session->supervisor_.Start();
    result = PvResult::OK;
    return session;
}

// Creates the Aravis device and settles who has control, without touching device_, so a failed
// attempt leaves nothing to undo. TryReconnect uses it too, so a reconnection asks for the same
// access as the first connection.
PvResult GevSession::OpenDevice(const DiscoveredDevice& found, GObjectRef<ArvDevice>& out) {
    // Zero means that no route leads to the device.
    if (found.localAddress == 0) return PvResult::NOT_FOUND;
    GInetAddress* local = InetAddress(found.localAddress);
    GInetAddress* remote = InetAddress(found.address);
    GErrorHolder error;
    ArvDevice* created = nullptr;
    if (local != nullptr && remote != nullptr) {
        created = arv_gv_device_new(local, remote, error.out());
    }
    if (local != nullptr) g_object_unref(local);
    if (remote != nullptr) g_object_unref(remote);
    if (created == nullptr) {
        const PvResult result = ResultOf(error);
        // Without a specific error, or with none at all because an address could not be made, the
        // device counts as not found.
        return result == PvResult::GENERIC_ERROR || result.IsOK() ? PvResult(PvResult::NOT_FOUND)
                                                                  : result;
    }
    GObjectRef<ArvDevice> device(created);
    ArvGvDevice* gvDevice = ARV_GV_DEVICE(created);
    bool controller = arv_gv_device_is_controller(gvDevice) != FALSE;
    if (access_ == PvAccessReadOnly) {
        // Aravis takes control on its own; a read-only connection gives it back.
        if (controller) arv_gv_device_leave_control(gvDevice, nullptr);
        controller = false;
    } else if (!controller) {
        // Another application holds control; the new device object is dropped on return.
        return PvResult::ACCESS_DENIED;
    }
    // Aravis then checks ranges and access modes itself before a feature is read or written.
    arv_device_set_range_check_policy(created, ARV_RANGE_CHECK_POLICY_ENABLE);
    arv_device_set_access_check_policy(created, ARV_ACCESS_CHECK_POLICY_ENABLE);
    // The packet size is negotiated on request (NegotiatePacketSize), not
    // behind the caller's back when a stream is made.
    g_object_set(created, "packet-size-adjustment", ARV_GV_PACKET_SIZE_ADJUSTMENT_NEVER, nullptr);
    // Decides how LinkLostLocked tests the link: by the privilege when set, by asking the device
    // otherwise.
    controller_ = controller;
    out = std::move(device);
    return PvResult::OK;
}

// Puts a new device in place, for the first connection and for each reconnection. The block ends
// before the message channel is opened because that goes through Access, which locks mutex_ again
// and refuses while linkUp_ is false.
void GevSession::Install(GObjectRef<ArvDevice> device, const DiscoveredDevice& found) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_ = std::move(device);
        deviceAddress_ = found.address;
        {
            // Event values are those of this connection's events.
            std::lock_guard<std::mutex> eventLock(eventValuesMutex_);
            eventValues_.clear();
        }
        localAddress_ = found.localAddress;
        BuildFeatures();
    }
    linkUp_ = true;
    OpenMessageChannel();
}

// Called with mutex_ held. After a reconnection the names already known are skipped, so existing
// nodes, and pointers to them, stay in use; they find their feature in the new device by name.
void GevSession::BuildFeatures() {
    ArvGc* genicam = arv_device_get_genicam(device_.get());
    if (genicam == nullptr) return;
    ForEachFeature(genicam, [this](const char* name, PvGenType kind) {
        if (features_.Get(name) == nullptr) features_.Add(MakeFeatureNode(this, name, kind));
    });
}

void GevSession::Close() {
    // Only the first call does the work; a later one returns at once, even if the first is still
    // busy on another thread.
    if (closed_.exchange(true)) return;
    // Stopped first, so that no check or reconnection can replace device_ during the steps below.
    // Stop joins the supervisor's thread, so Close must not be called from an observer's callback
    // on that thread.
    supervisor_.Stop();
    CloseMessageChannel(linkUp_);
    GObjectRef<ArvDevice> released;
    {
        // Waits for an operation still running in Access; the device itself is released later,
        // outside the lock, since that can take time.
        std::lock_guard<std::mutex> lock(mutex_);
        released = std::move(device_);
    }
    linkUp_ = false;
    {
        std::lock_guard<std::mutex> lock(observerMutex_);
        observer_ = nullptr;
    }
    // Aravis gives control back (or gives up trying) here.
    released.reset();
}

// Runs op with mutex_ held, so CheckLink cannot take the device away in the middle of it. The
// mutex is not recursive: op must use the Aravis objects it is given and never call ReadRegister,
// WriteRegister or another method that comes back here. A device without GenICam data is refused
// even for plain register access.
PvResult GevSession::Access(const std::function<PvResult(ArvDevice*, ArvGc*)>& op) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !linkUp_ || !device_) return PvResult::NOT_CONNECTED;
    ArvGc* genicam = arv_device_get_genicam(device_.get());
    if (genicam == nullptr) return PvResult::NOT_SUPPORTED;
    return op(device_.get(), genicam);
}

// ---------------------------------------------------------------------------
// Registers and device operations
// ---------------------------------------------------------------------------
PvResult GevSession::ReadRegister(uint32_t address, uint32_t& value) const {
    return Access([&](ArvDevice* device, ArvGc*) {
        GErrorHolder error;
        guint32 read = 0;
        arv_device_read_register(device, address, &read, error.out());
        if (!error.failed()) value = read;
        return ResultOf(error);
    });
}

PvResult GevSession::WriteRegister(uint32_t address, uint32_t value) {
    return Access([&](ArvDevice* device, ArvGc*) {
        GErrorHolder error;
        arv_device_write_register(device, address, value, error.out());
        return ResultOf(error);
    });
}

PvResult GevSession::ReadMemory(uint32_t address, void* data, uint32_t size) const {
    return Access([&](ArvDevice* device, ArvGc*) {
        GErrorHolder error;
        arv_device_read_memory(device, address, size, data, error.out());
        return ResultOf(error);
    });
}

PvResult GevSession::WriteMemory(uint32_t address, const void* data, uint32_t size) {
    return Access([&](ArvDevice* device, ArvGc*) {
        GErrorHolder error;
        // Aravis takes a non-const pointer here although it only sends the data.
        arv_device_write_memory(device, address, size, const_cast<void*>(data), error.out());
        return ResultOf(error);
    });
}

// Lets Aravis search for the packet size when the device can send test packets, and sets a fitted
// defaultSize otherwise. The search runs inside Access, so other operations and the link check
// wait until it is over.
PvResult GevSession::NegotiatePacketSize(uint32_t channel, uint32_t defaultSize) {
    if (channel != 0) return PvResult::INVALID_PARAMETER;
    if (!MayWrite()) return PvResult::ACCESS_DENIED;
    return Access([&](ArvDevice* device, ArvGc* genicam) -> PvResult {
        ArvGcNode* fire = arv_gc_get_node(genicam, "GevSCPSFireTestPacket");
        GErrorHolder error;
        const bool hasTestPacket =
            fire != nullptr && ARV_IS_GC_FEATURE_NODE(fire) &&
            arv_gc_feature_node_is_implemented(ARV_GC_FEATURE_NODE(fire), error.out()) &&
            !error.failed() &&
            arv_gc_feature_node_is_available(ARV_GC_FEATURE_NODE(fire), error.out()) &&
            !error.failed();
        if (hasTestPacket) {
            // Aravis searches the largest size whose test packet arrives.
            const guint size = arv_gv_device_auto_packet_size(ARV_GV_DEVICE(device), error.out());
            if (error.failed()) return ResultOf(error);
            return size > 0 ? PvResult::OK : PvResult::NETWORK_ERROR;
        }
        // No test packet: the default size, fitted into the feature's range.
        ArvGcNode* node = arv_gc_get_node(genicam, "GevSCPSPacketSize");
        if (node == nullptr || !ARV_IS_GC_INTEGER(node)) return PvResult::NOT_SUPPORTED;
        ArvGcInteger* packetSize = ARV_GC_INTEGER(node);
        int64_t size = defaultSize;
        // Each out() clears the error of the call before, so every outcome is saved before the
        // next call. A limit that cannot be read is left out of the fitting.
        const gint64 min = arv_gc_integer_get_min(packetSize, error.out());
        const bool haveMin = !error.failed();
        const gint64 max = arv_gc_integer_get_max(packetSize, error.out());
        const bool haveMax = !error.failed();
        const gint64 increment = arv_gc_integer_get_inc(packetSize, error.out());
        const bool haveIncrement = !error.failed() && increment > 1;
        if (haveMax && size > max) size = max;
        if (haveMin && size < min) size = min;
        // Rounds down to a step counted from the minimum: with minimum 576 and increment 8, 1477
        // loses (1477 - 576) % 8 = 5 and becomes 1472. The remainder never exceeds the distance to
        // the minimum, so the size cannot fall below it.
        if (haveIncrement) size -= (size - (haveMin ? min : 0)) % increment;
        arv_gc_integer_set_value(packetSize, size, error.out());
        return ResultOf(error);
    });
}

PvResult GevSession::SetStreamDestination(const std::string& ip, uint16_t port, uint32_t channel) {
    if (channel != 0) return PvResult::INVALID_PARAMETER;
    const std::optional<uint32_t> address = ParseIpv4(ip);
    if (!address) return PvResult::INVALID_PARAMETER;
    if (!MayWrite()) return PvResult::ACCESS_DENIED;
    // The address goes first, because a port other than 0 opens the channel and packets could
    // otherwise go to the previous address.
    PvResult result = WriteRegister(reg::kScda, *address);
    if (result.IsFailure()) return result;
    return WriteRegister(reg::kScp, port);
}

PvResult GevSession::ResetStreamDestination(uint32_t channel) {
    if (channel != 0) return PvResult::INVALID_PARAMETER;
    if (!MayWrite()) return PvResult::ACCESS_DENIED;
    // Port 0 closes the channel; clearing the address too is only tidy (a
    // device may refuse address 0).
    PvResult result = WriteRegister(reg::kScp, 0);
    // Only the port decides the result; a refused address is ignored.
    if (result.IsOK()) WriteRegister(reg::kScda, 0);
    return result;
}

void GevSession::Remember(RememberedWrite write) { remembered_.Remember(std::move(write)); }

// Writes the remembered values to the present device. TryReconnect does not do this by itself; it
// has to be asked for.
PvResult GevSession::RestoreConfiguration() {
    if (!IsLinkUp()) return PvResult::NOT_CONNECTED;
    if (!MayWrite()) return PvResult::ACCESS_DENIED;
    return remembered_.Replay([this](const RememberedWrite& write) -> PvResult {
        PvGenParameter* parameter = features_.Get(write.name.c_str());
        // A feature that is not in the list is passed over and does not count as a failure.
        if (parameter == nullptr) return PvResult::OK;
        FeatureNode& node = NodeAccess::Node(*parameter);
        switch (write.kind) {
            case RememberedWrite::Kind::Integer:
                return node.SetInteger(write.integer);
            case RememberedWrite::Kind::Float:
                return node.SetFloat(write.real);
            case RememberedWrite::Kind::Boolean:
                return node.SetBoolean(write.boolean);
            case RememberedWrite::Kind::String:
                return node.SetString(write.text);
            case RememberedWrite::Kind::Enum:
                return node.SetEnumByName(write.text);
        }
        return PvResult::OK;
    });
}

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------
PvResult GevSession::CreateArvStream(ArvStreamCallback callback, void* data,
                                     GObjectRef<ArvStream>& stream, uint32_t& packetSize) {
    return Access([&](ArvDevice* device, ArvGc*) -> PvResult {
        GErrorHolder error;
        guint32 capability = 0;
        arv_device_read_register(device, reg::kGvcpCapability, &capability, error.out());
        // A capability register that cannot be read counts as no resend, so the stream never asks
        // for packets the device may be unable to repeat.
        const bool resendOffered = !error.failed() && (capability & kCapabilityPacketResend) != 0;

        ArvStream* created = arv_device_create_stream(device, callback, data, error.out());
        if (created == nullptr) {
            const PvResult result = ResultOf(error);
            // Keeps a null stream from being reported as OK when Aravis gave no error.
            return result.IsOK() ? PvResult(PvResult::CANNOT_OPEN) : result;
        }
        stream.reset(created);
        g_object_set(
            created, "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_AUTO, "packet-resend",
            resendOffered ? ARV_GV_STREAM_PACKET_RESEND_ALWAYS : ARV_GV_STREAM_PACKET_RESEND_NEVER,
            nullptr);
        const guint packet = arv_gv_device_get_packet_size(ARV_GV_DEVICE(device), error.out());
        // An unreadable packet size does not fail the stream; the caller gets 0 and has to expect
        // it.
        packetSize = error.failed() ? 0 : packet;
        return PvResult(PvResult::OK);
    });
}

// ---------------------------------------------------------------------------
// Message channel and events
// ---------------------------------------------------------------------------
void GevSession::OpenMessageChannel() {
    // Events are optional: when the device has no message channel, the connection may not write or
    // a step below fails, the session goes on without them.
    uint32_t channels = 0;
    if (ReadRegister(reg::kMessageChannelCount, channels).IsFailure() || channels == 0 ||
        !MayWrite()) {
        return;
    }
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (!channel_.Open(localAddress_, deviceAddress_,
                       [this](const DeviceEvent& event) { OnDeviceEvent(event); })) {
        return;
    }
    // The port is written last since it opens the channel on the device; by then the destination,
    // the time-out and the retries are set. The first refused write skips the rest, and the socket
    // is closed again.
    const bool configured = WriteRegister(reg::kMcda, channel_.LocalAddress()).IsOK() &&
                            WriteRegister(reg::kMctt, kMessageAckTimeoutMs).IsOK() &&
                            WriteRegister(reg::kMcrc, kMessageRetries).IsOK() &&
                            WriteRegister(reg::kMcp, channel_.LocalPort()).IsOK();
    if (!configured) channel_.Close();
}

// Closing waits for a handler call in progress. It must therefore not be called from
// OnDeviceEvent, nor with mutex_ or eventValuesMutex_ held.
void GevSession::CloseMessageChannel(bool tellDevice) {
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (!channel_.IsOpen()) return;
    if (tellDevice) WriteRegister(reg::kMcp, 0);
    channel_.Close();
}

// Runs on the channel's thread. It uses features_ without a lock, which works because the channel
// is closed whenever Install may add features.
void GevSession::OnDeviceEvent(const DeviceEvent& event) {
    for (const EventBinding& binding : kEventBindings) {
        if (binding.eventId != event.eventId) continue;
        uint64_t blockId = event.blockId;
        uint64_t timestamp = event.timestamp;
        // Bytes 0 to 7 are the block ID and 8 to 15 the timestamp; with fewer than 16 bytes both
        // come from the event header, never one from each.
        if (event.data.size() >= 16) {
            blockId = Load64(event.data.data());
            timestamp = Load64(event.data.data() + 8);
        }
        {
            std::lock_guard<std::mutex> lock(eventValuesMutex_);
            for (const auto& [name, value] :
                 {std::pair<const char*, uint64_t>{binding.blockIdFeature, blockId},
                  std::pair<const char*, uint64_t>{binding.timestampFeature, timestamp}}) {
                auto it = std::find_if(eventValues_.begin(), eventValues_.end(),
                                       [&](const auto& entry) { return entry.first == name; });
                if (it == eventValues_.end()) {
                    eventValues_.emplace_back(name, static_cast<int64_t>(value));
                } else {
                    it->second = static_cast<int64_t>(value);
                }
            }
        }
        // Raised after eventValuesMutex_ is released, so a sink can read the new value through
        // EventValue without locking up.
        PvGenParameter* notified = features_.Get(binding.timestampFeature);
        if (notified != nullptr) NodeAccess::Node(*notified).RaiseUpdate();
    }
}

// False means that no event has set this feature since the device was installed; value is then
// untouched.
bool GevSession::EventValue(const std::string& name, int64_t& value) const {
    std::lock_guard<std::mutex> lock(eventValuesMutex_);
    for (const auto& [feature, stored] : eventValues_) {
        if (feature == name) {
            value = stored;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Link supervision
// ---------------------------------------------------------------------------
void GevSession::SetLinkObserver(LinkObserver* observer) {
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer_ = observer;
    // A loss that came before the observer did is reported now.
    if (observer_ != nullptr && !closed_ && !linkUp_) observer_->OnLinkLost();
}

// The observer is called with observerMutex_ held, so SetLinkObserver(nullptr) returns only after
// a running callback has ended. For the same reason a callback must not call SetLinkObserver
// itself.
void GevSession::Notify(bool linkBack) {
    std::lock_guard<std::mutex> lock(observerMutex_);
    if (observer_ == nullptr) return;
    if (linkBack) {
        observer_->OnLinkBack();
    } else {
        observer_->OnLinkLost();
    }
}

// The caller holds mutex_, which is why the register is read directly here and not through
// ReadRegister.
bool GevSession::LinkLostLocked() {
    if (!device_) return false;
    if (controller_) {
        // Aravis's heartbeat clears the privilege when the device stops
        // answering it.
        return arv_gv_device_is_controller(ARV_GV_DEVICE(device_.get())) == FALSE;
    }
    // Without control there is no heartbeat: the device is asked itself.
    guint32 version = 0;
    GErrorHolder error;
    arv_device_read_register(device_.get(), 0x0000, &version, error.out());
    // Only a time-out is a loss: a device that answers with an error is still there. The value
    // read does not matter.
    return error.failed() && ResultOf(error) == PvResult::TIMEOUT;
}

// For 0 the supervisor assumes 3000 ms, and it keeps other values between 1000 and 60000, so 500
// counts as 1000.
uint32_t GevSession::HeartbeatTimeoutMs() const {
    uint32_t timeout = 0;
    return ReadRegister(reg::kHeartbeatTimeout, timeout).IsOK() ? timeout : 0;
}

bool GevSession::CheckLink(bool silent, bool query) {
    GObjectRef<ArvDevice> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The probe's verdict is enough by itself; otherwise the link is tested only when query is
        // set.
        if (!silent && (!query || !LinkLostLocked())) return false;
        // From here on Access answers NOT_CONNECTED. The channel and the observer follow outside
        // mutex_, so a handler or callback that needs the device's lock cannot block this thread,
        // and the observer hears of the loss before the slow release.
        linkUp_ = false;
        released = std::move(device_);
    }
    CloseMessageChannel(false);
    Notify(false);
    // May take a while: Aravis tries to give control back first. Its
    // heartbeat thread ends here, on the supervisor's thread.
    released.reset();
    return true;
}

bool GevSession::TryReconnect(const std::function<bool()>& stopped) {
    std::vector<DiscoveredDevice> found = Discover(settings_, mac_);
    // Other devices within the settings may have answered too, so the MAC decides. The device may
    // come back under a new address, which Install takes over.
    auto device = std::find_if(found.begin(), found.end(),
                               [&](const auto& entry) { return entry.description.mac == mac_; });
    if (device == found.end()) return false;
    GObjectRef<ArvDevice> arvDevice;
    if (OpenDevice(*device, arvDevice).IsFailure()) return false;
    // Opening can take long enough for a stop to arrive; the new device is then dropped, and no
    // return is reported to a connection that is closing.
    if (stopped()) return false;
    Install(std::move(arvDevice), *device);
    // Reported after Install, so the observer can use the device from within its callback.
    Notify(true);
    return true;
}

}  // namespace zynsdk::gev
