// A virtual camera: link, engine thread, image source, serial peers.
#include "virtual/Camera.h"

#include <algorithm>
#include <cctype>

#include "virtual/ImagePlayer.h"
#include "virtual/ImageSource.h"
#include "virtual/TestPattern.h"

namespace zynsdk::virt {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Pace of the image source at frame rate 0: as fast as a host can take
// frames, but never a busy loop. A frame starts at least this long after
// the one before; a frame that took longer to make and deliver is followed
// at once. Well below what benchmarks of the image path measure.
constexpr auto kFastestFramePeriod = std::chrono::microseconds(50);
constexpr double kSlowestFramePeriodSeconds = 3600.0;
// Header bytes of each stream packet (IP, UDP, stream protocol).
constexpr uint32_t kPacketOverhead = 36;

// A std::thread that is still joinable when destroyed ends the program, and a thread that joins
// itself fails, so the call made from the thread being ended detaches it instead.
void JoinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // removed from inside one of its own notifications
    } else {
        thread.join();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Endpoint
// ---------------------------------------------------------------------------
void Endpoint::Deliver(const IncomingFrame& frame) {
    {
        // Marks the delivery as running and releases the lock before calling the receiver. OnFrame
        // may thus take its time or close this very endpoint without blocking on mutex_; Close
        // relies on the two fields set here to know whether, and for whom, it must wait.
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        delivering_ = true;
        deliverer_ = std::this_thread::get_id();
    }
    try {
        receiver_->OnFrame(frame);
    } catch (...) {
        // The receiver's failure must not end the image source.
    }
    {
        // Reached after a throwing receiver too, because the exception is swallowed above. Were
        // delivering_ left true, a Close from another thread would wait forever.
        std::lock_guard<std::mutex> lock(mutex_);
        delivering_ = false;
    }
    idle_.notify_all();
}

// Once this returns, no new OnFrame begins, and none is running on another thread, so the receiver
// may then be destroyed. A Close made from inside OnFrame returns at once, since waiting there
// would mean waiting for itself; deliverer_ is compared only while delivering_ is true because it
// keeps the last thread's id afterwards.
void Endpoint::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    if (delivering_ && deliverer_ == std::this_thread::get_id()) return;
    idle_.wait(lock, [this] { return !delivering_; });
}

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------
std::shared_ptr<Camera> Connection::Reachable() const {
    // Null covers three cases alike: the connection was detached, the camera no longer exists, or
    // its link is down. A non-null result keeps the camera alive for as long as the caller holds
    // it.
    if (!attached_) return nullptr;
    std::shared_ptr<Camera> camera = camera_.lock();
    if (!camera || !camera->IsLinkUp()) return nullptr;
    return camera;
}

// After passing null the caller may destroy the old observer, since the notifications hold the
// same mutex during their call. For that reason an observer must not call SetObserver on this
// connection from its own callback: the mutex is not recursive.
void Connection::SetObserver(LinkObserver* observer) {
    std::lock_guard<std::mutex> lock(observerMutex_);  // waits for a running call
    observer_ = observer;
}

void Connection::NotifyLinkLost() {
    std::lock_guard<std::mutex> lock(observerMutex_);
    if (observer_ != nullptr && attached_) observer_->OnLinkLost();
}

void Connection::NotifyLinkBack() {
    std::lock_guard<std::mutex> lock(observerMutex_);
    if (observer_ != nullptr && attached_) observer_->OnLinkBack();
}

// ---------------------------------------------------------------------------
// Camera: life
// ---------------------------------------------------------------------------
Camera::Camera(const CameraConfig& config, std::unique_ptr<ImagePlayer> images)
    : config_(config),
      created_(Clock::now()),
      cameraId_(config.cameraId),
      firmware_(config.firmware),
      incompleteEvery_(config.incompleteEvery),
      images_(std::move(images)) {
    // The tree must exist before the threads start, because both loops read it. The two offset
    // nodes are looked up once here and may be null, which MakeFrame allows for.
    tree_ = std::make_unique<FeatureTree>(*this, config_);
    offsetX_ = tree_->Find("OffsetX");
    offsetY_ = tree_->Find("OffsetY");
    engineThread_ = std::thread([this] { EngineLoop(); });
    sourceThread_ = std::thread([this] { SourceLoop(); });
}

