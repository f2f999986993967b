/*
 * Keeps one frame buffer between calls and picks, per call, between a full render and a partial
 * redraw. Size and type decide whether the buffer can be reused, and lostFrom_ carries the extent
 * of LoseTail's damage into the next Frame call, which repairs it and resets the mark to SIZE_MAX.
 */
#include "virtual/ImageSource.h"

#include <algorithm>
#include <cstring>

#include "virtual/TestPattern.h"

namespace zynsdk::virt {

namespace {

// The ramp repeats every 256 cells of two columns.
constexpr uint32_t kRampPeriod = 512;

}  // namespace

uint8_t* ImageSource::Frame(uint32_t width, uint32_t height, PvPixelType type, uint64_t index) {
    const uint32_t bytes = FrameBytes(width, height, type);
    if (bytes == 0) {
        valid_ = false;
        frame_.clear();
        return frame_.data();
    }
    const uint32_t rampTop = RampTop(height);
    const bool same = valid_ && width == width_ && height == height_ && type == type_;
    // A lost tail above the ramp is not redrawn below: render it all.
    const bool tailAboveRamp = lostFrom_ < size_t{rampTop} * rowBytes_;
    if (!same || tailAboveRamp) {
        frame_.resize(bytes);
        RenderTestPattern(width, height, type, index, frame_.data());
        width_ = width;
        height_ = height;
        type_ = type;
        rowBytes_ = bytes / height;
        pixelBytes_ = rowBytes_ / width;
        for (int parity = 0; parity < 2; ++parity) {
            strips_[parity].resize((size_t{width} + kRampPeriod) * pixelBytes_);
            RenderRampStrip(width + kRampPeriod, type, parity == 1, strips_[parity].data());
        }
        valid_ = true;
        lostFrom_ = SIZE_MAX;
        return frame_.data();
    }
    const uint32_t shift = static_cast<uint32_t>(index * 2);
    for (uint32_t y = rampTop; y < height; ++y) {
        // Two columns share a grey level, so the strip offset is twice the level at column 0. For
        // row 400 of frame 10, shift is 20, the level (200 + 20) & 255 = 220 and start 440. Since
        // start is at most 510, width + 512 pixels of strip always suffice.
        const uint32_t start = 2 * (((y >> 1) + shift) & 0xFF);
        std::memcpy(frame_.data() + rowBytes_ * y, strips_[y & 1].data() + start * pixelBytes_,
                    rowBytes_);
    }
    // Drawn last because on low frames the ramp rows just copied can reach into rows 0 to 7.
    RenderIndexBlocks(width, height, type, index, frame_.data());
    lostFrom_ = SIZE_MAX;
    return frame_.data();
}

void ImageSource::LoseTail(size_t bytes) {
    bytes = std::min(bytes, frame_.size());
    std::fill(frame_.end() - static_cast<std::ptrdiff_t>(bytes), frame_.end(), uint8_t{0});
    lostFrom_ = std::min(lostFrom_, frame_.size() - bytes);
}

}  // namespace zynsdk::virt
