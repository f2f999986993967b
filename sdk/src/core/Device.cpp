// The device: connection through a transport, the link features, link
// recovery decisions and the event sink dispatch thread.
//
// Link recovery. The transport reports raw link loss and return; the device
// turns them into sink notifications on its own dispatch thread, in order:
//   loss:   OnLinkDisconnected. With "LinkRecoveryEnabled" false the device
//           is disconnected at once (IsConnected false, the device's feature
//           tree empty, the transport released), so a later return of the
//           link raises nothing: the host reconnects by itself. The link's
//           own features stay until the host calls Disconnect.
//   return: OnLinkReconnected, then OnRestoreConfiguration when
//           "LinkRecoveryEnabled" is true, then OnRestoreAcquisition when
//           "StreamRecoveryEnabled" is true.
// A second loss report while the link is already down is dropped, and so are
// reports of an earlier connection.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/FeatureTree.h"
#include "core/SinkRegistry.h"
#include "zynsdk/PvDevice.h"
#include "zynsdk/testing/TestHooks.h"
#include "zynsdk/transport/Transport.h"

using zynsdk::DeviceTransport;
using zynsdk::ValueFeatureNode;

namespace {

// Retrieval time-outs in a row after which the device asks the transport
// whether the link is still up (with stream recovery on).
constexpr uint32_t kStreamTimeoutsBeforeLinkCheck = 3;

constexpr const char* kLinkFeatureNames[] = {"LinkRecoveryEnabled", "StreamRecoveryEnabled",
                                             "RestoreConfiguration", "HeartbeatTimeout"};

bool ReadFlag(const ValueFeatureNode& node) {
    bool value = false;
    node.GetBoolean(value);
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sink defaults
// ---------------------------------------------------------------------------
PvDeviceEventSink::~PvDeviceEventSink() = default;
void PvDeviceEventSink::OnRestoreAcquisition(PvDevice*) {}
void PvDeviceEventSink::OnRestoreConfiguration(PvDevice*) {}
void PvDeviceEventSink::OnLinkReconnectionFailed(PvDevice*) {}
void PvDeviceEventSink::OnLinkDisconnected(PvDevice*) {}
void PvDeviceEventSink::OnLinkReconnected(PvDevice*) {}
void PvDeviceEventSink::OnEvent(PvDevice*, uint16_t, uint16_t, uint64_t, uint64_t, const void*,
                                uint32_t) {}

// ---------------------------------------------------------------------------
// PvDevice
// ---------------------------------------------------------------------------
struct PvDevice::Impl final : zynsdk::LinkObserver {
    enum class LinkEvent { Lost, Back };
    struct QueuedEvent {
        LinkEvent kind;
        uint64_t generation;
    };

    explicit Impl(PvDevice* owner) : self(owner) {
        linkRecovery = ValueFeatureNode::Boolean("LinkRecoveryEnabled", false);
        streamRecovery = ValueFeatureNode::Boolean("StreamRecoveryEnabled", false);
        restoreConfiguration = ValueFeatureNode::Command("RestoreConfiguration");
        heartbeatTimeout = ValueFeatureNode::Integer("HeartbeatTimeout", 3000, 100, 600000);
        restoreConfiguration->SetWriteHook([this](ValueFeatureNode&) -> PvResult {
            std::lock_guard<std::mutex> lock(mutex);
            if (!transport || !connected) return PvResult::NOT_CONNECTED;
            return transport->RestoreConfiguration();
        });
        link.Add(linkRecovery);
        link.Add(streamRecovery);
        link.Add(restoreConfiguration);
        link.Add(heartbeatTimeout);
        link.Clear();
        zynsdk::FeatureTreeAccess::Mirror(features, nullptr);
    }

    ~Impl() override {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            stopping = true;
        }
        queueReady.notify_all();
        if (dispatcher.joinable()) dispatcher.join();
    }

    // --- LinkObserver: called on transport threads; only queues ---
    void OnLinkLost() override { Queue(LinkEvent::Lost); }
    void OnLinkBack() override { Queue(LinkEvent::Back); }

    void Queue(LinkEvent kind) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            queue.push_back(QueuedEvent{kind, queueGeneration});
        }
        queueReady.notify_all();
    }

    void StartDispatcher() {
        if (!dispatcher.joinable()) dispatcher = std::thread([this] { Dispatch(); });
    }

    void Dispatch() {
        std::unique_lock<std::mutex> lock(queueMutex);
        for (;;) {
            queueReady.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            QueuedEvent event = queue.front();
            queue.pop_front();
            lock.unlock();
            if (event.kind == LinkEvent::Lost) {
                HandleLost(event.generation);
            } else {
                HandleBack(event.generation);
            }
            lock.lock();
        }
    }

    template <class Notify>
    void NotifySinks(Notify notify) {
        sinks.Call([&](PvDeviceEventSink* sink) {
            try {
                notify(sink);
            } catch (...) {
                // A sink's exception must not end the dispatch thread.
            }
        });
    }

    void HandleLost(uint64_t eventGeneration) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (eventGeneration != generation || !connected || linkDown) return;
            linkDown = true;
            if (!ReadFlag(*linkRecovery)) TearDownLocked();
        }
        zynsdk::FeatureTreeAccess::ReleaseMirrored(features);
        NotifySinks([this](PvDeviceEventSink* sink) { sink->OnLinkDisconnected(self); });
    }

    void HandleBack(uint64_t eventGeneration) {
        bool restoreConfig = false;
        bool restoreStream = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (eventGeneration != generation || !connected || !linkDown) return;
            linkDown = false;
            restoreConfig = ReadFlag(*linkRecovery);
            restoreStream = ReadFlag(*streamRecovery);
        }
        NotifySinks([this](PvDeviceEventSink* sink) { sink->OnLinkReconnected(self); });
        if (restoreConfig) {
            NotifySinks([this](PvDeviceEventSink* sink) { sink->OnRestoreConfiguration(self); });
        }
        if (restoreStream) {
            NotifySinks([this](PvDeviceEventSink* sink) { sink->OnRestoreAcquisition(self); });
        }
    }

    // Ends the connection. Feature pointers handed out stay valid: they
    // belong to the device's own tree, whose features point into the
    // connection's tree only until ReleaseMirrored (called without the
    // device lock, as it waits for running notifications). A call running on
    // a feature meanwhile keeps the old transport alive until it returns.
    void TearDownLocked() {
        if (!transport) return;
        transport->SetLinkObserver(nullptr);
        transport->Disconnect();
        zynsdk::FeatureTreeAccess::Mirror(features, nullptr);
        transport.reset();
        connected = false;
        linkDown = false;
        ++generation;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            queueGeneration = generation;
        }
        std::lock_guard<std::mutex> lock(timeoutMutex);
        streamTimeouts.clear();
    }

    PvDevice* self;
    mutable std::mutex mutex;  // the connection fields below
    std::shared_ptr<DeviceTransport> transport;
    std::atomic<bool> connected{false};
    bool linkDown = false;
    uint64_t generation = 0;

    PvGenParameterArray features;  // mirrors the connection's tree
    PvGenParameterArray link;
    std::shared_ptr<ValueFeatureNode> linkRecovery;
    std::shared_ptr<ValueFeatureNode> streamRecovery;
    std::shared_ptr<ValueFeatureNode> restoreConfiguration;
    std::shared_ptr<ValueFeatureNode> heartbeatTimeout;

    mutable std::mutex timeoutMutex;
    std::map<uint32_t, uint32_t> streamTimeouts;

    zynsdk::SinkRegistry<PvDeviceEventSink> sinks;

    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<QueuedEvent> queue;
    uint64_t queueGeneration = 0;
    bool stopping = false;
    std::thread dispatcher;
};

