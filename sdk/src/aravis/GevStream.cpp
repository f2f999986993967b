#include "aravis/GevStream.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "aravis/GevProtocol.h"
#include "aravis/GevSession.h"

namespace zynsdk::gev {

namespace {

// IP, UDP and GVSP headers of one stream packet.
constexpr uint32_t kPacketOverhead = 36;

uint32_t FrameBytes(uint32_t width, uint32_t height, uint32_t pixelType) {
    const uint64_t bits = static_cast<uint64_t>(width) * height * ((pixelType >> 16) & 0xFF);
    return static_cast<uint32_t>(std::min<uint64_t>((bits + 7) / 8, UINT32_MAX));
}

uint64_t Delta(uint64_t total, uint64_t& last) {
    const uint64_t delta = total >= last ? total - last : 0;
    last = total;
    return delta;
}

}  // namespace

// What Aravis's receiving thread works with in the stream callback. Owned by
// the endpoint, or by the thread that lets a lost device's stream go.
struct GevStream::Receiving {
    // Held while a frame is given back, and while the fields change.
    std::mutex mutex;
    FrameReceiver* receiver = nullptr;  // null once the endpoint closed
    ArvStream* stream = nullptr;        // set once the stream is made
    uint32_t packetSize = 0;
    // The geometry incomplete frames are described with until a whole one
    // arrives.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelType = 0;
    // Aravis's running totals when the last frame was given back.
    uint64_t lastMissing = 0;
    uint64_t lastResendRequests = 0;
    uint64_t lastUnderruns = 0;
    uint64_t pendingUnderruns = 0;  // packets of frames not yet counted whole

    static void OnStreamEvent(void* data, ArvStreamCallbackType type, ArvBuffer* buffer);
    void FrameStarts();
    void FrameDone(ArvBuffer* buffer);
    uint32_t PacketsPerFrameLocked() const;
    void ReportDroppedLocked();
};

void GevStream::Receiving::OnStreamEvent(void* data, ArvStreamCallbackType type,
                                         ArvBuffer* buffer) {
    auto* self = static_cast<Receiving*>(data);
    try {
        if (type == ARV_STREAM_CALLBACK_TYPE_START_BUFFER) {
            self->FrameStarts();
        } else if (type == ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE && buffer != nullptr) {
            self->FrameDone(buffer);
        }
    } catch (...) {
        // Nothing may unwind into Aravis's thread.
    }
}

// The wrappers of frames given back wait in Aravis's output queue; a new
// frame's start is after the last one's end on this thread, so none of them
// is still in Aravis's hands. The frames that found no buffer before this
// one are counted now.
void GevStream::Receiving::FrameStarts() {
    std::lock_guard<std::mutex> lock(mutex);
    if (receiver == nullptr || stream == nullptr) return;
    while (ArvBuffer* finished = arv_stream_try_pop_buffer(stream)) g_object_unref(finished);
    ReportDroppedLocked();
}

uint32_t GevStream::Receiving::PacketsPerFrameLocked() const {
    const uint32_t payloadPerPacket =
        packetSize > kPacketOverhead ? packetSize - kPacketOverhead : 0;
    const uint32_t bytes = FrameBytes(width, height, pixelType);
    if (payloadPerPacket == 0 || bytes == 0) return 1;
    return (bytes + payloadPerPacket - 1) / payloadPerPacket + 2;  // with leader and trailer
}

// Aravis counts an underrun for every packet that finds no buffer to go
// into: a frame without a buffer is as many underruns as it has packets.
void GevStream::Receiving::ReportDroppedLocked() {
    guint64 completed = 0;
    guint64 failures = 0;
    guint64 underruns = 0;
    arv_stream_get_statistics(stream, &completed, &failures, &underruns);
    pendingUnderruns += Delta(underruns, lastUnderruns);
    const uint32_t packets = PacketsPerFrameLocked();
    const uint64_t frames = pendingUnderruns / packets;
    pendingUnderruns %= packets;
    if (frames > 0)
        receiver->OnDropped(static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX)));
}

