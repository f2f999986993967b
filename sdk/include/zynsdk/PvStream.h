// Camera SDK: the image stream of a device and its buffer pipeline.
#pragma once

#include <cstdint>

#include "PvBase.h"
#include "PvBuffer.h"
#include "PvGenICam.h"

namespace zynsdk {
class StreamTransport;
}

// The receiving end of a device's stream channel. Buffers queued with
// QueueBuffer are filled in order with arriving frames and handed back by
// RetrieveBuffer. All operations are thread-safe: a RetrieveBuffer blocked
// on one thread ends with ABORTED when another thread aborts or closes the
// stream. Destroying it while another thread uses it is a bug of the caller.
class ZYNSDK_API PvStreamBase {
  public:
    PvStreamBase();
    virtual ~PvStreamBase();  // closes
    PvStreamBase(const PvStreamBase&) = delete;
    PvStreamBase& operator=(const PvStreamBase&) = delete;

    // Opens the stream that receives from the device at deviceAddress (IP
    // text). localPort 0 and an empty localIpAddress let the system choose.
    // NOT_FOUND when no device answers at that address; STATE_ERROR when
    // already open.
    PvResult Open(const PvString& deviceAddress, uint16_t localPort = 0, uint16_t channel = 0,
                  const PvString& localIpAddress = PvString());
    PvResult Close();  // aborts queued buffers; harmless when closed
    bool IsOpen() const;
    PvString GetLocalIPAddress() const;
    uint16_t GetLocalPort() const;
    uint16_t GetChannel() const;

    // Stream features: "ImagesCount", "BadImages", "AcquisitionRateAverage",
    // "BandwidthAverage", "LostPacket", "ExpectedResend", "IgnoreMissingPackets",
    // "Reset" (command: clears the statistics) and more ("FramesDropped":
    // frames that found no queued buffer). Never null. An incomplete frame
    // always counts in "BadImages"; "IgnoreMissingPackets" (default false)
    // only decides its operation result: MISSING_PACKETS, or OK when true.
    PvGenParameterArray* GetParameters();

    // Queues an empty buffer to be filled. NOT_INITIALIZED when closed.
    PvResult QueueBuffer(PvBuffer* buffer);
    // Takes the oldest filled buffer, waiting at most timeoutMs. The
    // buffer's acquisition result goes to *operationResult (may be null):
    // OK, MISSING_PACKETS for an incomplete frame, BUFFER_TOO_SMALL, ABORTED
    // for a buffer given back by AbortQueuedBuffers. TIMEOUT when nothing
    // came; ABORTED when aborted or closed while waiting.
    PvResult RetrieveBuffer(PvBuffer** buffer, PvResult* operationResult, uint32_t timeoutMs);
    // Gives every queued, unfilled buffer back as filled with result ABORTED.
    PvResult AbortQueuedBuffers();
    // Drops frames that are arriving but not yet in a buffer.
    PvResult FlushPacketQueue();
    uint32_t GetQueuedBufferCount() const;

  protected:
    struct Impl;
    Impl* impl_;

  private:
    friend class PvPipeline;  // works on the stream's queues under its lock
};

class ZYNSDK_API PvStream : public PvStreamBase {
  public:
    PvStream();
    ~PvStream() override;
};

// Keeps a set of buffers queued in the stream and hands filled ones to the
// caller. Thread-safe. A buffer the caller holds (retrieved, not yet
// released) stays valid, with its data, until it is released, whatever Stop,
// SetBufferSize or SetBufferCount do meanwhile; such changes apply to it when
// it comes back.
class ZYNSDK_API PvPipeline {
  public:
    explicit PvPipeline(PvStreamBase* stream);
    ~PvPipeline();  // stops
    PvPipeline(const PvPipeline&) = delete;
    PvPipeline& operator=(const PvPipeline&) = delete;

    void SetBufferCount(uint32_t count);
    uint32_t GetBufferCount() const;
    void SetBufferSize(uint32_t size);
    uint32_t GetBufferSize() const;
    // Queues the buffers in the stream; NOT_INITIALIZED when the stream is
    // not open, STATE_ERROR when already started.
    PvResult Start();
    // Aborts waiting retrievals and takes the buffers out of the stream.
    PvResult Stop();
    bool IsStarted() const;
    // Waits at most timeoutMs for a filled buffer. TIMEOUT when none came,
    // ABORTED when stopped, NOT_INITIALIZED when not started.
    PvResult RetrieveNextBuffer(PvBuffer** buffer, uint32_t timeoutMs = 0xFFFFFFFFu,
                                PvResult* operationResult = nullptr);
    // Gives a retrieved buffer back; it is queued again while started.
    PvResult ReleaseBuffer(PvBuffer* buffer);

  private:
    struct Impl;
    Impl* impl_;
};
