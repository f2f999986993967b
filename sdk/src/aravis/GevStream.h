// A stream endpoint over an Aravis GigE Vision stream that receives into
// the SDK stream's own buffers: every buffer the stream lends becomes an
// Aravis buffer over the same memory, so Aravis copies each packet once,
// straight into the buffer the caller retrieves. Aravis's receiving thread
// gives each finished frame back from its stream callback, as it closes the
// frame; no thread of ours is in between. Incomplete frames are given back
// with their missing packet count (at least 1) and the geometry of the last
// whole frame; a frame larger than its buffer as too large.
//
// Ownership. A lent buffer's Aravis wrapper belongs to Aravis from the push
// on; the callback never keeps it, and the finished wrappers Aravis queues
// for output are dropped at the start of the next frame (or by Aravis when
// its thread stops or the stream goes). Reclaim stops Aravis's thread with
// its buffers deleted and starts it again empty: from then on nothing of
// Aravis holds a lent buffer's memory. The callback's state lives apart from
// the endpoint, so that an Aravis stream let go on a thread of its own (a
// device that is gone) may outlive the endpoint.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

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
    bool LendsBuffers() const override { return true; }
    bool Lend(const LentBuffer& buffer) override;
    void Reclaim() override;

    struct Receiving;
    GevStream(std::shared_ptr<GevSession> session, FrameReceiver* receiver);

  private:
    const std::shared_ptr<GevSession> session_;
    std::unique_ptr<Receiving> receiving_;  // the callback's; goes with the Aravis stream
    GObjectRef<ArvStream> stream_;
    std::string localIp_;
    uint16_t localPort_ = 0;

    std::mutex closeMutex_;  // Close and Reclaim
    bool closed_ = false;
};

}  // namespace zynsdk::gev
