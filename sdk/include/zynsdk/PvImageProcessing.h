// Camera SDK: colour processing and pixel conversion.
#pragma once

#include <cstdint>

#include "PvBase.h"
#include "PvBuffer.h"

// Per-channel gain and offset applied by converters: out = in * gain + offset,
// clamped to the channel range.
class ZYNSDK_API PvFilterRGB {
  public:
    PvFilterRGB();  // gains 1.0, offsets 0
    ~PvFilterRGB();
    PvFilterRGB(const PvFilterRGB&) = delete;
    PvFilterRGB& operator=(const PvFilterRGB&) = delete;

    void SetGainR(double gain);
    void SetGainG(double gain);
    void SetGainB(double gain);
    double GetGainR() const;
    double GetGainG() const;
    double GetGainB() const;
    void SetOffsetR(int32_t offset);
    void SetOffsetG(int32_t offset);
    void SetOffsetB(int32_t offset);
    int32_t GetOffsetR() const;
    int32_t GetOffsetG() const;
    int32_t GetOffsetB() const;
    void Reset();
    // Measures gains that make the image grey on average and stores them
    // (offsets are left alone). INVALID_DATA_FORMAT for a type it cannot
    // read, INVALID_PARAMETER for a null or empty buffer. Grey world: gains
    // meanG / meanR, 1.0, meanG / meanB over the whole frame (1.0 each for a
    // monochrome frame); GENERIC_ERROR for a frame without green (black),
    // which leaves the gains as they were.
    PvResult WhiteBalance(PvBuffer* buffer);
    // Applies gains and offsets in place to an RGB8Packed/BGR8Packed/RGB24/RGB32 buffer.
    PvResult Apply(PvBuffer* buffer) const;

  private:
    struct Impl;
    Impl* impl_;
};

enum PvBayerFilterType {
    PvBayerFilterSimple = 1,  // nearest-neighbour / bilinear light
    PvBayerFilter3X3 = 2,     // 3x3 interpolation
};

class ZYNSDK_API PvBufferConverter {
  public:
    // maxNumberOfThreads: -1 lets the SDK choose.
    explicit PvBufferConverter(int32_t maxNumberOfThreads = -1);
    ~PvBufferConverter();
    PvBufferConverter(const PvBufferConverter&) = delete;
    PvBufferConverter& operator=(const PvBufferConverter&) = delete;

    PvResult SetBayerFilter(PvBayerFilterType filter);
    PvBayerFilterType GetBayerFilter() const;
    // Attaches a filter applied during conversion; the filter must outlive
    // its use here. Null detaches.
    PvResult SetRGBFilter(PvFilterRGB* filter);
    PvFilterRGB* GetRGBFilter() const;
    bool IsConversionSupported(PvPixelType source, PvPixelType destination) const;
    // Converts source into destination's pixel type. With
    // reallocIfNeeded, a destination that owns too little memory is
    // re-allocated; an attached destination too small gives BUFFER_TOO_SMALL.
    PvResult Convert(const PvBuffer* source, PvBuffer* destination, bool reallocIfNeeded = true);

  private:
    struct Impl;
    Impl* impl_;
};