Camera::~Camera() { Shutdown(); }

void Camera::Shutdown() {
    // The first caller does the work and later ones return at once, so an explicit Shutdown
    // followed by the destructor is fine. Setting the flag before taking linkMutex_ also means
    // that RestoreLink either finishes before the link is taken down below or sees the flag and
    // gives up.
    if (shutDown_.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(linkMutex_);
        // Posted before engineStop_ is set, so that EngineLoop still tells the connections about
        // the lost link before it ends.
        if (linkUp_.exchange(false)) Post([this] { NotifyConnections(false); });
    }
    {
        // The flags change under the mutex that SourceLoop waits with; otherwise the source could
        // test its condition, miss the change and sleep through the wake-up.
        std::lock_guard<std::mutex> lock(streamMutex_);
        acquiring_ = false;
        sourceStop_ = true;
        destinationIp_.clear();
        destinationPort_ = 0;
    }
    sourceWake_.notify_all();
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        engineStop_ = true;  // queued notifications still run first
    }
    engineWake_.notify_all();
    // The source ends first. It may be in the middle of a delivery, in which case this waits for
    // the receiver to return.
    JoinUnlessSelf(sourceThread_);
    JoinUnlessSelf(engineThread_);
}

// The IP address must match exactly as text, while the MAC address is compared without regard to
// case or separator: "AA-BB" equals "aa:bb". The cast to unsigned char is needed because tolower
// is undefined for negative values.
bool Camera::Matches(const std::string& address) const {
    auto canonicalMac = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c == '-' ? ':' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    };
    return address == config_.ip || canonicalMac(address) == canonicalMac(config_.mac);
}

// ---------------------------------------------------------------------------
// Features, faults, record
// ---------------------------------------------------------------------------
std::shared_ptr<ValueFeatureNode> Camera::Feature(const std::string& name) {
    // A removed feature stays in the tree and is only hidden here, which is what lets
    // RestoreFeature bring it back with its node intact.
    if (tree_->IsRemoved(name)) return nullptr;
    return tree_->Find(name);
}

void Camera::RemoveFeature(const std::string& name) {
    if (!tree_->Find(name)) return;
    tree_->SetRemoved(name, true);
    // Each connection has its own set of features, so a removal has to be repeated in those
    // already connected. Connections made later pick it up from RemovedNames in Connect.
    for (const auto& connection : ConnectionList()) connection->Features().Remove(name);
}

void Camera::RestoreFeature(const std::string& name) {
    if (!tree_->Find(name)) return;
    tree_->SetRemoved(name, false);
    for (const auto& connection : ConnectionList()) connection->Features().Restore(name);
}

void Camera::FailFeature(const std::string& name, uint32_t code) {
    // Looks in the tree directly, so a failure can be set on a feature that is currently removed;
    // an unknown name is ignored.
    if (auto node = tree_->Find(name)) node->SetFailure(code);
}

std::vector<RecordEntry> Camera::Record() const {
    // Returns a copy made under the lock, so the caller can walk it while the engine or a serial
    // port adds entries.
    std::lock_guard<std::mutex> lock(recordMutex_);
    return record_;
}

void Camera::ClearRecord() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    record_.clear();
}

void Camera::AddRecord(RecordEntry entry) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    record_.push_back(std::move(entry));
}

// ---------------------------------------------------------------------------
// Camera head and serial peers
// ---------------------------------------------------------------------------
uint32_t Camera::HeadRegister(uint32_t address) const {
    std::lock_guard<std::mutex> lock(headMutex_);
    // A register never written reads as 0, and looking it up with find does not create an entry
    // for it.
    auto found = headRegisters_.find(address);
    return found == headRegisters_.end() ? 0 : found->second;
}