PvDevice::PvDevice() : impl_(new Impl(this)) {}

PvDevice::~PvDevice() {
    Disconnect();
    delete impl_;
}

PvResult PvDevice::Connect(const PvString& address, PvAccessType access) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->connected) return PvResult::STATE_ERROR;
    if (address.GetLength() == 0) return PvResult::INVALID_PARAMETER;
    // Each transport answers NOT_FOUND itself for a device it cannot reach;
    // the first other answer is the result.
    std::unique_ptr<DeviceTransport> device;
    PvResult result = PvResult::NOT_FOUND;
    for (const auto& transport : zynsdk::RegisteredTransports()) {
        PvResult answer;
        device = transport->Connect(address.str(), access, answer);
        if (device) break;
        if (answer.IsFailure() && answer != PvResult::NOT_FOUND) {
            result = answer;
            break;
        }
    }
    if (!device) return result;
    impl_->transport = std::move(device);
    // The aliasing pointer keeps the transport alive while a feature of the
    // device's tree points into its tree.
    zynsdk::FeatureTreeAccess::Mirror(
        impl_->features,
        std::shared_ptr<PvGenParameterArray>(impl_->transport, &impl_->transport->Features()));
    impl_->connected = true;
    impl_->linkDown = !impl_->transport->IsLinkUp();
    for (const char* name : kLinkFeatureNames) impl_->link.Restore(name);
    impl_->StartDispatcher();
    impl_->transport->SetLinkObserver(impl_);
    return PvResult::OK;
}

