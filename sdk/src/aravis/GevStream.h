// A stream endpoint over an Aravis GigE Vision stream. Aravis receives the
// packets on its own thread into a small pool of its buffers; the
// endpoint's pump thread takes each finished frame (waiting at most 100 ms
// at a time), hands it to the SDK stream as an IncomingFrame and gives the
// buffer back. Incomplete frames are handed on with their missing packet
// count (at least 1) and the geometry of the last whole frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "aravis/ArvSupport.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk::gev {

class GevSession;

class GevStream final : public StreamTransport {
  public:
    static std::unique_ptr<GevStream> Open(std::shared_ptr<GevSession> session,
                                           FrameReceiver* receiver, PvResult& result);
    ~GevStream() override;

    std::string LocalIp() const override;
    uint16_t LocalPort() const override;
    void Close() override;

    // Makes the buffer pool hold frames of at least payloadSize bytes (run
    // before acquisition starts, when the image size may have changed).
    void FitBuffers(uint32_t payloadSize);

    GevStream(std::shared_ptr<GevSession> session, FrameReceiver* receiver);

  private:
    void Pump();
    void Deliver(ArvBuffer* buffer);
    void Recycle(ArvBuffer* buffer);
    void PushNewBuffersLocked(uint32_t count);

    const std::shared_ptr<GevSession> session_;
    FrameReceiver* const receiver_;
    GObjectRef<ArvStream> stream_;
    std::string localIp_;
    uint16_t localPort_ = 0;
    uint32_t packetSize_ = 0;

    std::mutex buffersMutex_;  // bufferSize_ and the pool's make-up
    uint32_t bufferSize_ = 0;

    std::atomic<bool> stop_{false};
    std::mutex closeMutex_;
    bool closed_ = false;
    std::thread pump_;

    // Pump thread only.
    uint64_t lastMissing_ = 0;
    uint64_t lastResendRequests_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t pixelType_ = 0;
};

}  // namespace zynsdk::gev
