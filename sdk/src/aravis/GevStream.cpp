#include "aravis/GevStream.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "aravis/GevProtocol.h"
#include "aravis/GevSession.h"

namespace zynsdk::gev {

namespace {

// Aravis buffers the frames land in before they are copied into the SDK
// stream's buffers.
constexpr uint32_t kPoolBuffers = 8;
// One wait of the pump thread, in microseconds; bounds how long Close waits.
constexpr guint64 kPopSliceUs = 100000;
// IP, UDP and GVSP headers of one stream packet.
constexpr uint32_t kPacketOverhead = 36;

uint32_t BufferCapacity(ArvBuffer* buffer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arv_buffer_get_user_data(buffer)));
}

uint32_t FrameBytes(uint32_t width, uint32_t height, uint32_t pixelType) {
    const uint64_t bits = static_cast<uint64_t>(width) * height * ((pixelType >> 16) & 0xFF);
    return static_cast<uint32_t>(std::min<uint64_t>((bits + 7) / 8, UINT32_MAX));
}

}  // namespace

GevStream::GevStream(std::shared_ptr<GevSession> session, FrameReceiver* receiver)
    : session_(std::move(session)), receiver_(receiver) {}

std::unique_ptr<GevStream> GevStream::Open(std::shared_ptr<GevSession> session,
                                           FrameReceiver* receiver, PvResult& result) {
    auto endpoint = std::make_unique<GevStream>(session, receiver);
    uint32_t payloadSize = 0;
    result = session->CreateArvStream(endpoint->stream_, payloadSize, endpoint->packetSize_);
    if (result.IsFailure()) return nullptr;
    endpoint->localIp_ = FormatIpv4(session->LocalAddress());
    endpoint->localPort_ = arv_gv_stream_get_port(ARV_GV_STREAM(endpoint->stream_.get()));

    // The geometry incomplete frames are described with until a whole one
    // arrives.
    session->Access([&](ArvDevice* device, ArvGc*) {
        GErrorHolder error;
        const gint64 width = arv_device_get_integer_feature_value(device, "Width", error.out());
        if (!error.failed() && width > 0) endpoint->width_ = static_cast<uint32_t>(width);
        const gint64 height = arv_device_get_integer_feature_value(device, "Height", error.out());
        if (!error.failed() && height > 0) endpoint->height_ = static_cast<uint32_t>(height);
        const gint64 format =
            arv_device_get_integer_feature_value(device, "PixelFormat", error.out());
        if (!error.failed()) endpoint->pixelType_ = static_cast<uint32_t>(format);
        return PvResult(PvResult::OK);
    });

    {
        std::lock_guard<std::mutex> lock(endpoint->buffersMutex_);
        endpoint->bufferSize_ = std::max<uint32_t>(payloadSize, 1);
        endpoint->PushNewBuffersLocked(kPoolBuffers);
    }
    session->AttachStream(endpoint.get());
    GevStream* self = endpoint.get();
    endpoint->pump_ = std::thread([self] { self->Pump(); });
    return endpoint;
}

GevStream::~GevStream() { Close(); }

std::string GevStream::LocalIp() const { return localIp_; }
uint16_t GevStream::LocalPort() const { return localPort_; }

void GevStream::Close() {
    std::lock_guard<std::mutex> lock(closeMutex_);
    if (closed_) return;
    closed_ = true;
    session_->DetachStream(this);
    stop_ = true;
    if (pump_.joinable()) pump_.join();
    if (!stream_) return;
    // Freeing the stream ends Aravis's receiving thread itself (stopping it
    // here first made that second stop a GLib critical). Nothing reads the
    // frames it still receives until then: the pump has ended.
    if (session_->IsLinkUp()) {
        // Frees the stream; Aravis tells the device to stop sending first.
        stream_.reset();
        return;
    }
    // The device is gone: Aravis's last words to it would take seconds of
    // time-outs, which the caller (a driver telling its host of the loss)
    // must not wait for. The stream is let go on a thread of its own.
    ArvStream* stream = stream_.release();
    try {
        std::thread([stream] { g_object_unref(stream); }).detach();
    } catch (const std::system_error&) {
        g_object_unref(stream);
    }
}

void GevStream::PushNewBuffersLocked(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        ArvBuffer* buffer = arv_buffer_new_full(
            bufferSize_, nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(bufferSize_)),
            nullptr);
        if (buffer == nullptr) return;
        arv_stream_push_buffer(stream_.get(), buffer);
    }
}