PvResult PvDevice::Disconnect() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->TearDownLocked();
        // Only the host's own disconnect hides the link's features: a loss keeps
        // them, so a host that reacts to it finds them all.
        impl_->link.Clear();
    }
    zynsdk::FeatureTreeAccess::ReleaseMirrored(impl_->features);
    return PvResult::OK;
}

bool PvDevice::IsConnected() const { return impl_->connected; }

PvResult PvDevice::NegotiatePacketSize(uint32_t channel, uint32_t defaultSize) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->transport) return PvResult::NOT_CONNECTED;
    return impl_->transport->NegotiatePacketSize(channel, defaultSize);
}

PvResult PvDevice::SetStreamDestination(const PvString& ip, uint16_t port, uint32_t channel) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->transport) return PvResult::NOT_CONNECTED;
    if (ip.GetLength() == 0) return PvResult::INVALID_PARAMETER;
    return impl_->transport->SetStreamDestination(ip.str(), port, channel);
}

PvResult PvDevice::ResetStreamDestination(uint32_t channel) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->transport) return PvResult::NOT_CONNECTED;
    return impl_->transport->ResetStreamDestination(channel);
}

PvResult PvDevice::ResetStreamTimeoutCounter(uint32_t channel) {
    if (!impl_->connected) return PvResult::NOT_CONNECTED;
    std::lock_guard<std::mutex> lock(impl_->timeoutMutex);
    impl_->streamTimeouts[channel] = 0;
    return PvResult::OK;
}

PvResult PvDevice::ReportStreamTimeout(uint32_t channel) {
    uint32_t count = 0;
    {
        if (!impl_->connected) return PvResult::NOT_CONNECTED;
        std::lock_guard<std::mutex> lock(impl_->timeoutMutex);
        count = ++impl_->streamTimeouts[channel];
    }
    if (count >= kStreamTimeoutsBeforeLinkCheck && ReadFlag(*impl_->streamRecovery)) {
        bool linkLost = false;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            linkLost = impl_->transport && !impl_->linkDown && !impl_->transport->IsLinkUp();
        }
        // Dropped as a duplicate if the transport has reported the loss too.
        if (linkLost) impl_->OnLinkLost();
    }
    return PvResult::OK;
}

uint32_t PvDevice::GetStreamTimeoutCount(uint32_t channel) const {
    std::lock_guard<std::mutex> lock(impl_->timeoutMutex);
    auto found = impl_->streamTimeouts.find(channel);
    return found == impl_->streamTimeouts.end() ? 0 : found->second;
}

PvResult PvDevice::RegisterEventSink(PvDeviceEventSink* sink) { return impl_->sinks.Add(sink); }

PvResult PvDevice::UnregisterEventSink(PvDeviceEventSink* sink) {
    return impl_->sinks.Remove(sink);
}

PvGenParameterArray* PvDevice::GetGenParameters() { return &impl_->features; }

PvGenParameterArray* PvDevice::GetGenLink() { return &impl_->link; }

zynsdk::DeviceTransport* zynsdk::TestHooks::Transport(const PvDevice& device) {
    return device.Transport();
}

zynsdk::DeviceTransport* PvDevice::Transport() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->transport.get();
}