void Camera::SetHeadRegister(uint32_t address, uint32_t value) {
    std::lock_guard<std::mutex> lock(headMutex_);
    headRegisters_[address] = value;
}

void Camera::SetHeadFault(HeadFault fault) {
    std::lock_guard<std::mutex> lock(headMutex_);
    headFault_ = fault;
}

void Camera::SetCameraId(uint16_t id) {
    std::lock_guard<std::mutex> lock(headMutex_);
    cameraId_ = id;
}

void Camera::SetFirmware(uint16_t revision) {
    std::lock_guard<std::mutex> lock(headMutex_);
    firmware_ = revision;
}

std::vector<uint8_t> Camera::HeadReceived() const {
    std::lock_guard<std::mutex> lock(headMutex_);
    return headReceived_;
}

void Camera::SetPort1Script(
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> script) {
    std::lock_guard<std::mutex> lock(headMutex_);
    port1Script_ = std::move(script);
}

std::vector<uint8_t> Camera::Port1Received() const {
    std::lock_guard<std::mutex> lock(headMutex_);
    return port1Received_;
}

// Handles one received chunk and returns the bytes to send back. headMutex_ is held throughout, so
// registers, fault, camera id and script stay the same for all commands of the chunk; AddRecord
// takes recordMutex_ inside it, so code holding recordMutex_ must not take headMutex_.
std::vector<uint8_t> Camera::SerialReceive(PvIPEngineSerial port, HeadParser& parser,
                                           const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> answer;
    std::lock_guard<std::mutex> lock(headMutex_);
    if (port == PvIPEngineSerial1) {
        port1Received_.insert(port1Received_.end(), data, data + size);
        const std::vector<uint8_t> chunk(data, data + size);
        // The first entry equal to the whole chunk wins. Matching is by call, not by stream: a
        // two-byte entry whose bytes arrive in two calls matches neither, and each byte is echoed.
        for (const auto& [expected, reply] : port1Script_) {
            if (expected == chunk) return reply;
        }
        return chunk;  // no script entry: echo
    }
    headReceived_.insert(headReceived_.end(), data, data + size);
    std::vector<HeadCommand> commands;
    // One chunk may yield no command or several. The answers are joined in command order, and with
    // no command the answer is empty.
    parser.Feed(data, size, commands);
    for (const HeadCommand& command : commands) {
        std::vector<uint8_t> part;
        switch (command.kind) {
            case HeadCommand::Kind::RegisterWrite:
                // The write is stored and recorded whatever headFault_ says; the fault shapes only
                // the answer.
                headRegisters_[command.address] = command.value;
                AddRecord(RecordEntry{RecordEntry::Kind::RegisterWrite, "",
                                      IntegerText(command.value), command.address, command.value});
                part = HeadWriteAnswer(headFault_);
                break;
            case HeadCommand::Kind::RegisterRead: {
                auto found = headRegisters_.find(command.address);
                const uint32_t value = found == headRegisters_.end() ? 0 : found->second;
                // The answer carries the low 16 bits of the stored value: 0x12345678 is answered
                // as 0x5678.
                part = HeadValueAnswer(headFault_, static_cast<uint16_t>(value & 0xFFFF));
                break;
            }
            case HeadCommand::Kind::CameraId:
                part = HeadValueAnswer(headFault_, cameraId_);
                break;
            case HeadCommand::Kind::Firmware:
                part = HeadValueAnswer(headFault_, firmware_);
                break;
        }
        answer.insert(answer.end(), part.begin(), part.end());
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Link and events
// ---------------------------------------------------------------------------
void Camera::Post(std::function<void()> task) {
    {
        // Tasks run one at a time on the engine thread, in the order posted and without
        // engineMutex_. Posting therefore works while other locks are held, as DropLink and
        // RestoreLink do, without calling observers under those locks.
        std::lock_guard<std::mutex> lock(engineMutex_);
        tasks_.push_back(std::move(task));
    }
    engineWake_.notify_all();
}

std::vector<std::shared_ptr<Connection>> Camera::ConnectionList() const {
    // A copy, so that callers can call into the connections without holding connectionsMutex_; an
    // observer reacting to a notification by detaching would otherwise block on it. The shared
    // pointers keep each connection alive meanwhile.
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    return connections_;
}

void Camera::NotifyConnections(bool linkBack) {
    for (const auto& connection : ConnectionList()) {
        if (linkBack) {
            connection->NotifyLinkBack();
        } else {
            connection->NotifyLinkLost();
        }
    }
}

// A lost link ends the acquisition and the stream channel set-up, as the
// control channel's heartbeat expiring does on a device.
void Camera::DropLink() {
    // linkMutex_ is held until the notification is posted, so "lost" and "back" are queued in the
    // order the link really changed. streamMutex_ and engineMutex_ are taken inside it; taking
    // linkMutex_ while holding either would risk a deadlock.
    std::lock_guard<std::mutex> lock(linkMutex_);
    if (shutDown_ || !linkUp_) return;
    linkUp_ = false;
    {
        std::lock_guard<std::mutex> stream(streamMutex_);
        acquiring_ = false;
        destinationIp_.clear();
        destinationPort_ = 0;
    }
    sourceWake_.notify_all();
    Post([this] { NotifyConnections(false); });
}

void Camera::RestoreLink() {
    // Only the link returns. DropLink cleared the destination and the acquisition, so a client has
    // to set both again before frames flow; endpoints that were open have stayed open.
    std::lock_guard<std::mutex> lock(linkMutex_);
    if (shutDown_ || linkUp_) return;
    linkUp_ = true;
    sourceWake_.notify_all();
    Post([this] { NotifyConnections(true); });
}

// Both values are stored before the update is posted, so a listener told of the timestamp can
// already read the matching block ID. The task holds the node itself and does not need the camera.
void Camera::RaisePlcInterrupt(uint64_t blockId, uint64_t timestamp) {
    tree_->plcBlockId->StoreInteger(static_cast<int64_t>(blockId));
    tree_->plcTimestamp->StoreInteger(static_cast<int64_t>(timestamp));
    std::shared_ptr<ValueFeatureNode> node = tree_->plcTimestamp;
    Post([node] { node->RaiseUpdate(); });
}

// Each pass does one thing in a fixed order of priority: a queued task, the stop, a due link drop,
// a due link return, a due interrupt, and only then a wait. Every action runs with the lock
// released, and the pass then starts over because the state may have changed meanwhile.
void Camera::EngineLoop() {
    using Deadline = std::optional<Clock::time_point>;
    const milliseconds dropEvery(config_.linkDropEveryMs);
    const milliseconds downFor(config_.linkDownMs);
    const milliseconds interruptEvery(config_.plcInterruptEveryMs);
    Deadline nextDrop;
    Deadline nextBack;
    Deadline nextInterrupt;
    // An interval of 0 leaves its deadline empty, which switches that event off.
    if (config_.linkDropEveryMs > 0) nextDrop = Clock::now() + dropEvery;
    if (config_.plcInterruptEveryMs > 0) nextInterrupt = Clock::now() + interruptEvery;
    uint64_t interrupts = 0;

    std::unique_lock<std::mutex> lock(engineMutex_);
    for (;;) {
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            // Unlocked because a task calls observers and may itself call Post, which takes the
            // same mutex.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (engineStop_) return;
        const Clock::time_point now = Clock::now();
        if (nextDrop && now >= *nextDrop) {
            // Drop and return take turns, so only one of the two deadlines is set at a time. With
            // a drop every 1000 ms and 200 ms down, the link falls at 1000, returns at 1200 and
            // falls again at 2200: the interval counts from the return.
            nextDrop.reset();
            nextBack = now + downFor;
            lock.unlock();
            DropLink();
            lock.lock();
            continue;
        }
        if (nextBack && now >= *nextBack) {
            nextBack.reset();
            nextDrop = now + dropEvery;
            lock.unlock();
            RestoreLink();
            lock.lock();
            continue;
        }
        if (nextInterrupt && now >= *nextInterrupt) {
            *nextInterrupt += interruptEvery;
            // Adding the interval to the old deadline keeps an even beat despite small delays;
            // missed beats are skipped rather than made up. With 100 ms and a deadline of 1000,
            // handling it at 1030 gives 1100, but handling it at 1250 gives 1350.
            if (*nextInterrupt < now) *nextInterrupt = now + interruptEvery;
            lock.unlock();
            // While the link is down the beat passes without raising or counting, so the block IDs
            // go on without a gap afterwards.
            if (linkUp_) {
                const auto ticks =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - created_)
                        .count();
                RaisePlcInterrupt(++interrupts, static_cast<uint64_t>(ticks));
            }
            lock.lock();
            continue;
        }
        // Stays empty when no timed event is configured, and the thread then sleeps until a task
        // or the stop arrives. Only this thread changes the deadlines, so the wait condition need
        // not cover them.
        Deadline earliest;
        for (const Deadline& deadline : {nextDrop, nextBack, nextInterrupt}) {
            if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
        }
        auto woken = [this] { return engineStop_ || !tasks_.empty(); };
        if (earliest) {
            engineWake_.wait_until(lock, *earliest, woken);
        } else {
            engineWake_.wait(lock, woken);
        }
    }
}

// ---------------------------------------------------------------------------
// Connections
// ---------------------------------------------------------------------------
std::unique_ptr<DeviceTransport> Camera::Connect(PvAccessType access, PvResult& result) {
    if (shutDown_ || !linkUp_) {
        result = PvResult::NOT_FOUND;  // nothing answers
        return nullptr;
    }
    if (refuseConnection_) {
        result = PvResult::ACCESS_DENIED;
        return nullptr;
    }
    // The camera must be owned by a shared_ptr: without one, weak_from_this yields an empty
    // pointer and Reachable would return null from the start. The connection gets its features
    // before it joins the list, so notifications do not meet a half-built one.
    auto connection = std::make_shared<Connection>(weak_from_this(), access == PvAccessReadOnly);
    for (const auto& node : tree_->All()) {
        connection->Features().Add(MakeHostFeature(connection.get(), node));
    }
    for (const std::string& name : tree_->RemovedNames()) connection->Features().Remove(name);
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections_.push_back(connection);
    }
    result = PvResult::OK;
    return MakeDeviceTransport(connection);
}