void GevStream::Receiving::FrameDone(ArvBuffer* buffer) {
    const ArvBufferStatus status = arv_buffer_get_status(buffer);
    if (status == ARV_BUFFER_STATUS_CLEARED || status == ARV_BUFFER_STATUS_ABORTED ||
        status == ARV_BUFFER_STATUS_FILLING || status == ARV_BUFFER_STATUS_UNKNOWN) {
        // Not a frame: the buffer stays lent until it is reclaimed.
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (receiver == nullptr || stream == nullptr) return;
    const uint64_t missing =
        Delta(arv_stream_get_info_uint64_by_name(stream, "n_missing_packets"), lastMissing);
    const uint64_t resends =
        Delta(arv_stream_get_info_uint64_by_name(stream, "n_resend_requests"), lastResendRequests);

    IncomingFrame frame;
    frame.blockId = static_cast<uint16_t>(arv_buffer_get_frame_id(buffer));
    frame.timestamp = arv_buffer_get_timestamp(buffer);
    frame.resends = static_cast<uint32_t>(std::min<uint64_t>(resends, UINT32_MAX));
    size_t received = 0;
    arv_buffer_get_data(buffer, &received);
    if (status == ARV_BUFFER_STATUS_SUCCESS) {
        if (arv_buffer_get_payload_type(buffer) == ARV_BUFFER_PAYLOAD_TYPE_IMAGE) {
            size_t size = 0;
            arv_buffer_get_image_data(buffer, &size);
            received = size;
            width = static_cast<uint32_t>(std::max(0, arv_buffer_get_image_width(buffer)));
            height = static_cast<uint32_t>(std::max(0, arv_buffer_get_image_height(buffer)));
            pixelType = arv_buffer_get_image_pixel_format(buffer);
        }
        // A whole frame of another payload type: its bytes as they are.
        frame.size = static_cast<uint32_t>(std::min<size_t>(received, UINT32_MAX));
    } else {
        // Incomplete or too large for its buffer: described with the last
        // known geometry; the bytes of missing packets are left as they were.
        const uint32_t expected = FrameBytes(width, height, pixelType);
        frame.size = expected != 0 ? expected
                                   : static_cast<uint32_t>(std::min<size_t>(received, UINT32_MAX));
        if (status == ARV_BUFFER_STATUS_SIZE_MISMATCH) {
            frame.tooLarge = true;
        } else {
            frame.missingPackets =
                static_cast<uint32_t>(std::clamp<uint64_t>(missing, 1, UINT32_MAX));
        }
    }
    frame.width = width;
    frame.height = height;
    frame.pixelType = pixelType;
    const uint32_t payloadPerPacket =
        packetSize > kPacketOverhead ? packetSize - kPacketOverhead : 0;
    if (payloadPerPacket > 0) {
        frame.packets = (frame.size + payloadPerPacket - 1) / payloadPerPacket + 2;
    }
    ReportDroppedLocked();
    receiver->OnFilled(arv_buffer_get_user_data(buffer), frame);
}

GevStream::GevStream(std::shared_ptr<GevSession> session, FrameReceiver* receiver)
    : session_(std::move(session)), receiving_(std::make_unique<Receiving>()) {
    receiving_->receiver = receiver;
}

std::unique_ptr<GevStream> GevStream::Open(std::shared_ptr<GevSession> session,
                                           FrameReceiver* receiver, PvResult& result) {
    auto endpoint = std::make_unique<GevStream>(session, receiver);
    Receiving& receiving = *endpoint->receiving_;
    uint32_t packetSize = 0;
    result = session->CreateArvStream(&Receiving::OnStreamEvent, &receiving, endpoint->stream_,
                                      packetSize);
    if (result.IsFailure()) return nullptr;
    endpoint->localIp_ = FormatIpv4(session->LocalAddress());
    endpoint->localPort_ = arv_gv_stream_get_port(ARV_GV_STREAM(endpoint->stream_.get()));

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelType = 0;
    session->Access([&](ArvDevice* device, ArvGc*) {
        GErrorHolder error;
        const gint64 w = arv_device_get_integer_feature_value(device, "Width", error.out());
        if (!error.failed() && w > 0) width = static_cast<uint32_t>(w);
        const gint64 h = arv_device_get_integer_feature_value(device, "Height", error.out());
        if (!error.failed() && h > 0) height = static_cast<uint32_t>(h);
        const gint64 format =
            arv_device_get_integer_feature_value(device, "PixelFormat", error.out());
        if (!error.failed()) pixelType = static_cast<uint32_t>(format);
        return PvResult(PvResult::OK);
    });
    std::lock_guard<std::mutex> lock(receiving.mutex);
    receiving.stream = endpoint->stream_.get();
    receiving.packetSize = packetSize;
    receiving.width = width;
    receiving.height = height;
    receiving.pixelType = pixelType;
    return endpoint;
}

GevStream::~GevStream() { Close(); }

std::string GevStream::LocalIp() const { return localIp_; }
uint16_t GevStream::LocalPort() const { return localPort_; }

bool GevStream::Lend(const LentBuffer& lent) {
    if (!stream_ || lent.data == nullptr || lent.capacity == 0) return false;
    // The wrapper does not own the memory, and carries the stream's token.
    ArvBuffer* buffer =
        arv_buffer_new_full(lent.capacity, lent.data, const_cast<void*>(lent.token), nullptr);
    if (buffer == nullptr) return false;
    arv_stream_push_buffer(stream_.get(), buffer);
    return true;
}

void GevStream::Reclaim() {
    std::lock_guard<std::mutex> lock(closeMutex_);
    if (closed_ || !stream_) return;
    // The receiving thread ends (a frame it was filling is abandoned), the
    // wrappers still queued are deleted, and an empty thread goes on.
    arv_stream_stop_thread(stream_.get(), TRUE);
    arv_stream_start_thread(stream_.get());
}

void GevStream::Close() {
    std::lock_guard<std::mutex> lock(closeMutex_);
    if (closed_) return;
    closed_ = true;
    if (!stream_) return;
    {
        // Waits for a frame being given back; none is given back after.
        std::lock_guard<std::mutex> receivingLock(receiving_->mutex);
        receiving_->receiver = nullptr;
    }
    // Freeing the stream ends Aravis's receiving thread itself (stopping it
    // here first made that second stop a GLib critical), and deletes the
    // lent buffers' wrappers.
    if (session_->IsLinkUp()) {
        // Frees the stream; Aravis tells the device to stop sending first.
        stream_.reset();
        return;
    }
    // The device is gone: Aravis's last words to it would take seconds of
    // time-outs, which the caller (a driver telling its host of the loss)
    // must not wait for. The lent buffers are taken back now (the thread
    // goes on empty), and the stream is let go on a thread of its own, with
    // the callback's state.
    arv_stream_stop_thread(stream_.get(), TRUE);
    arv_stream_start_thread(stream_.get());
    ArvStream* stream = stream_.release();
    Receiving* receiving = receiving_.release();
    auto letGo = [stream, receiving] {
        g_object_unref(stream);
        delete receiving;
    };
    try {
        std::thread(letGo).detach();
    } catch (const std::system_error&) {
        letGo();
    }
}

}  // namespace zynsdk::gev
