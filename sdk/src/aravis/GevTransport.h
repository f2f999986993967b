// The network transport "gige": GigE Vision devices over UDP, on Aravis.
// Registered after the virtual IP engine, so it is asked only about
// addresses that no virtual camera has. It knows a MAC text when discovery
// (within the places ZYN_GEV_DISCOVERY names) finds a device with that MAC,
// and an IP text when the address lies in those places and a device answers
// there or is connected already. Streams are opened on the IP text of a
// device connected through this transport.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "aravis/GevDiscovery.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk::gev {

class GevSession;

class GevTransport final : public Transport {
  public:
    GevTransport();
    ~GevTransport() override;

    const char* Name() const override { return "gige"; }
    bool Knows(const std::string& address) override;
    std::unique_ptr<DeviceTransport> Connect(const std::string& address, PvAccessType access,
                                             PvResult& result) override;
    std::unique_ptr<StreamTransport> OpenStream(const std::string& deviceAddress,
                                                uint16_t localPort, uint16_t channel,
                                                const std::string& localIp, FrameReceiver* receiver,
                                                PvResult& result) override;

  private:
    // The device the address names, found by discovery (or taken from the
    // answer of a discovery made just before, for the Knows-then-Connect
    // sequence of a connection).
    std::optional<DiscoveredDevice> Find(const std::string& address,
                                         const DiscoverySettings& settings);
    std::shared_ptr<GevSession> SessionAt(uint32_t deviceAddress);

    std::mutex mutex_;
    std::vector<std::weak_ptr<GevSession>> sessions_;
    struct Recent {
        DiscoveredDevice device;
        std::chrono::steady_clock::time_point when;
    };
    std::vector<Recent> recent_;
};

}  // namespace zynsdk::gev
