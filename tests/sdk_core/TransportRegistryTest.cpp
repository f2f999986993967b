// The transport registry: the built-in virtual transport first, others after.
#include <gtest/gtest.h>
#include <zynsdk/transport/Transport.h>

#include "Helpers.h"

namespace {

// Stands in for a transport that claims one address but cannot provide a connection. It counts how
// often it is asked, so a test can tell which transports a lookup or a Connect reached.
class FakeTransport : public zynsdk::Transport {
  public:
    // The answer decides how Connect goes on: NOT_FOUND sends the device to the next transport,
    // while the default NOT_SUPPORTED ends the search with that result.
    explicit FakeTransport(std::string known, uint32_t answer = PvResult::NOT_SUPPORTED)
        : known_(std::move(known)), answer_(answer) {}
    const char* Name() const override { return "fake"; }
    // Compares the text exactly, so another spelling of the same address does not match. The
    // question is counted even when the answer is no.
    bool Knows(const std::string& address) override {
        ++knows;
        return address == known_;
    }
    // The address is ignored and the attempt counted whatever it was. The caller gets null, with
    // the reason in result.
    std::unique_ptr<zynsdk::DeviceTransport> Connect(const std::string&, PvAccessType,
                                                     PvResult& result) override {
        ++connects;
        result = answer_;
        return nullptr;
    }
    std::unique_ptr<zynsdk::StreamTransport> OpenStream(const std::string&, uint16_t, uint16_t,
                                                        const std::string&, zynsdk::FrameReceiver*,
                                                        PvResult& result) override {
        result = PvResult::NOT_SUPPORTED;
        return nullptr;
    }
    int connects = 0;
    int knows = 0;

  private:
    std::string known_;
    uint32_t answer_;
};

class TransportRegistryTest : public sdktest::VirtualCameraTest {};

TEST_F(TransportRegistryTest, VirtualCamerasAreFoundByMacAndIpThroughTheBuiltInTransport) {
    AddCamera();
    // The virtual transport accepts a MAC address with colons or dashes and in either letter case,
    // as well as the camera's IP address.
    for (const char* address : {"00:11:1c:00:00:01", "00-11-1C-00-00-01", "169.254.10.1"}) {
        auto transport = zynsdk::FindTransport(address);
        ASSERT_NE(transport, nullptr) << address;
        EXPECT_STREQ(transport->Name(), "virtual");
    }
    EXPECT_EQ(zynsdk::FindTransport("00:11:1c:00:00:02"), nullptr);
    EXPECT_EQ(zynsdk::FindTransport(""), nullptr);
}

TEST_F(TransportRegistryTest, RegisteredTransportsAreAskedAfterTheVirtualOne) {
    AddCamera();
    auto fake = std::make_shared<FakeTransport>("10.0.0.7");
    // Claims the virtual camera's own IP address. The lookup below must still return the virtual
    // transport, which shows that a later registration cannot take over a camera's address.
    auto shadow = std::make_shared<FakeTransport>("169.254.10.1");
    zynsdk::RegisterTransport(fake);
    zynsdk::RegisterTransport(shadow);
    EXPECT_EQ(zynsdk::FindTransport("10.0.0.7"), fake);
    EXPECT_STREQ(zynsdk::FindTransport("169.254.10.1")->Name(), "virtual");

    // The device goes through whichever transport knows the address.
    PvDevice device;
    // The virtual transport does not have this address, so the attempt moves on to the fake, whose
    // refusal becomes the result of Connect.
    EXPECT_EQ(device.Connect("10.0.0.7"), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(fake->connects, 1);
    EXPECT_FALSE(device.IsConnected());

    zynsdk::UnregisterTransport(fake);
    zynsdk::UnregisterTransport(shadow);
    // Once removed, the fake leaves no trace: the lookup finds nothing and Connect changes from
    // NOT_SUPPORTED to NOT_FOUND.
    EXPECT_EQ(zynsdk::FindTransport("10.0.0.7"), nullptr);
    EXPECT_EQ(device.Connect("10.0.0.7"), PvResult::NOT_FOUND);
}

TEST_F(TransportRegistryTest, DeviceAsksEachTransportToConnectOnceAndMovesOnPastNotFound) {
    // Both fakes claim the same address, and the one answering NOT_FOUND is registered first, so
    // Connect has to pass it to reach the other.
    auto absent = std::make_shared<FakeTransport>("10.0.0.7", PvResult::NOT_FOUND);
    auto present = std::make_shared<FakeTransport>("10.0.0.7");
    zynsdk::RegisterTransport(absent);
    zynsdk::RegisterTransport(present);
    PvDevice device;
    // The first answer other than NOT_FOUND is the device's; no transport
    // is asked whether it knows the address first (that would look twice).
    EXPECT_EQ(device.Connect("10.0.0.7"), PvResult::NOT_SUPPORTED);
    EXPECT_EQ(absent->connects, 1);
    EXPECT_EQ(present->connects, 1);
    EXPECT_EQ(absent->knows + present->knows, 0);

    zynsdk::UnregisterTransport(present);
    // With no other transport to move on to, NOT_FOUND becomes the final result. The count of 2 is
    // one attempt for each of the two Connect calls.
    EXPECT_EQ(device.Connect("10.0.0.7"), PvResult::NOT_FOUND);
    EXPECT_EQ(absent->connects, 2);
    zynsdk::UnregisterTransport(absent);
}

}  // namespace