// The last device leaving ends the acquisition and the stream channel.
void Camera::Detach(const std::shared_ptr<Connection>& connection) {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        auto found = std::find(connections_.begin(), connections_.end(), connection);
        // A second Detach of the same connection stops here and so cannot end an acquisition that
        // someone else has started since.
        if (found == connections_.end()) return;
        connections_.erase(found);
        last = connections_.empty();
    }
    // Done after connectionsMutex_ is released, so that streamMutex_ is not taken inside it.
    if (last) {
        StopAcquisition();
        ResetStreamDestination();
    }
}

uint32_t Camera::ConnectedDevices() const {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    return static_cast<uint32_t>(connections_.size());
}

PvResult Camera::NegotiatePacketSize() {
    if (!linkUp_) return PvResult::NOT_CONNECTED;
    if (failNegotiation_) return PvResult::NETWORK_ERROR;
    // Capped at 9000 and rounded down to a multiple of 4 by the integer division: 1499 becomes
    // 1496.
    const uint32_t size = std::min<uint32_t>(config_.maxPacketSize, 9000) / 4 * 4;
    tree_->packetSize->StoreInteger(size, true);
    return PvResult::OK;
}

uint32_t Camera::PacketSize() const {
    int64_t size = 0;
    tree_->packetSize->GetInteger(size);
    return static_cast<uint32_t>(size);
}

