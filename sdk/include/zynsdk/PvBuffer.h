// Camera SDK: image buffers.
#pragma once

#include <cstdint>

#include "PvBase.h"

namespace zynsdk {
struct BufferAccess;
}  // namespace zynsdk

// One image buffer. It either owns its memory (Alloc) or wraps memory that
// belongs to someone else (Attach .. Detach). Width, height and pixel type
// describe the image; GetSize is the image's size in bytes.
class ZYNSDK_API PvBuffer {
  public:
    PvBuffer();
    ~PvBuffer();
    PvBuffer(const PvBuffer&) = delete;
    PvBuffer& operator=(const PvBuffer&) = delete;

    // Owns memory for one image of that size and type (size = w*h*bpp/8,
    // rounded up). Replaces earlier memory (an attached block is detached).
    PvResult Alloc(uint32_t width, uint32_t height, PvPixelType pixelType);
    // Owns a raw block of `size` bytes with no image format (pipelines).
    PvResult AllocRaw(uint32_t size);
    // Wraps caller memory; the caller keeps ownership. `size` 0 means the
    // image size. Null data gives INVALID_PARAMETER.
    PvResult Attach(void* data, uint32_t width, uint32_t height, PvPixelType pixelType,
                    uint32_t size = 0);
    // Gives back the attached memory (null when none); the buffer is empty.
    uint8_t* Detach();
    void Free();

    uint8_t* GetDataPointer() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    PvPixelType GetPixelType() const;
    uint32_t GetBitsPerPixel() const;
    uint32_t GetSize() const;           // bytes of image data held
    uint32_t GetAcquiredSize() const;   // alias of GetSize, kept for symmetry
    uint32_t GetRequiredSize() const;   // bytes the image format needs
    uint32_t GetAllocatedSize() const;  // capacity of the memory
    uint64_t GetID() const;             // running number of the frame in its stream
    uint16_t GetBlockID() const;        // GigE Vision block ID (16 bits)
    uint64_t GetTimestamp() const;      // device timestamp of the frame
    uint32_t GetMissingPacketCount() const;
    PvResult GetOperationResult() const;  // result of the acquisition into it
    bool IsAttached() const;

  private:
    friend struct zynsdk::BufferAccess;  // streams stamp the frame description
    struct Impl;
    Impl* impl_;
};
