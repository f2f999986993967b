// The transport registry and the out-of-line members of the transport
// interfaces.
#include <algorithm>
#include <mutex>
#include <vector>

#include "virtual/Engine.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk {

SerialTransport::~SerialTransport() = default;
LinkObserver::~LinkObserver() = default;
DeviceTransport::~DeviceTransport() = default;
FrameReceiver::~FrameReceiver() = default;
void FrameReceiver::OnFilled(const void*, const IncomingFrame&) {}
void FrameReceiver::OnDropped(uint32_t) {}
StreamTransport::~StreamTransport() = default;
bool StreamTransport::Lend(const LentBuffer&) { return false; }
Transport::~Transport() = default;

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Transport>> transports;
};

// The registry, with the virtual IP engine registered first on first use.
Registry& TheRegistry() {
    static Registry registry;
    static std::once_flag builtIn;
    std::call_once(builtIn, [] {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.transports.insert(registry.transports.begin(), virt::BuiltInTransport());
    });
    return registry;
}

}  // namespace

void RegisterTransport(std::shared_ptr<Transport> transport) {
    if (!transport) return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (std::find(registry.transports.begin(), registry.transports.end(), transport) ==
        registry.transports.end()) {
        registry.transports.push_back(std::move(transport));
    }
}

void UnregisterTransport(const std::shared_ptr<Transport>& transport) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.transports.erase(
        std::remove(registry.transports.begin(), registry.transports.end(), transport),
        registry.transports.end());
}

std::vector<std::shared_ptr<Transport>> RegisteredTransports() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.transports;
}

std::shared_ptr<Transport> FindTransport(const std::string& address) {
    // Asked without the registry lock: a transport may look its devices up
    // at length, or register others.
    for (const auto& transport : RegisteredTransports()) {
        if (transport->Knows(address)) return transport;
    }
    return nullptr;
}

}  // namespace zynsdk