// ---------------------------------------------------------------------------
// Stream
// ---------------------------------------------------------------------------
PvResult Camera::SetStreamDestination(const std::string& ip, uint16_t port) {
    // No endpoint needs to exist yet. Destination and endpoint may come in either order, as the
    // source starts once an open endpoint has exactly this address and port.
    if (!linkUp_) return PvResult::NOT_CONNECTED;
    if (ip.empty() || port == 0) return PvResult::INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        destinationIp_ = ip;
        destinationPort_ = port;
    }
    sourceWake_.notify_all();
    return PvResult::OK;
}

PvResult Camera::ResetStreamDestination() {
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        destinationIp_.clear();
        destinationPort_ = 0;
    }
    sourceWake_.notify_all();
    return PvResult::OK;
}

std::pair<std::string, uint16_t> Camera::StreamDestination() const {
    std::lock_guard<std::mutex> lock(streamMutex_);
    return {destinationIp_, destinationPort_};
}

std::unique_ptr<StreamTransport> Camera::OpenStream(uint16_t localPort, const std::string& localIp,
                                                    FrameReceiver* receiver, PvResult& result) {
    ++streamOpenAttempts_;
    if (shutDown_) {
        result = PvResult::NOT_FOUND;
        return nullptr;
    }
    if (receiver == nullptr) {
        result = PvResult::INVALID_PARAMETER;
        return nullptr;
    }
    uint32_t failures = failStreamOpens_;
    // Claims one of the planned failures. A failed exchange reloads the count, so the loop ends
    // either with 0 left or with the value this call lowered; above 0 means this open must fail.
    // With a count of 2, two opens fail and the third goes on; two threads racing for a count of 1
    // cannot both claim it.
    while (failures > 0 && !failStreamOpens_.compare_exchange_weak(failures, failures - 1)) {
    }
    if (failures > 0) {
        result = PvResult::CANNOT_OPEN;
        return nullptr;
    }
    // Shared by the cameras of the process, so automatic ports differ between them until the
    // counter wraps. It wraps from 65535 to 0, which the loop below skips because 0 stands for "no
    // port".
    static std::atomic<uint16_t> nextPort{40000};
    const std::string ip = localIp.empty() ? "127.0.0.1" : localIp;
    std::shared_ptr<Endpoint> endpoint;
    {
        // The check and the insertion happen under one lock, so two opens cannot both get the same
        // port. The same port on another local address is allowed.
        std::lock_guard<std::mutex> lock(streamMutex_);
        auto inUse = [this, &ip](uint16_t port) {
            return std::any_of(endpoints_.begin(), endpoints_.end(), [&](const auto& open) {
                return open->Port() == port && open->Ip() == ip;
            });
        };
        uint16_t port = localPort;
        if (port == 0) {
            do {
                port = nextPort.fetch_add(1);
            } while (port == 0 || inUse(port));
        } else if (inUse(port)) {
            result = PvResult::CANNOT_OPEN;
            return nullptr;
        }
        endpoint = std::make_shared<Endpoint>(ip, port, receiver);
        endpoints_.push_back(endpoint);
    }
    sourceWake_.notify_all();
    result = PvResult::OK;
    return MakeStreamTransport(weak_from_this(), endpoint);
}

