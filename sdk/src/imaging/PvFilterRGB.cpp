// RGB filter: a gain and an offset per colour channel.
//
// White balance is grey world: the mean of each channel over the whole frame
// is measured on the raw samples (every pixel of a colour image, every site
// of its colour in a Bayer mosaic), and the gains become meanG / meanR,
// 1.0 and meanG / meanB, so that the frame averages to grey with green left
// as it is. Offsets are neither used nor changed. A channel with mean 0 gets
// the largest gain, kMaxGain; a frame without green (all black) cannot be
// measured: GENERIC_ERROR, the gains stay. Monochrome frames set all gains
// to 1.0.
//
// The settings are atomics: converters on other threads read them while the
// host changes them.
#include <algorithm>
#include <atomic>

#include "imaging/ColourTables.h"
#include "imaging/PixelFormats.h"
#include "zynsdk/PvImageProcessing.h"

using zynsdk::imaging::ChannelTables;
using zynsdk::pixel::Format;
using zynsdk::pixel::Layout;

namespace {
constexpr double kMaxGain = 64.0;

// Reads pixel x of a row of an 8-bit colour layout as R, G, B.
inline void ReadColour(Layout layout, const uint8_t* row, size_t x, uint32_t rgb[3]) {
    switch (layout) {
        case Layout::RGB:
            rgb[0] = row[3 * x];
            rgb[1] = row[3 * x + 1];
            rgb[2] = row[3 * x + 2];
            break;
        case Layout::BGR:
            rgb[0] = row[3 * x + 2];
            rgb[1] = row[3 * x + 1];
            rgb[2] = row[3 * x];
            break;
        case Layout::BGRX:
            rgb[0] = row[4 * x + 2];
            rgb[1] = row[4 * x + 1];
            rgb[2] = row[4 * x];
            break;
        default: {  // RGB565
            const uint32_t word = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
            const uint32_t r5 = word >> 11, g6 = (word >> 5) & 0x3F, b5 = word & 0x1F;
            rgb[0] = (r5 << 3) | (r5 >> 2);
            rgb[1] = (g6 << 2) | (g6 >> 4);
            rgb[2] = (b5 << 3) | (b5 >> 2);
            break;
        }
    }
}

// Whether the buffer holds the whole image its description names.
bool HoldsImage(const PvBuffer& buffer) {
    return buffer.GetDataPointer() != nullptr && buffer.GetWidth() != 0 &&
           buffer.GetHeight() != 0 && buffer.GetRequiredSize() != 0 &&
           buffer.GetSize() >= buffer.GetRequiredSize();
}
}  // namespace

struct PvFilterRGB::Impl {
    std::atomic<double> gain[3] = {1.0, 1.0, 1.0};
    std::atomic<int32_t> offset[3] = {0, 0, 0};
};

PvFilterRGB::PvFilterRGB() : impl_(new Impl) {}
PvFilterRGB::~PvFilterRGB() { delete impl_; }

void PvFilterRGB::SetGainR(double gain) { impl_->gain[0] = gain; }
void PvFilterRGB::SetGainG(double gain) { impl_->gain[1] = gain; }
void PvFilterRGB::SetGainB(double gain) { impl_->gain[2] = gain; }
double PvFilterRGB::GetGainR() const { return impl_->gain[0]; }
double PvFilterRGB::GetGainG() const { return impl_->gain[1]; }
double PvFilterRGB::GetGainB() const { return impl_->gain[2]; }
void PvFilterRGB::SetOffsetR(int32_t offset) { impl_->offset[0] = offset; }
void PvFilterRGB::SetOffsetG(int32_t offset) { impl_->offset[1] = offset; }
void PvFilterRGB::SetOffsetB(int32_t offset) { impl_->offset[2] = offset; }
int32_t PvFilterRGB::GetOffsetR() const { return impl_->offset[0]; }
int32_t PvFilterRGB::GetOffsetG() const { return impl_->offset[1]; }
int32_t PvFilterRGB::GetOffsetB() const { return impl_->offset[2]; }