void GevStream::FitBuffers(uint32_t payloadSize) {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    if (!stream_ || payloadSize <= bufferSize_) return;
    // The pool is replaced as a whole: the receiving thread is stopped, the
    // queued buffers dropped, larger ones queued. A buffer the pump holds
    // right now is dropped when it comes back.
    arv_stream_stop_thread(stream_.get(), TRUE);
    bufferSize_ = payloadSize;
    PushNewBuffersLocked(kPoolBuffers);
    arv_stream_start_thread(stream_.get());
}

void GevStream::Recycle(ArvBuffer* buffer) {
    std::lock_guard<std::mutex> lock(buffersMutex_);
    if (BufferCapacity(buffer) < bufferSize_) {
        g_object_unref(buffer);
        return;
    }
    arv_stream_push_buffer(stream_.get(), buffer);
}

void GevStream::Pump() {
    while (!stop_) {
        ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream_.get(), kPopSliceUs);
        if (buffer == nullptr) continue;
        try {
            Deliver(buffer);
        } catch (...) {
            // A receiver's failure must not end the pump.
        }
        Recycle(buffer);
    }
}

void GevStream::Deliver(ArvBuffer* buffer) {
    const ArvBufferStatus status = arv_buffer_get_status(buffer);
    if (status == ARV_BUFFER_STATUS_CLEARED || status == ARV_BUFFER_STATUS_ABORTED ||
        status == ARV_BUFFER_STATUS_FILLING || status == ARV_BUFFER_STATUS_UNKNOWN) {
        return;
    }
    ArvStream* stream = stream_.get();
    const uint64_t missingTotal = arv_stream_get_info_uint64_by_name(stream, "n_missing_packets");
    const uint64_t resendTotal = arv_stream_get_info_uint64_by_name(stream, "n_resend_requests");
    const uint64_t missing = missingTotal >= lastMissing_ ? missingTotal - lastMissing_ : 0;
    const uint64_t resends =
        resendTotal >= lastResendRequests_ ? resendTotal - lastResendRequests_ : 0;
    lastMissing_ = missingTotal;
    lastResendRequests_ = resendTotal;

    IncomingFrame frame;
    frame.blockId = static_cast<uint16_t>(arv_buffer_get_frame_id(buffer));
    frame.timestamp = arv_buffer_get_timestamp(buffer);
    frame.resends = static_cast<uint32_t>(std::min<uint64_t>(resends, UINT32_MAX));
    const bool whole = status == ARV_BUFFER_STATUS_SUCCESS &&
                       arv_buffer_get_payload_type(buffer) == ARV_BUFFER_PAYLOAD_TYPE_IMAGE;
    if (whole) {
        size_t size = 0;
        frame.data = static_cast<const uint8_t*>(arv_buffer_get_image_data(buffer, &size));
        frame.size = static_cast<uint32_t>(size);
        width_ = static_cast<uint32_t>(std::max(0, arv_buffer_get_image_width(buffer)));
        height_ = static_cast<uint32_t>(std::max(0, arv_buffer_get_image_height(buffer)));
        pixelType_ = arv_buffer_get_image_pixel_format(buffer);
    } else if (status == ARV_BUFFER_STATUS_SUCCESS) {
        // A whole frame of another payload type: its bytes as they are.
        size_t size = 0;
        frame.data = static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &size));
        frame.size = static_cast<uint32_t>(size);
    } else {
        // Incomplete: the frame as far as it arrived, with the last known
        // geometry; the bytes of missing packets are left as they were.
        size_t received = 0;
        frame.data = static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &received));
        const uint32_t expected = FrameBytes(width_, height_, pixelType_);
        frame.size = std::min(expected != 0 ? expected : static_cast<uint32_t>(received),
                              BufferCapacity(buffer));
        frame.missingPackets = static_cast<uint32_t>(std::clamp<uint64_t>(missing, 1, UINT32_MAX));
    }
    frame.width = width_;
    frame.height = height_;
    frame.pixelType = pixelType_;
    const uint32_t payloadPerPacket =
        packetSize_ > kPacketOverhead ? packetSize_ - kPacketOverhead : 0;
    if (payloadPerPacket > 0) {
        frame.packets = (frame.size + payloadPerPacket - 1) / payloadPerPacket + 2;
    }
    if (frame.data == nullptr) frame.size = 0;
    receiver_->OnFrame(frame);
}

}  // namespace zynsdk::gev