void Camera::CloseEndpoint(const std::shared_ptr<Endpoint>& endpoint) {
    {
        // Removed first, so the source cannot pick the endpoint again. If it already holds a copy,
        // Deliver finds it closed and returns. Close runs without streamMutex_ because it may wait
        // for a receiver that itself calls, say, StopAcquisition.
        std::lock_guard<std::mutex> lock(streamMutex_);
        endpoints_.erase(std::remove(endpoints_.begin(), endpoints_.end(), endpoint),
                         endpoints_.end());
    }
    endpoint->Close();
}

std::shared_ptr<Endpoint> Camera::DestinationEndpointLocked() const {
    if (destinationPort_ == 0) return nullptr;
    for (const auto& endpoint : endpoints_) {
        if (endpoint->Port() == destinationPort_ && endpoint->Ip() == destinationIp_) {
            return endpoint;
        }
    }
    return nullptr;
}

bool Camera::SourceShouldRunLocked() const {
    // Used both to start the source and to cut its pacing wait short. The caller holds
    // streamMutex_, which guards the acquisition flag, the endpoints and the destination.
    return acquiring_ && linkUp_ && DestinationEndpointLocked() != nullptr && !ImagesPlayedOut();
}

bool Camera::ImagesPlayedOut() const {
    // With three images and no looping, indices 0 to 2 are used and the source stops once
    // framesSent_ is 3. Dropped frames count too, and StartAcquisition does not reset the number.
    // Without images the test pattern goes on without end.
    return images_ && !config_.loop && framesSent_ >= images_->Count();
}