void PvFilterRGB::Reset() {
    for (int c = 0; c < 3; ++c) {
        impl_->gain[c] = 1.0;
        impl_->offset[c] = 0;
    }
}

PvResult PvFilterRGB::WhiteBalance(PvBuffer* buffer) {
    if (buffer == nullptr || !HoldsImage(*buffer)) return PvResult::INVALID_PARAMETER;
    const Format* format = zynsdk::pixel::Find(buffer->GetPixelType());
    if (format == nullptr) return PvResult::INVALID_DATA_FORMAT;
    if (format->layout == Layout::Mono) {
        for (int c = 0; c < 3; ++c) impl_->gain[c] = 1.0;
        return PvResult::OK;
    }

    const uint32_t width = buffer->GetWidth();
    const uint32_t height = buffer->GetHeight();
    const size_t rowBytes = size_t{width} * format->bytesPerPixel;
    const uint8_t* data = buffer->GetDataPointer();
    uint64_t sum[3] = {0, 0, 0};
    uint64_t count[3] = {0, 0, 0};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + rowBytes * y;
        if (format->layout == Layout::Bayer) {
            const uint32_t mask = zynsdk::pixel::MaxSample(format->sampleBits);
            for (uint32_t x = 0; x < width; ++x) {
                const int channel = format->site[y & 1][x & 1];
                sum[channel] += zynsdk::pixel::ReadSample(row, x, format->bytesPerPixel, mask);
                ++count[channel];
            }
        } else {
            uint32_t rgb[3];
            for (uint32_t x = 0; x < width; ++x) {
                ReadColour(format->layout, row, x, rgb);
                for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
            }
            for (int c = 0; c < 3; ++c) count[c] += width;
        }
    }

    double mean[3];
    for (int c = 0; c < 3; ++c) {
        mean[c] = count[c] != 0 ? static_cast<double>(sum[c]) / static_cast<double>(count[c]) : 0.0;
    }
    if (mean[1] <= 0.0) return PvResult::GENERIC_ERROR;
    auto gainFor = [&](double channelMean) {
        return channelMean > 0.0 ? std::min(mean[1] / channelMean, kMaxGain) : kMaxGain;
    };
    impl_->gain[0] = gainFor(mean[0]);
    impl_->gain[1] = 1.0;
    impl_->gain[2] = gainFor(mean[2]);
    return PvResult::OK;
}

PvResult PvFilterRGB::Apply(PvBuffer* buffer) const {
    if (buffer == nullptr || !HoldsImage(*buffer)) return PvResult::INVALID_PARAMETER;
    const PvPixelType type = buffer->GetPixelType();
    // Byte position of R, G and B within a pixel, and the pixel's size.
    size_t r = 0, g = 1, b = 2, step = 3;
    if (type == PvPixelTypes::BGR8Packed || type == PvPixelTypes::RGB24) {
        r = 2;
        b = 0;
    } else if (type == PvPixelTypes::RGB32) {
        r = 2;
        b = 0;
        step = 4;
    } else if (type != PvPixelTypes::RGB8Packed) {
        return PvResult::INVALID_DATA_FORMAT;
    }
    ChannelTables tables;
    tables.Prepare(zynsdk::imaging::ReadFilter(*this), 8);
    const uint8_t* lr = tables[0];
    const uint8_t* lg = tables[1];
    const uint8_t* lb = tables[2];
    uint8_t* p = buffer->GetDataPointer();
    const size_t pixels = size_t{buffer->GetWidth()} * buffer->GetHeight();
    for (size_t i = 0; i < pixels; ++i, p += step) {
        p[r] = lr[p[r]];
        p[g] = lg[p[g]];
        p[b] = lb[p[b]];
    }
    return PvResult::OK;
}
