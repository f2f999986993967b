// What the SDK knows about each pixel type: how its pixels lie in memory, how
// many bits of each sample carry the value and, for Bayer mosaics, which
// colour sits at each site of the 2x2 cell. Header-only: the buffer, the
// stream, the converters and the test pattern all read it.
#pragma once

#include <zynsdk/PvBase.h>

#include <cstddef>
#include <cstdint>

namespace zynsdk::pixel {

enum class Layout : uint8_t {
    Mono,    // one sample per pixel
    Bayer,   // one sample per pixel, the colour given by the mosaic
    RGB,     // R, G, B bytes
    BGR,     // B, G, R bytes (also the SDK's RGB24)
    BGRX,    // B, G, R, 0xFF bytes (the SDK's RGB32)
    RGB565,  // little-endian 16-bit word, R in bits 11..15, G 5..10, B 0..4
};

enum Channel : uint8_t { kRed = 0, kGreen = 1, kBlue = 2 };

struct Format {
    PvPixelType type;
    Layout layout;
    uint8_t bytesPerPixel;  // 2 for 10- to 16-bit samples: little-endian containers
    uint8_t sampleBits;     // bits of a sample that carry the value
    Channel site[2][2];     // Bayer: colour at [row parity][column parity]
};

inline constexpr Channel R = kRed;
inline constexpr Channel G = kGreen;
inline constexpr Channel B = kBlue;

// One row per pixel type the SDK handles.
inline constexpr Format kFormats[] = {
    {PvPixelTypes::Mono8, Layout::Mono, 1, 8, {{G, G}, {G, G}}},
    {PvPixelTypes::Mono10, Layout::Mono, 2, 10, {{G, G}, {G, G}}},
    {PvPixelTypes::Mono12, Layout::Mono, 2, 12, {{G, G}, {G, G}}},
    {PvPixelTypes::Mono16, Layout::Mono, 2, 16, {{G, G}, {G, G}}},
    {PvPixelTypes::BayerGR8, Layout::Bayer, 1, 8, {{G, R}, {B, G}}},
    {PvPixelTypes::BayerRG8, Layout::Bayer, 1, 8, {{R, G}, {G, B}}},
    {PvPixelTypes::BayerGB8, Layout::Bayer, 1, 8, {{G, B}, {R, G}}},
    {PvPixelTypes::BayerBG8, Layout::Bayer, 1, 8, {{B, G}, {G, R}}},
    {PvPixelTypes::BayerGR10, Layout::Bayer, 2, 10, {{G, R}, {B, G}}},
    {PvPixelTypes::BayerRG10, Layout::Bayer, 2, 10, {{R, G}, {G, B}}},
    {PvPixelTypes::BayerGB10, Layout::Bayer, 2, 10, {{G, B}, {R, G}}},
    {PvPixelTypes::BayerBG10, Layout::Bayer, 2, 10, {{B, G}, {G, R}}},
    {PvPixelTypes::BayerGR12, Layout::Bayer, 2, 12, {{G, R}, {B, G}}},
    {PvPixelTypes::BayerRG12, Layout::Bayer, 2, 12, {{R, G}, {G, B}}},
    {PvPixelTypes::BayerGB12, Layout::Bayer, 2, 12, {{G, B}, {R, G}}},
    {PvPixelTypes::BayerBG12, Layout::Bayer, 2, 12, {{B, G}, {G, R}}},
    {PvPixelTypes::RGB8Packed, Layout::RGB, 3, 8, {{G, G}, {G, G}}},
    {PvPixelTypes::BGR8Packed, Layout::BGR, 3, 8, {{G, G}, {G, G}}},
    {PvPixelTypes::RGB16, Layout::RGB565, 2, 8, {{G, G}, {G, G}}},
    {PvPixelTypes::RGB24, Layout::BGR, 3, 8, {{G, G}, {G, G}}},
    {PvPixelTypes::RGB32, Layout::BGRX, 4, 8, {{G, G}, {G, G}}},
};

// The row of a pixel type, or null for a type the SDK does not handle.
inline const Format* Find(PvPixelType type) {
    for (const Format& format : kFormats) {
        if (format.type == type) return &format;
    }
    return nullptr;
}

// Bytes of a w x h image of that type (bits per pixel from the type code,
// rounded up to whole bytes); 0 for a type without a bit count.
inline uint64_t ImageBytes(uint32_t width, uint32_t height, PvPixelType type) {
    const uint64_t bits = uint64_t{width} * height * PvGetPixelBitCount(type);
    return (bits + 7) / 8;
}

// The largest value a sample of that many bits holds.
inline constexpr uint32_t MaxSample(uint32_t bits) { return (1u << bits) - 1u; }

// Reads sample i of a row of 1- or 2-byte samples (little-endian), masked to
// its significant bits so that stray high bits never index past a table.
inline uint32_t ReadSample(const uint8_t* row, size_t i, uint32_t bytesPerSample, uint32_t mask) {
    if (bytesPerSample == 1) return row[i] & mask;
    return (uint32_t{row[2 * i]} | (uint32_t{row[2 * i + 1]} << 8)) & mask;
}

}  // namespace zynsdk::pixel
