// Image buffers: owned memory (Alloc, AllocRaw) or wrapped caller memory
// (Attach .. Detach), with the description of the image and of the frame
// that filled it.
//
// A buffer is not locked: one thread at a time uses it. The stream and the
// pipeline hand buffers between threads under their own locks.
#include "zynsdk/PvBuffer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "imaging/PixelFormats.h"
#include "stream/BufferAccess.h"
#include "zynsdk/testing/TestHooks.h"

struct PvBuffer::Impl {
    std::vector<uint8_t> owned;  // memory of Alloc/AllocRaw
    uint8_t* data = nullptr;     // owned.data() or the attached block
    uint32_t capacity = 0;
    bool attached = false;

    uint32_t width = 0;
    uint32_t height = 0;
    PvPixelType pixelType = PvPixelTypes::Undefined;
    uint32_t size = 0;  // bytes of image data held, never above capacity

    uint64_t id = 0;
    uint16_t blockId = 0;
    uint64_t timestamp = 0;
    uint32_t missingPackets = 0;
    PvResult operationResult;

    void ClearDescription() {
        width = 0;
        height = 0;
        pixelType = PvPixelTypes::Undefined;
        size = 0;
        id = 0;
        blockId = 0;
        timestamp = 0;
        missingPackets = 0;
        operationResult = PvResult::OK;
    }

    void Release() {
        owned = std::vector<uint8_t>();
        data = nullptr;
        capacity = 0;
        attached = false;
        ClearDescription();
    }

    // Owns `bytes` bytes, zeroed. Owned memory of the same capacity is kept.
    PvResult Own(uint32_t bytes) {
        if (!attached && !owned.empty() && capacity == bytes) {
            std::fill(owned.begin(), owned.end(), uint8_t{0});
            ClearDescription();
            return PvResult::OK;
        }
        std::vector<uint8_t> memory;
        try {
            memory.resize(bytes);
        } catch (const std::bad_alloc&) {
            return PvResult::NOT_ENOUGH_MEMORY;
        }
        Release();
        owned = std::move(memory);
        data = owned.data();
        capacity = bytes;
        return PvResult::OK;
    }
};

namespace {

// Image size in bytes, or 0 when the description is empty, unknown or
// larger than a 32-bit size.
uint32_t RequiredBytes(uint32_t width, uint32_t height, PvPixelType type) {
    const uint64_t bytes = zynsdk::pixel::ImageBytes(width, height, type);
    if (bytes > std::numeric_limits<uint32_t>::max()) return 0;
    return static_cast<uint32_t>(bytes);
}

}  // namespace

PvBuffer::PvBuffer() : impl_(new Impl) {}
PvBuffer::~PvBuffer() { delete impl_; }

PvResult PvBuffer::Alloc(uint32_t width, uint32_t height, PvPixelType pixelType) {
    const uint32_t bytes = RequiredBytes(width, height, pixelType);
    if (bytes == 0) return PvResult::INVALID_PARAMETER;
    const PvResult result = impl_->Own(bytes);
    if (result.IsFailure()) return result;
    impl_->width = width;
    impl_->height = height;
    impl_->pixelType = pixelType;
    impl_->size = bytes;
    return PvResult::OK;
}

PvResult PvBuffer::AllocRaw(uint32_t size) {
    if (size == 0) return PvResult::INVALID_PARAMETER;
    return impl_->Own(size);
}

PvResult PvBuffer::Attach(void* data, uint32_t width, uint32_t height, PvPixelType pixelType,
                          uint32_t size) {
    if (data == nullptr) return PvResult::INVALID_PARAMETER;
    const uint32_t required = RequiredBytes(width, height, pixelType);
    const uint32_t capacity = size != 0 ? size : required;
    if (capacity == 0) return PvResult::INVALID_PARAMETER;
    impl_->Release();
    impl_->data = static_cast<uint8_t*>(data);
    impl_->capacity = capacity;
    impl_->attached = true;
    impl_->width = width;
    impl_->height = height;
    impl_->pixelType = pixelType;
    impl_->size = std::min(required, capacity);
    return PvResult::OK;
}