// The result points either into pixels or into the source's own buffer, when there are no images
// or none could be made for this index. SourceLoop tells the two apart by comparing the pointer
// with pixels.data().
uint8_t* Camera::MakeFrame(uint64_t index, uint32_t width, uint32_t height, PvPixelType type,
                           std::vector<uint8_t>& pixels, ImageSource& source) {
    if (images_) {
        int64_t offsetX = 0;
        int64_t offsetY = 0;
        if (offsetX_) offsetX_->GetInteger(offsetX);
        if (offsetY_) offsetY_->GetInteger(offsetY);
        FrameGeometry geometry;
        geometry.type = type;
        geometry.width = width;
        geometry.height = height;
        geometry.offsetX = static_cast<uint32_t>(offsetX);
        geometry.offsetY = static_cast<uint32_t>(offsetY);
        // A sensor size of 0 means the sensor is as large as the configured image.
        geometry.sensorWidth = config_.sensorWidth != 0 ? config_.sensorWidth : config_.width;
        geometry.sensorHeight = config_.sensorHeight != 0 ? config_.sensorHeight : config_.height;
        pixels.resize(FrameBytes(width, height, type));
        if (images_->Frame(index, geometry, pixels)) return pixels.data();
    }
    return source.Frame(width, height, type, index);
}

void Camera::StartAcquisition() {
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        acquiring_ = true;
        // Makes the first frame leave at once instead of waiting for a due time left over from an
        // earlier acquisition.
        restartPacing_ = true;
    }
    sourceWake_.notify_all();
}

void Camera::StopAcquisition() {
    {
        // Does not wait for a frame being made or delivered, so one more frame may still arrive
        // after this returns.
        std::lock_guard<std::mutex> lock(streamMutex_);
        acquiring_ = false;
    }
    sourceWake_.notify_all();
}

bool Camera::IsAcquiring() const {
    std::lock_guard<std::mutex> lock(streamMutex_);
    return acquiring_;
}

void Camera::SetFrameRate(double framesPerSecond) {
    // Stored before the source is woken, so that the next frame it paces uses the new rate.
    tree_->frameRate->StoreFloat(framesPerSecond);
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        restartPacing_ = true;
    }
    sourceWake_.notify_all();
}

void Camera::SetNextBlockId(uint16_t blockId) {
    std::lock_guard<std::mutex> lock(streamMutex_);
    // Block ID 0 is not used for frames, so it is taken as 1; SourceLoop likewise goes from 65535
    // to 1.
    nextBlockId_ = blockId == 0 ? 1 : blockId;
}

