// Test images of the virtual IP engine.
#pragma once

#include <zynsdk/PvBase.h>

#include <cstdint>

namespace zynsdk::virt {

// Bytes one frame of that size and type takes (0 for an unknown type).
uint32_t FrameBytes(uint32_t width, uint32_t height, PvPixelType type);

// Renders frame number `frameIndex` into `out` (FrameBytes bytes). The
// pattern is recognisable after Bayer conversion: vertical colour bars whose
// channels are constant over each 2x2 Bayer cell, a moving diagonal ramp in
// the lower third, and the frame index written as binary blocks in the top
// left 8x64 pixels (8 rows by 64 columns: one block of 8x8 per bit, bit 0 at
// the left, bright for 1).
void RenderTestPattern(uint32_t width, uint32_t height, PvPixelType type, uint64_t frameIndex,
                       uint8_t* out);

// The pattern's parts, for a source that keeps its last frame and redraws
// only what moves (ImageSource): the first row of the ramp; a row of
// `length` pixels of the ramp's levels, grey (x >> 1) & 0xFF at column x,
// for rows of that parity (row y of frame f is this strip from column
// 2 * (((y >> 1) + 2 * f) & 0xFF) on); the frame-index blocks of frame f
// drawn over rows 0 to 7 of a frame.
uint32_t RampTop(uint32_t height);
void RenderRampStrip(uint32_t length, PvPixelType type, bool oddRow, uint8_t* out);
void RenderIndexBlocks(uint32_t width, uint32_t height, PvPixelType type, uint64_t frameIndex,
                       uint8_t* out);

// Reads the frame index back from a rendered frame of any camera pixel type:
// its low 8 bits (fewer on images narrower than 64 pixels).
uint64_t DecodeFrameIndex(uint32_t width, uint32_t height, PvPixelType type, const uint8_t* data);

}  // namespace zynsdk::virt
