// Test images of the virtual IP engine.
//
// Layout of a frame (8-bit levels, scaled to the sample depth):
// - eight vertical colour bars, left to right white, yellow, cyan, green,
//   magenta, red, blue, black, each channel 0 or 255; the bar of a pixel is
//   chosen by the even column of its 2x2 cell, so every Bayer cell is one
//   colour and the bars survive demosaicing;
// - from the first even row at two thirds of the height down, a grey ramp
//   running diagonally, constant per 2x2 cell and moving two levels per frame;
// - along the top edge, rows 0 to 7, the low 8 bits of the frame index as
//   eight 8x8 blocks from the left (bit 0 at x 0..7, bit 7 at x 56..63),
//   white for 1 and black for 0.
// The bar rows are rendered once per frame into two row templates (one per
// row parity) and copied; only the ramp rows are computed pixel by pixel.
#include "virtual/TestPattern.h"

#include <cstring>
#include <limits>
#include <vector>

#include "imaging/PixelFormats.h"

namespace zynsdk::virt {

namespace {

using pixel::Format;
using pixel::Layout;

struct Colour {
    uint8_t r, g, b;
};

constexpr Colour kBars[8] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
};

constexpr uint32_t kIndexBits = 8;
constexpr uint32_t kBlock = 8;

// Camera pixel types only: the SDK's display types are no camera output.
const Format* CameraFormat(PvPixelType type) {
    const Format* format = pixel::Find(type);
    if (format == nullptr) return nullptr;
    switch (format->layout) {
        case Layout::Mono:
        case Layout::Bayer:
        case Layout::RGB:
            return format;
        case Layout::BGR:
            return type == PvPixelTypes::BGR8Packed ? format : nullptr;
        default:
            return nullptr;
    }
}

class PixelWriter {
  public:
    explicit PixelWriter(const Format& format) : format_(format) {
        const uint32_t max = pixel::MaxSample(format.sampleBits);
        for (uint32_t level = 0; level < 256; ++level) scaled_[level] = (level * max + 127) / 255;
    }

    // Writes the pixel at column x of a row of parity `odd`.
    void Put(uint8_t* row, uint32_t x, bool odd, Colour colour) const {
        switch (format_.layout) {
            case Layout::Mono:
                Sample(row, x, (77u * colour.r + 150u * colour.g + 29u * colour.b + 128u) >> 8);
                break;
            case Layout::Bayer: {
                const pixel::Channel channel = format_.site[odd ? 1 : 0][x & 1];
                Sample(row, x,
                       channel == pixel::kRed     ? colour.r
                       : channel == pixel::kGreen ? colour.g
                                                  : colour.b);
                break;
            }
            case Layout::RGB:
                row[3 * x] = colour.r;
                row[3 * x + 1] = colour.g;
                row[3 * x + 2] = colour.b;
                break;
            default:  // BGR
                row[3 * x] = colour.b;
                row[3 * x + 1] = colour.g;
                row[3 * x + 2] = colour.r;
                break;
        }
    }

  private:
    void Sample(uint8_t* row, uint32_t x, uint32_t level) const {
        const uint16_t value = scaled_[level];
        if (format_.bytesPerPixel == 1) {
            row[x] = static_cast<uint8_t>(value);
        } else {
            row[2 * x] = static_cast<uint8_t>(value & 0xFF);
            row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
        }
    }

    const Format& format_;
    uint16_t scaled_[256];
};

Colour Grey(uint32_t level) {
    const auto v = static_cast<uint8_t>(level & 0xFF);
    return {v, v, v};
}

}  // namespace

uint32_t FrameBytes(uint32_t width, uint32_t height, PvPixelType type) {
    const Format* format = CameraFormat(type);
    if (format == nullptr) return 0;
    const uint64_t bytes = uint64_t{width} * height * format->bytesPerPixel;
    if (bytes > std::numeric_limits<uint32_t>::max()) return 0;
    return static_cast<uint32_t>(bytes);
}