// Decides under streamMutex_ what to send and where, lets the lock go to make and deliver the
// frame, then takes it again to set the next due time. Settings are thus read afresh for each
// frame, and a slow receiver does not block the camera's other stream calls.
void Camera::SourceLoop() {
    ImageSource source;
    std::vector<uint8_t> pixels;  // a frame of the images
    Clock::time_point due = Clock::now();
    std::unique_lock<std::mutex> lock(streamMutex_);
    for (;;) {
        sourceWake_.wait(lock, [this] { return sourceStop_ || SourceShouldRunLocked(); });
        if (sourceStop_) return;
        if (restartPacing_) {
            restartPacing_ = false;
            due = Clock::now();
        }
        // Not null, since the wait has just checked it under this lock. The copy keeps the
        // endpoint alive even if it is closed while the frame is being made.
        std::shared_ptr<Endpoint> endpoint = DestinationEndpointLocked();
        const Clock::time_point started = Clock::now();
        const uint16_t blockId = nextBlockId_;
        nextBlockId_ = blockId == 65535 ? 1 : static_cast<uint16_t>(blockId + 1);
        lock.unlock();

        int64_t width = 0;
        int64_t height = 0;
        EnumEntry format;
        EnumEntry mode;
        double rate = 0.0;
        tree_->width->GetInteger(width);
        tree_->height->GetInteger(height);
        tree_->pixelFormat->GetEnum(format);
        tree_->acquisitionMode->GetEnum(mode);
        tree_->frameRate->GetFloat(rate);
        // Indices start at 0, so the tests below add 1: with dropEvery at 3, the frames with index
        // 2 and 5 are lost, the third and the sixth.
        const uint64_t index = framesSent_++;  // counted as sent when it leaves
        // A dropped frame is lost on the way as a whole: its block ID is
        // used, nothing arrives.
        const bool dropped = config_.dropEvery > 0 && (index + 1) % config_.dropEvery == 0;
        const auto type = static_cast<PvPixelType>(format.value);
        const uint32_t w = static_cast<uint32_t>(width);
        const uint32_t h = static_cast<uint32_t>(height);
        IncomingFrame frame;
        frame.blockId = blockId;
        frame.width = w;
        frame.height = h;
        frame.pixelType = type;
        frame.size = FrameBytes(w, h, type);
        uint8_t* data = nullptr;
        if (frame.size > 0 && !dropped) data = MakeFrame(index, w, h, type, pixels, source);
        frame.data = data;
        // Nanoseconds since the camera was created, the same time base as the interrupts raised by
        // EngineLoop.
        frame.timestamp = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - created_).count());
        // A packet size below 40 counts as 40, which leaves 4 bytes of payload and keeps the
        // division below from dividing by zero. At 1500 the payload is 1464, so a frame of 307200
        // bytes takes 210 data packets, rounded up, and 212 in all.
        const uint32_t payload =
            std::max<uint32_t>(PacketSize(), kPacketOverhead + 4) - kPacketOverhead;
        frame.packets = (frame.size + payload - 1) / payload + 2;  // with leader and trailer
        const uint32_t every = incompleteEvery_;
        if (every > 0 && (index + 1) % every == 0) {
            frame.missingPackets = 1;  // the last data packet never came
            // Limited to the frame size, so that a frame smaller than one payload loses all its
            // bytes and the fill does not start before the buffer.
            const uint32_t lost = std::min(payload, frame.size);
            if (data != nullptr && data == pixels.data()) {
                std::fill(pixels.end() - lost, pixels.end(), uint8_t{0});
            } else if (data != nullptr) {
                source.LoseTail(lost);
            }
        }
        if (!dropped) endpoint->Deliver(frame);

        lock.lock();
        // Counts a dropped frame as the single one too: the acquisition ends even though nothing
        // arrived.
        if (mode.name == "SingleFrame") acquiring_ = false;
        const Clock::time_point now = Clock::now();
        if (rate > 0.0) {
            // Slower than one frame an hour is taken as one an hour, so the
            // period always fits the clock's duration type.
            const double period = std::min(1.0 / rate, kSlowestFramePeriodSeconds);
            // Counted from the previous due time, not from now, so that the time spent on a frame
            // does not lower the average rate. At 10 frames per second a frame due at 0 that takes
            // 130 ms makes the next one due at 100, and it follows at once.
            due +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
            // At 100 frames per second, a delivery that takes 250 ms leaves the due time at 10;
            // without this line some two dozen frames would follow back to back. Lags of up to 100
            // ms are still made up.
            if (due < now - milliseconds(100)) due = now;  // fell behind: do not burst
        } else {
            due = started + kFastestFramePeriod;
        }
        // Also ends on a pacing restart; otherwise a new rate set after one frame an hour could
        // take an hour to show. The top of the loop then sorts out which condition ended the wait.
        sourceWake_.wait_until(lock, due, [this] {
            return sourceStop_ || restartPacing_ || !SourceShouldRunLocked();
        });
    }
}

}  // namespace zynsdk::virt
