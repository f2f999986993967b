// A transport for stream tests: it knows one address, opens stream endpoints
// that keep the stream's frame receiver, and lets the test push frames into
// the open endpoint as a transport thread would.
#pragma once

#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/transport/Transport.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sdkstream_test {

// Stands in for a network transport, so that a test decides when a frame arrives and with what
// content. Opening a PvStream on the known address leads to OpenStream, which stores the stream's
// receiver; Push then calls that receiver on the test's own thread until the endpoint's Close
// clears it. One mutex guards the receiver and the forced open error. StreamFixture registers the
// transport before a test and, afterwards, closes the stream before unregistering it.
class FakeTransport : public zynsdk::Transport, public std::enable_shared_from_this<FakeTransport> {
  public:
    explicit FakeTransport(std::string address) : address_(std::move(address)) {}

    const char* Name() const override { return "fake"; }
    bool Knows(const std::string& address) override { return address == address_; }
    std::unique_ptr<zynsdk::DeviceTransport> Connect(const std::string&, PvAccessType,
                                                     PvResult& result) override {
        // Only streams are offered here; a device connection is refused.
        result = PvResult::NOT_SUPPORTED;
        return nullptr;
    }

    std::unique_ptr<zynsdk::StreamTransport> OpenStream(const std::string&, uint16_t localPort,
                                                        uint16_t, const std::string& localIp,
                                                        zynsdk::FrameReceiver* receiver,
                                                        PvResult& result) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A forced error leaves before the receiver is stored, so Push keeps returning false if
        // nothing was open.
        if (failOpen_ != 0) {
            result = failOpen_;
            return nullptr;
        }
        receiver_ = receiver;
        ++opens_;
        result = PvResult::OK;
        // shared_from_this needs a transport already owned by a shared_ptr, as the fixture's
        // make_shared provides.
        auto endpoint = std::make_unique<Endpoint>(shared_from_this());
        endpoint->ip = localIp.empty() ? "127.0.0.1" : localIp;
        // Port 0 is reported as 50000; another requested port is reported unchanged.
        endpoint->port = localPort == 0 ? 50000 : localPort;
        return endpoint;
    }

    // Delivers one frame to the open stream; false when none is open.
    bool Push(const zynsdk::IncomingFrame& frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (receiver_ == nullptr) return false;
        // Runs under the mutex, so Close cannot return in the middle of a delivery. The receiver
        // must not call back into this transport, since the mutex is not recursive.
        receiver_->OnFrame(frame);
        return true;
    }

    // The code applies to every later open until it is set to 0 again.
    void FailOpen(uint32_t code) {
        std::lock_guard<std::mutex> lock(mutex_);
        failOpen_ = code;
    }
    bool HasReceiver() {
        std::lock_guard<std::mutex> lock(mutex_);
        return receiver_ != nullptr;
    }

  private:
    struct Endpoint : zynsdk::StreamTransport {
        explicit Endpoint(std::shared_ptr<FakeTransport> owner) : owner(std::move(owner)) {}
        std::string LocalIp() const override { return ip; }
        uint16_t LocalPort() const override { return port; }
        // Waits for a running Push, as a real transport waits for its
        // receiving thread.
        void Close() override {
            std::lock_guard<std::mutex> lock(owner->mutex_);
            owner->receiver_ = nullptr;
        }
        // Keeps the transport, and with it the mutex that Close locks, alive as long as the
        // endpoint.
        std::shared_ptr<FakeTransport> owner;
        std::string ip;
        uint16_t port = 0;
    };

    std::string address_;
    std::mutex mutex_;
    zynsdk::FrameReceiver* receiver_ = nullptr;
    uint32_t failOpen_ = 0;
    int opens_ = 0;
};

// A frame of `size` bytes, every byte `fill`.
struct TestFrame {
    std::vector<uint8_t> bytes;
    // Its data pointer refers to bytes above, so it is usable only while this object lives and
    // would still point at the source in a copy.
    zynsdk::IncomingFrame frame;

    TestFrame(uint16_t blockId, uint32_t size, uint8_t fill, uint32_t missingPackets = 0)
        : bytes(size, fill) {
        frame.blockId = blockId;
        // The frame is a single Mono8 row: size 16 gives 16 x 1 pixels.
        frame.width = size;
        frame.height = 1;
        frame.pixelType = PvPixelTypes::Mono8;
        frame.data = bytes.data();
        frame.size = size;
        // Distinct per block ID: block 3 gets 1003.
        frame.timestamp = 1000u + blockId;
        frame.missingPackets = missingPackets;
    }
};

// Registers a fake transport for a test and opens a stream through it.
class StreamFixture : public ::testing::Test {
  protected:
    static constexpr const char* kAddress = "fake-stream:1";

    void SetUp() override {
        transport_ = std::make_shared<FakeTransport>(kAddress);
        zynsdk::RegisterTransport(transport_);
    }
    void TearDown() override {
        stream_.Close();
        zynsdk::UnregisterTransport(transport_);
    }

    // A failed assertion leaves only this helper, not the test that called it.
    void Open() { ASSERT_TRUE(stream_.Open(kAddress).IsOK()); }

    bool Push(uint16_t blockId, uint32_t size, uint8_t fill, uint32_t missing = 0) {
        // The pixels vanish when this returns, so the receiver has to be done with them inside
        // OnFrame.
        TestFrame f(blockId, size, fill, missing);
        return transport_->Push(f.frame);
    }

    int64_t Statistic(const char* name) {
        // Stays -1 when the feature is missing, which a count would not be.
        int64_t value = -1;
        PvGenInteger* feature = stream_.GetParameters()->GetInteger(name);
        EXPECT_NE(feature, nullptr) << name;
        if (feature != nullptr) {
            EXPECT_TRUE(feature->GetValue(value).IsOK()) << name;
        }
        return value;
    }

    std::shared_ptr<FakeTransport> transport_;
    PvStream stream_;
};

}  // namespace sdkstream_test