uint32_t RampTop(uint32_t height) { return (height / 3 * 2) & ~1u; }

void RenderRampStrip(uint32_t length, PvPixelType type, bool oddRow, uint8_t* out) {
    const Format* format = CameraFormat(type);
    if (format == nullptr || out == nullptr) return;
    const PixelWriter writer(*format);
    for (uint32_t x = 0; x < length; ++x) writer.Put(out, x, oddRow, Grey(x >> 1));
}

void RenderIndexBlocks(uint32_t width, uint32_t height, PvPixelType type, uint64_t frameIndex,
                       uint8_t* out) {
    const Format* format = CameraFormat(type);
    if (format == nullptr || out == nullptr || FrameBytes(width, height, type) == 0) return;
    const PixelWriter writer(*format);
    const size_t rowBytes = size_t{width} * format->bytesPerPixel;
    const uint32_t blockColumns = width < kIndexBits * kBlock ? width : kIndexBits * kBlock;
    for (uint32_t y = 0; y < height && y < kBlock; ++y) {
        uint8_t* row = out + rowBytes * y;
        for (uint32_t x = 0; x < blockColumns; ++x) {
            const bool one = ((frameIndex >> (x / kBlock)) & 1) != 0;
            writer.Put(row, x, (y & 1) != 0, Grey(one ? 255 : 0));
        }
    }
}

void RenderTestPattern(uint32_t width, uint32_t height, PvPixelType type, uint64_t frameIndex,
                       uint8_t* out) {
    const Format* format = CameraFormat(type);
    if (format == nullptr || out == nullptr || FrameBytes(width, height, type) == 0) return;
    const PixelWriter writer(*format);
    const size_t rowBytes = size_t{width} * format->bytesPerPixel;

    std::vector<uint8_t> bars[2] = {std::vector<uint8_t>(rowBytes), std::vector<uint8_t>(rowBytes)};
    for (uint32_t x = 0; x < width; ++x) {
        const uint64_t bar = uint64_t{x & ~1u} * 8 / width;
        for (int parity = 0; parity < 2; ++parity) {
            writer.Put(bars[parity].data(), x, parity == 1, kBars[bar]);
        }
    }

    const uint32_t rampTop = RampTop(height);
    const uint32_t shift = static_cast<uint32_t>(frameIndex * 2);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = out + rowBytes * y;
        const bool odd = (y & 1) != 0;
        if (y >= rampTop) {
            for (uint32_t x = 0; x < width; ++x) {
                writer.Put(row, x, odd, Grey((x >> 1) + (y >> 1) + shift));
            }
        } else {
            std::memcpy(row, bars[odd ? 1 : 0].data(), rowBytes);
        }
    }
    RenderIndexBlocks(width, height, type, frameIndex, out);
}

uint64_t DecodeFrameIndex(uint32_t width, uint32_t height, PvPixelType type, const uint8_t* data) {
    const Format* format = CameraFormat(type);
    if (format == nullptr || data == nullptr || height <= kBlock / 2) return 0;
    const size_t rowBytes = size_t{width} * format->bytesPerPixel;
    const uint8_t* row = data + rowBytes * (kBlock / 2);
    const uint32_t max = pixel::MaxSample(format->sampleBits);
    uint64_t index = 0;
    for (uint32_t bit = 0; bit < kIndexBits; ++bit) {
        const uint32_t x = bit * kBlock + kBlock / 2;
        if (x >= width) break;
        bool one = false;
        if (format->bytesPerPixel == 3) {
            one = row[3 * x] + row[3 * x + 1] + row[3 * x + 2] > 3 * 127;
        } else {
            one = pixel::ReadSample(row, x, format->bytesPerPixel, max) > max / 2;
        }
        if (one) index |= uint64_t{1} << bit;
    }
    return index;
}

}  // namespace zynsdk::virt
