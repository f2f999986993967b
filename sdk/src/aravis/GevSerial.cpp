/*
 * Carries a serial byte stream over the register and memory accesses of a GevSession.
 * OpenSerialPort checks the link and the right to write, reads the transmit capacity, opens the
 * port on the device and hands out a GevSerialPort. Writes go out in blocks led by their length;
 * reads pull such blocks into received_, where bytes beyond one request wait for the next. The
 * public calls of a port take turns on its one mutex, and a port object that has been closed stays
 * closed.
 */
#include "aravis/GevSerial.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "aravis/GevProtocol.h"
#include "aravis/GevSession.h"
#include "core/ReceivedBytes.h"

namespace zynsdk::gev {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(1);

class GevSerialPort final : public SerialTransport {
  public:
    GevSerialPort(std::shared_ptr<GevSession> session, uint32_t base, uint32_t capacity)
        : session_(std::move(session)), base_(base), capacity_(capacity) {}
    ~GevSerialPort() override { Close(); }

    PvResult Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return PvResult::NOT_INITIALIZED;
        // Cleared before the register write, so the port counts as closed even when the device
        // cannot be told.
        open_ = false;
        received_.clear();
        return session_->WriteRegister(base_ + kSerialControl, 0);
    }

    // Cuts the data into blocks of at most capacity_ bytes, one memory write each: with a capacity
    // of 508, 1000 bytes go out as 508 and 492. After a failure bytesWritten still counts the
    // blocks that went out before it.
    PvResult Write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten) override {
        bytesWritten = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return PvResult::NOT_INITIALIZED;
        if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
        std::vector<uint8_t> block;
        while (bytesWritten < size) {
            const uint32_t count = std::min(capacity_, size - bytesWritten);
            // The count, the data and zero padding up to a multiple of 4: 5 bytes of data make a
            // block of 4 + 8 = 12.
            block.assign(4 + ((count + 3) & ~3u), 0);
            Store32(block.data(), count);
            std::copy_n(buffer + bytesWritten, count, block.begin() + 4);
            PvResult result = session_->WriteMemory(base_ + kSerialTx, block.data(),
                                                    static_cast<uint32_t>(block.size()));
            if (result.IsFailure()) return result;
            bytesWritten += count;
        }
        return PvResult::OK;
    }

    bool IsOpen() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

    // Polls until bufferSize bytes are buffered or the time is up; when too few are buffered, even
    // a time-out of 0 asks the device once. The mutex stays held for the whole wait, so a Close or
    // Write from another thread waits as well.
    PvResult Read(uint8_t* buffer, uint32_t bufferSize, uint32_t& bytesRead,
                  uint32_t timeoutMs) override {
        bytesRead = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return PvResult::NOT_INITIALIZED;
        if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (received_.size() >= bufferSize) break;
            PvResult result = Fetch(bufferSize - static_cast<uint32_t>(received_.size()));
            if (result.IsFailure()) return result;
            if (received_.size() >= bufferSize) break;
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(kPollInterval);
        }
        return TakeReceived(received_, buffer, bufferSize, bytesRead);
    }

    PvResult RxBytesReady(uint32_t& bytes) override {
        bytes = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return PvResult::NOT_INITIALIZED;
        uint32_t waiting = 0;
        PvResult result = session_->ReadRegister(base_ + kSerialRxCount, waiting);
        if (result.IsFailure()) return result;
        // Bytes already fetched have left the device's count, so both sides are added.
        bytes = static_cast<uint32_t>(received_.size()) + waiting;
        return PvResult::OK;
    }

    PvResult FlushRx() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return PvResult::NOT_INITIALIZED;
        received_.clear();
        return session_->WriteRegister(base_ + kSerialRxFlush, 1);
    }

  private:
    // Takes up to `wanted` waiting bytes from the device (one READMEM).
    PvResult Fetch(uint32_t wanted) {
        // Room for the count and the wanted bytes, rounded up to 4: wanted = 5 reads 12 bytes,
        // which can bring 8, and the 3 extra stay in received_.
        const uint32_t length =
            std::clamp<uint32_t>((4 + wanted + 3) & ~3u, 8, kLargestAravisAccess);
        uint8_t block[kLargestAravisAccess];
        PvResult result = session_->ReadMemory(base_ + kSerialRx, block, length);
        if (result.IsFailure()) return result;
        const uint32_t count = Load32(block);
        if (count > length - 4) return PvResult::INVALID_DATA_FORMAT;  // a broken answer
        received_.insert(received_.end(), block + 4, block + 4 + count);
        return PvResult::OK;
    }

    const std::shared_ptr<GevSession> session_;
    const uint32_t base_;
    const uint32_t capacity_;
    mutable std::mutex mutex_;
    bool open_ = true;
    std::deque<uint8_t> received_;
};

}  // namespace

PvResult OpenSerialPort(const std::shared_ptr<GevSession>& session, PvIPEngineSerial port,
                        std::unique_ptr<SerialTransport>& out) {
    if (port != PvIPEngineSerial0 && port != PvIPEngineSerial1) return PvResult::INVALID_PARAMETER;
    if (!session->IsLinkUp()) return PvResult::NOT_CONNECTED;
    if (!session->MayWrite()) return PvResult::ACCESS_DENIED;
    const uint32_t base = kSerialBase + kSerialStride * port;
    uint32_t capacity = 0;
    // Read before the port is opened, so that a device without the serial block is recognised
    // before anything is written to it.
    PvResult result = session->ReadRegister(base + kSerialTxCapacity, capacity);
    // A device without the block answers with an address error.
    if (result.IsFailure())
        return result == PvResult::INVALID_PARAMETER ? PvResult(PvResult::NOT_SUPPORTED) : result;
    result = session->WriteRegister(base + kSerialControl, kSerialControlOpen);
    if (result.IsFailure()) return result;
    // At least 1, or Write would make no progress when the device reports 0; at most what fits
    // into one access beside the count.
    capacity = std::clamp<uint32_t>(capacity, 1, kLargestAravisAccess - 4);
    out = std::make_unique<GevSerialPort>(session, base, capacity);
    return PvResult::OK;
}

}  // namespace zynsdk::gev