// Owned memory is not given away: Detach of an owning buffer returns null and
// leaves the buffer as it is.
uint8_t* PvBuffer::Detach() {
    if (!impl_->attached) return nullptr;
    uint8_t* data = impl_->data;
    impl_->Release();
    return data;
}

void PvBuffer::Free() { impl_->Release(); }

bool zynsdk::BufferAccess::ExchangeMemory(PvBuffer& buffer, std::vector<uint8_t>& memory) {
    PvBuffer::Impl& impl = *buffer.impl_;
    if (impl.attached || impl.owned.empty() || memory.size() != impl.capacity) return false;
    impl.owned.swap(memory);
    impl.data = impl.owned.data();
    return true;
}

uint8_t* PvBuffer::GetDataPointer() const { return impl_->data; }
uint32_t PvBuffer::GetWidth() const { return impl_->width; }
uint32_t PvBuffer::GetHeight() const { return impl_->height; }
PvPixelType PvBuffer::GetPixelType() const { return impl_->pixelType; }
uint32_t PvBuffer::GetBitsPerPixel() const { return PvGetPixelBitCount(impl_->pixelType); }
uint32_t PvBuffer::GetSize() const { return impl_->size; }
uint32_t PvBuffer::GetAcquiredSize() const { return impl_->size; }
uint32_t PvBuffer::GetRequiredSize() const {
    return RequiredBytes(impl_->width, impl_->height, impl_->pixelType);
}
uint32_t PvBuffer::GetAllocatedSize() const { return impl_->capacity; }
uint64_t PvBuffer::GetID() const { return impl_->id; }
uint16_t PvBuffer::GetBlockID() const { return impl_->blockId; }
uint64_t PvBuffer::GetTimestamp() const { return impl_->timestamp; }
uint32_t PvBuffer::GetMissingPacketCount() const { return impl_->missingPackets; }
PvResult PvBuffer::GetOperationResult() const { return impl_->operationResult; }
bool PvBuffer::IsAttached() const { return impl_->attached; }

void zynsdk::BufferAccess::SetImage(PvBuffer& buffer, uint32_t width, uint32_t height,
                                    PvPixelType pixelType, uint32_t size) {
    PvBuffer::Impl& impl = *buffer.impl_;
    impl.width = width;
    impl.height = height;
    impl.pixelType = pixelType;
    impl.size = std::min(size, impl.capacity);
}

void zynsdk::BufferAccess::SetFrameInfo(PvBuffer& buffer, uint64_t id, uint16_t blockId,
                                        uint64_t timestamp, uint32_t missingPackets,
                                        PvResult operationResult) {
    PvBuffer::Impl& impl = *buffer.impl_;
    impl.id = id;
    impl.blockId = blockId;
    impl.timestamp = timestamp;
    impl.missingPackets = missingPackets;
    impl.operationResult = operationResult;
}

// The tests stamp and exchange as the SDK's own code does.
void zynsdk::TestHooks::SetImage(PvBuffer& buffer, uint32_t width, uint32_t height,
                                 PvPixelType pixelType, uint32_t size) {
    BufferAccess::SetImage(buffer, width, height, pixelType, size);
}
void zynsdk::TestHooks::SetFrameInfo(PvBuffer& buffer, uint64_t id, uint16_t blockId,
                                     uint64_t timestamp, uint32_t missingPackets,
                                     PvResult operationResult) {
    BufferAccess::SetFrameInfo(buffer, id, blockId, timestamp, missingPackets, operationResult);
}
bool zynsdk::TestHooks::ExchangeMemory(PvBuffer& buffer, std::vector<uint8_t>& memory) {
    return BufferAccess::ExchangeMemory(buffer, memory);
}
