/*
 * Turns a device address, given as MAC or IPv4 text, into a discovered device, opens a control
 * session on it and hands that session out behind the DeviceTransport interface. Knows and Connect
 * both go through Find, which looks at answers up to two seconds old before it runs a new
 * discovery. Connect records the opened session as a weak pointer, and OpenStream later looks it
 * up by the device's IP, so the control connection has to exist before a stream can be opened. One
 * mutex guards the session list and the recent answers, and it is released while discovery or
 * session opening runs.
 */
#include "aravis/GevTransport.h"

#include <algorithm>

#include "aravis/GevSerial.h"
#include "aravis/GevSession.h"
#include "aravis/GevStream.h"

namespace zynsdk::gev {

namespace {

// How long a discovery answer stands in for a new discovery.
constexpr auto kRecentAnswer = std::chrono::seconds(2);

// Forwards the device interface to a session it shares with the serial ports and streams opened on
// it. Because those may still hold the session, the destructor closes it explicitly instead of
// relying on the last reference going away. Disconnect closes it too, so Close is called twice
// when a host disconnects and then destroys the object.
class GevDeviceTransport final : public DeviceTransport {
  public:
    explicit GevDeviceTransport(std::shared_ptr<GevSession> session)
        : session_(std::move(session)) {}
    ~GevDeviceTransport() override { session_->Close(); }

    PvGenParameterArray& Features() override { return session_->Features(); }
    bool IsLinkUp() const override { return session_->IsLinkUp(); }
    PvResult NegotiatePacketSize(uint32_t channel, uint32_t defaultSize) override {
        return session_->NegotiatePacketSize(channel, defaultSize);
    }
    PvResult SetStreamDestination(const std::string& ip, uint16_t port, uint32_t channel) override {
        return session_->SetStreamDestination(ip, port, channel);
    }
    PvResult ResetStreamDestination(uint32_t channel) override {
        return session_->ResetStreamDestination(channel);
    }
    PvResult OpenSerial(PvIPEngineSerial port, std::unique_ptr<SerialTransport>& out) override {
        return OpenSerialPort(session_, port, out);
    }
    PvResult RestoreConfiguration() override { return session_->RestoreConfiguration(); }
    void SetLinkObserver(LinkObserver* observer) override { session_->SetLinkObserver(observer); }
    void Disconnect() override { session_->Close(); }

  private:
    const std::shared_ptr<GevSession> session_;
};

}  // namespace

GevTransport::GevTransport() = default;
GevTransport::~GevTransport() = default;

// Takes mutex_ itself, and the mutex is not recursive, so callers must not hold it.
std::shared_ptr<GevSession> GevTransport::SessionAt(uint32_t deviceAddress) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Expired and closed sessions leave the list here and nowhere else, so it is tidied at each
    // lookup rather than when a session ends.
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [](const auto& weak) {
                                       auto session = weak.lock();
                                       return !session || session->IsClosed();
                                   }),
                    sessions_.end());
    for (const auto& weak : sessions_) {
        std::shared_ptr<GevSession> session = weak.lock();
        // The closed state is tested again because a session is closed without this mutex,
        // possibly between the clean-up and this loop.
        if (session && !session->IsClosed() && session->DeviceAddress() == deviceAddress) {
            return session;
        }
    }
    return nullptr;
}

std::optional<DiscoveredDevice> GevTransport::Find(const std::string& address,
                                                   const DiscoverySettings& settings) {
    const std::optional<uint64_t> mac = ParseMac(address);
    // The text is tried as a MAC first and as an IP only when that fails, so past the next check
    // exactly one of the two is set.
    const std::optional<uint32_t> ip = mac ? std::nullopt : ParseIpv4(address);
    if (!mac && !ip) return std::nullopt;
    // An IP outside the configured places is refused before the kept answers or the network are
    // consulted. A MAC has no such test here; the settings passed to Discover bound it.
    if (ip && !InScope(*ip, settings, ListInterfaceAddresses())) return std::nullopt;
    auto matches = [&](const DiscoveredDevice& device) {
        return mac ? device.description.mac == *mac : device.address == *ip;
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // Old answers go first, so the loop below sees fresh ones only: an entry exactly 2 s old
        // still counts, one of 2.1 s is removed.
        recent_.erase(
            std::remove_if(recent_.begin(), recent_.end(),
                           [&](const Recent& entry) { return now - entry.when > kRecentAnswer; }),
            recent_.end());
        for (const Recent& entry : recent_) {
            if (matches(entry.device)) return entry.device;
        }
    }
    // Discovery runs without the lock: it waits for answers. An address in
    // scope is also asked directly.
    DiscoverySettings asked = settings;
    if (ip) {
        DiscoveryScope direct;
        direct.kind = DiscoveryScope::Kind::Address;
        direct.address = *ip;
        // The scope is added to a copy, so the caller's settings keep their own list.
        asked.scopes.push_back(direct);
    }
    std::vector<DiscoveredDevice> found = Discover(asked, mac, ip);
    std::optional<DiscoveredDevice> match;
    // The lock is taken anew, and another thread may have stored answers meanwhile, so recent_ can
    // hold the same device twice. That is harmless to the lookup, which takes the first match.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (DiscoveredDevice& device : found) {
        // The match must be copied before the next line moves the device away. Devices that do not
        // match are kept as well, so a following Find for another address can use them.
        if (matches(device) && !match) match = device;
        recent_.push_back(Recent{std::move(device), now});
    }
    return match;
}

