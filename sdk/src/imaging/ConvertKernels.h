// The pixel conversion's kernels, behind one seam: a job names the source,
// the destination encoding, the channel tables (and their integer form where
// one exists), and any band of rows [y0, y1) of it can be converted on its
// own, reading the neighbouring rows it needs from the whole source.
//
// ConvertReference is the plain per-pixel conversion every other kernel
// must match byte for byte; the vector kernels (SSSE3, AVX2) do whole rows
// many pixels at a time and leave the image's first and last columns and
// each row's tail to a scalar path of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/ColourTables.h"
#include "imaging/PixelFormats.h"
#include "zynsdk/PvImageProcessing.h"

namespace zynsdk::imaging {

enum class Encoding : uint8_t { RGB24, RGB32, RGB16, Luma, BayerBG };

struct ConvertJob {
    const pixel::Format* format;
    bool bilinear;  // PvBayerFilter3X3; otherwise 2x2 cells
    const uint8_t* src;
    uint32_t width;
    uint32_t height;
    Encoding encoding;
    const uint8_t* table[3];      // R, G, B, indexed by the raw sample
    const IntegerGains* integer;  // the same tables as arithmetic, or null
    uint8_t* dst;
};

// A Mono source into Mono8 (copied or shifted, no filter) is not a job:
// MonoToMono8 does it.
void MonoToMono8(const pixel::Format& format, const uint8_t* src, size_t first, size_t end,
                 uint8_t* dst);

void ConvertReference(const ConvertJob& job, uint32_t y0, uint32_t y1);

// The vector kernels: false (and nothing written) for a job they do not
// take, which the caller then gives to ConvertReference.
bool ConvertSSSE3(const ConvertJob& job, uint32_t y0, uint32_t y1);
bool ConvertAVX2(const ConvertJob& job, uint32_t y0, uint32_t y1);

enum class Kernel : uint8_t { Reference, SSSE3, AVX2 };

// The best kernel this processor runs (decided once).
Kernel BestKernel();
// Whether this processor runs the kernel.
bool KernelSupported(Kernel kernel);
// Runs the job's rows [y0, y1) with that kernel (the reference where the
// kernel does not take the job).
void ConvertWith(Kernel kernel, const ConvertJob& job, uint32_t y0, uint32_t y1);

}  // namespace zynsdk::imaging
