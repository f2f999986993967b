// The frames of a virtual camera's image source: the test pattern of
// TestPattern.h, rendered in full once per size and type and then, frame by
// frame, redrawn only where it moves: the ramp's rows, copied from two
// prepared strips (one per row parity), and the frame-index blocks. Each
// frame is byte for byte RenderTestPattern's.
#pragma once

#include <zynsdk/PvBase.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zynsdk::virt {

class ImageSource {
  public:
    // The pixels of frame `index` (FrameBytes bytes, which may be 0 for a
    // type without a pattern), valid and writable until the next call.
    uint8_t* Frame(uint32_t width, uint32_t height, PvPixelType type, uint64_t index);
    // Zeroes the current frame's last `bytes` bytes (a packet that never
    // came); the next frame is whole again.
    void LoseTail(size_t bytes);

  private:
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> strips_[2];
    uint32_t width_ = 0, height_ = 0;
    PvPixelType type_ = 0;
    size_t rowBytes_ = 0;
    size_t pixelBytes_ = 0;
    bool valid_ = false;
    size_t lostFrom_ = SIZE_MAX;  // first byte a lost tail overwrote
};

}  // namespace zynsdk::virt