bool GevTransport::Knows(const std::string& address) {
    if (const std::optional<uint32_t> ip = ParseIpv4(address)) {
        // A connected device is known without any discovery, and without the scope test that Find
        // makes.
        if (SessionAt(*ip)) return true;
    }
    const DiscoverySettings settings = DiscoverySettingsFromEnvironment();
    {
        // A fresh answer is wanted: forget earlier ones for this address.
        std::lock_guard<std::mutex> lock(mutex_);
        // This drops the answers for all addresses, so Find has to run a discovery unless another
        // thread stores an answer in between. What it finds then serves a Connect that follows
        // within two seconds.
        recent_.clear();
    }
    return Find(address, settings).has_value();
}

std::unique_ptr<DeviceTransport> GevTransport::Connect(const std::string& address,
                                                       PvAccessType access, PvResult& result) {
    const DiscoverySettings settings = DiscoverySettingsFromEnvironment();
    std::optional<DiscoveredDevice> device = Find(address, settings);
    if (!device) {
        result = PvResult::NOT_FOUND;
        return nullptr;
    }
    std::shared_ptr<GevSession> session = GevSession::Open(*device, settings, access, result);
    // The result is left as GevSession::Open set it, so the caller gets that reason.
    if (!session) return nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list holds a weak pointer, so it does not keep a session alive after its users have
        // let go.
        sessions_.push_back(session);
        // Answers from before the connection are dropped, so the next Find asks the network again.
        recent_.clear();
    }
    result = PvResult::OK;
    return std::make_unique<GevDeviceTransport>(std::move(session));
}

std::unique_ptr<StreamTransport> GevTransport::OpenStream(const std::string& deviceAddress,
                                                          uint16_t localPort, uint16_t channel,
                                                          const std::string& localIp,
                                                          FrameReceiver* receiver,
                                                          PvResult& result) {
    const std::optional<uint32_t> ip = ParseIpv4(deviceAddress);
    // A MAC text does not parse as an IP and so ends in NOT_FOUND, even when that device is
    // connected.
    std::shared_ptr<GevSession> session = ip ? SessionAt(*ip) : nullptr;
    if (!session) {
        result = PvResult::NOT_FOUND;
        return nullptr;
    }
    if (channel != 0) {
        result = PvResult::INVALID_PARAMETER;
        return nullptr;
    }
    // Aravis binds the stream socket itself, on the address facing the
    // device and a port of the system's choice.
    if (localPort != 0 ||
        (!localIp.empty() &&
         ParseIpv4(localIp) != std::optional<uint32_t>(session->LocalAddress()))) {
        // Port 0 with an empty local IP passes, as does port 0 with the session's own local
        // address. Port 5000 is refused, and so is a local IP that does not parse, since an empty
        // optional differs from one with a value.
        result = PvResult::NOT_SUPPORTED;
        return nullptr;
    }
    if (receiver == nullptr) {
        // The receiver is checked last, so a call with both a fixed port and a null receiver
        // reports NOT_SUPPORTED.
        result = PvResult::INVALID_PARAMETER;
        return nullptr;
    }
    return GevStream::Open(std::move(session), receiver, result);
}

namespace {

// Registered when the SDK is loaded, after the built-in virtual transport
// (the registry puts that one first).
[[maybe_unused]] const bool kRegistered = [] {
    RegisterTransport(std::make_shared<GevTransport>());
    return true;
}();

}  // namespace

}  // namespace zynsdk::gev
