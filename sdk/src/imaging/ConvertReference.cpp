// The reference conversion: one pixel at a time, in plain C++.
//
// One pass per row: the source samples are turned into R, G, B (by the Bayer
// interpolation for mosaics), each channel goes through its lookup table,
// which folds in the attached RGB filter's gain and offset and the scaling of
// deep samples to 8 bits, and the result is packed into the destination.
// Mono8 output is the luma (77 R + 150 G + 29 B) / 256 of the filtered
// colour. BayerBG8 output keeps, at each site of the BG mosaic, that site's
// channel of the filtered colour, so a BayerBG8 source with a neutral filter
// is copied unchanged.
//
// Bayer filter types:
// - PvBayerFilterSimple: each 2x2 cell is one colour: its R and B samples,
//   and at the two non-green sites the mean of its two G samples (green
//   sites keep their own G).
// - PvBayerFilter3X3: bilinear over the 3x3 neighbourhood: the site's own
//   sample, the mean of the 2 or 4 nearest samples of each other colour.
// Both keep each site's own sample. Beyond the image edge the mosaic is
// mirrored about the edge pixel, which keeps the colour of each site; images
// a single pixel wide or high have no such mirror and borrow the nearest
// sample, whatever its colour.
#include <cstring>
#include <vector>

#include "imaging/ConvertKernels.h"

namespace zynsdk::imaging {

using pixel::Channel;
using pixel::Format;
using pixel::kBlue;
using pixel::kGreen;
using pixel::kRed;
using pixel::Layout;

namespace {

struct Tables {
    const uint8_t* r;
    const uint8_t* g;
    const uint8_t* b;
};

// --- destination encoders: Put writes pixel x of the current row from raw
// channel values, through the tables ---
struct EncodeRGB24 {  // B, G, R
    static constexpr size_t kBytes = 3;
    Tables t;
    void Row(uint32_t) {}
    void Put(uint8_t* out, uint32_t x, uint32_t r, uint32_t g, uint32_t b) const {
        uint8_t* p = out + 3 * size_t{x};
        p[0] = t.b[b];
        p[1] = t.g[g];
        p[2] = t.r[r];
    }
};

struct EncodeRGB32 {  // B, G, R, 0xFF
    static constexpr size_t kBytes = 4;
    Tables t;
    void Row(uint32_t) {}
    void Put(uint8_t* out, uint32_t x, uint32_t r, uint32_t g, uint32_t b) const {
        uint8_t* p = out + 4 * size_t{x};
        p[0] = t.b[b];
        p[1] = t.g[g];
        p[2] = t.r[r];
        p[3] = 0xFF;
    }
};

struct EncodeRGB16 {  // little-endian 5-6-5, R high
    static constexpr size_t kBytes = 2;
    Tables t;
    void Row(uint32_t) {}
    void Put(uint8_t* out, uint32_t x, uint32_t r, uint32_t g, uint32_t b) const {
        const uint32_t word = ((t.r[r] >> 3) << 11) | ((t.g[g] >> 2) << 5) | (t.b[b] >> 3);
        uint8_t* p = out + 2 * size_t{x};
        p[0] = static_cast<uint8_t>(word & 0xFF);
        p[1] = static_cast<uint8_t>(word >> 8);
    }
};

struct EncodeLuma {
    static constexpr size_t kBytes = 1;
    Tables t;
    void Row(uint32_t) {}
    void Put(uint8_t* out, uint32_t x, uint32_t r, uint32_t g, uint32_t b) const {
        out[x] = static_cast<uint8_t>((77u * t.r[r] + 150u * t.g[g] + 29u * t.b[b] + 128u) >> 8);
    }
};

struct EncodeBayerBG {
    static constexpr size_t kBytes = 1;
    static constexpr Channel kSites[2][2] = {{kBlue, kGreen}, {kGreen, kRed}};
    Tables t;
    const Channel* sites = kSites[0];
    void Row(uint32_t y) { sites = kSites[y & 1]; }
    void Put(uint8_t* out, uint32_t x, uint32_t r, uint32_t g, uint32_t b) const {
        const Channel site = sites[x & 1];
        out[x] = site == kRed ? t.r[r] : site == kGreen ? t.g[g] : t.b[b];
    }
};

// Rows of a one-sample-per-pixel image decoded to 16-bit values with one
// mirrored sample beyond each end, so the interpolation reads x - 1 and
// x + 1 without tests. Row(y) accepts y from -1 to height; the last three
// rows asked for stay decoded (three consecutive rows never share a slot).
class PaddedRows {
  public:
    PaddedRows(const uint8_t* data, uint32_t width, uint32_t height, const Format& format)
        : data_(data),
          width_(width),
          height_(height),
          bytes_(format.bytesPerPixel),
          mask_(zynsdk::pixel::MaxSample(format.sampleBits)),
          stride_(size_t{width} + 2) {
        storage_.resize(stride_ * 3);
    }

    const uint16_t* Row(int64_t y) {
        const uint32_t row = Mirror(y, height_);
        const size_t slot = row % 3;
        uint16_t* padded = storage_.data() + slot * stride_;
        if (decoded_[slot] != row) {
            const uint8_t* source = data_ + size_t{row} * width_ * bytes_;
            for (uint32_t x = 0; x < width_; ++x) {
                padded[x + 1] =
                    static_cast<uint16_t>(zynsdk::pixel::ReadSample(source, x, bytes_, mask_));
            }
            padded[0] = padded[Mirror(-1, width_) + 1];
            padded[width_ + 1] = padded[Mirror(width_, width_) + 1];
            decoded_[slot] = row;
        }
        return padded + 1;
    }

  private:
    static uint32_t Mirror(int64_t i, uint32_t n) {
        if (i < 0) i = -i;
        if (i >= n) i = 2 * (int64_t{n} - 1) - i;
        if (i < 0) i = 0;
        if (i >= n) i = n - 1;
        return static_cast<uint32_t>(i);
    }

    const uint8_t* data_;
    uint32_t width_, height_, bytes_, mask_;
    size_t stride_;
    std::vector<uint16_t> storage_;
    uint32_t decoded_[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
};

// --- 3x3 bilinear ---
template <Channel kSite, Channel kRowOther, class Enc>
inline void BilinearPixel(const uint16_t* up, const uint16_t* cur, const uint16_t* down, uint32_t x,
                          const Enc& enc, uint8_t* out) {
    const uint16_t* u = up + x;
    const uint16_t* c = cur + x;
    const uint16_t* d = down + x;
    uint32_t r, g, b;
    if constexpr (kSite == kGreen) {
        g = c[0];
        const uint32_t across = (c[-1] + c[1] + 1u) >> 1;
        const uint32_t upright = (u[0] + d[0] + 1u) >> 1;
        r = kRowOther == kRed ? across : upright;
        b = kRowOther == kRed ? upright : across;
    } else {
        const uint32_t own = c[0];
        g = (c[-1] + c[1] + u[0] + d[0] + 2u) >> 2;
        const uint32_t diagonal = (u[-1] + u[1] + d[-1] + d[1] + 2u) >> 2;
        r = kSite == kRed ? own : diagonal;
        b = kSite == kRed ? diagonal : own;
    }
    enc.Put(out, x, r, g, b);
}

template <Channel kEven, Channel kOdd, class Enc>
void BilinearRow(const uint16_t* up, const uint16_t* cur, const uint16_t* down, uint32_t width,
                 const Enc& enc, uint8_t* out) {
    constexpr Channel kRowOther = kEven == kGreen ? kOdd : kEven;
    uint32_t x = 0;
    for (; x + 1 < width; x += 2) {
        BilinearPixel<kEven, kRowOther>(up, cur, down, x, enc, out);
        BilinearPixel<kOdd, kRowOther>(up, cur, down, x + 1, enc, out);
    }
    if (x < width) BilinearPixel<kEven, kRowOther>(up, cur, down, x, enc, out);
}

template <class Enc>
void Bilinear(const Format& format, const uint8_t* src, uint32_t width, uint32_t height,
              uint32_t y0, uint32_t y1, Enc enc, uint8_t* dst) {
    PaddedRows rows(src, width, height, format);
    const size_t dstRow = size_t{width} * Enc::kBytes;
    for (uint32_t y = y0; y < y1; ++y) {
        const uint16_t* up = rows.Row(int64_t{y} - 1);
        const uint16_t* cur = rows.Row(y);
        const uint16_t* down = rows.Row(int64_t{y} + 1);
        enc.Row(y);
        uint8_t* out = dst + dstRow * y;
        const Channel even = format.site[y & 1][0];
        const Channel odd = format.site[y & 1][1];
        if (even == kRed) {
            BilinearRow<kRed, kGreen>(up, cur, down, width, enc, out);
        } else if (even == kBlue) {
            BilinearRow<kBlue, kGreen>(up, cur, down, width, enc, out);
        } else if (odd == kRed) {
            BilinearRow<kGreen, kRed>(up, cur, down, width, enc, out);
        } else {
            BilinearRow<kGreen, kBlue>(up, cur, down, width, enc, out);
        }
    }
}

// --- 2x2 cell replication ---
// One row of cells: r, b, g0 and g1 point at the cell's R, B and two G
// samples of the cell starting at column 0; own is the G of this row.
template <bool kGreenFirst, class Enc>
void SimpleRow(const uint16_t* r, const uint16_t* b, const uint16_t* g0, const uint16_t* g1,
               const uint16_t* own, uint32_t width, const Enc& enc, uint8_t* out) {
    uint32_t x = 0;
    for (; x + 1 < width; x += 2) {
        const uint32_t meanGreen = (g0[x] + g1[x] + 1u) >> 1;
        enc.Put(out, x, r[x], kGreenFirst ? own[x] : meanGreen, b[x]);
        enc.Put(out, x + 1, r[x], kGreenFirst ? meanGreen : own[x], b[x]);
    }
    if (x < width) {
        const uint32_t meanGreen = (g0[x] + g1[x] + 1u) >> 1;
        enc.Put(out, x, r[x], kGreenFirst ? own[x] : meanGreen, b[x]);
    }
}

template <class Enc>
void Simple(const Format& format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t y0,
            uint32_t y1, Enc enc, uint8_t* dst) {
    // Where R, B and the two G lie in the cell: index row * 2 + column.
    int red = 0, blue = 0, green[2] = {0, 0}, greens = 0;
    for (int i = 0; i < 4; ++i) {
        const Channel site = format.site[i / 2][i % 2];
        if (site == kRed) red = i;
        if (site == kBlue) blue = i;
        if (site == kGreen && greens < 2) green[greens++] = i;
    }
    PaddedRows rows(src, width, height, format);
    const size_t dstRow = size_t{width} * Enc::kBytes;
    for (uint32_t y = y0; y < y1; ++y) {
        const int64_t top = y & ~1u;
        const uint16_t* cell[2] = {rows.Row(top), rows.Row(top + 1)};
        auto at = [&](int i) { return cell[i / 2] + i % 2; };
        enc.Row(y);
        uint8_t* out = dst + dstRow * y;
        const uint32_t py = y & 1;
        // The G of this row is the one of the two in row py.
        const int ownGreen = green[0] / 2 == static_cast<int>(py) ? green[0] : green[1];
        if (format.site[py][0] == kGreen) {
            SimpleRow<true>(at(red), at(blue), at(green[0]), at(green[1]), at(ownGreen), width, enc,
                            out);
        } else {
            SimpleRow<false>(at(red), at(blue), at(green[0]), at(green[1]), at(ownGreen), width,
                             enc, out);
        }
    }
}

// --- sources without a mosaic ---
template <class Enc>
void Direct(const Format& format, const uint8_t* src, uint32_t width, uint32_t y0, uint32_t y1,
            Enc enc, uint8_t* dst) {
    const size_t srcRow = size_t{width} * format.bytesPerPixel;
    const size_t dstRow = size_t{width} * Enc::kBytes;
    const uint32_t mask = zynsdk::pixel::MaxSample(format.sampleBits);
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* p = src + srcRow * y;
        uint8_t* out = dst + dstRow * y;
        enc.Row(y);
        switch (format.layout) {
            case Layout::Mono:
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t v = zynsdk::pixel::ReadSample(p, x, format.bytesPerPixel, mask);
                    enc.Put(out, x, v, v, v);
                }
                break;
            case Layout::RGB:
                for (uint32_t x = 0; x < width; ++x, p += 3) enc.Put(out, x, p[0], p[1], p[2]);
                break;
            case Layout::BGR:
                for (uint32_t x = 0; x < width; ++x, p += 3) enc.Put(out, x, p[2], p[1], p[0]);
                break;
            case Layout::BGRX:
                for (uint32_t x = 0; x < width; ++x, p += 4) enc.Put(out, x, p[2], p[1], p[0]);
                break;
            case Layout::RGB565:
                for (uint32_t x = 0; x < width; ++x, p += 2) {
                    const uint32_t word = p[0] | (uint32_t{p[1]} << 8);
                    const uint32_t r5 = word >> 11, g6 = (word >> 5) & 0x3F, b5 = word & 0x1F;
                    enc.Put(out, x, (r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4),
                            (b5 << 3) | (b5 >> 2));
                }
                break;
            case Layout::Bayer:
                break;
        }
    }
}

template <class Enc>
void Run(const ConvertJob& job, uint32_t y0, uint32_t y1, Enc enc) {
    const Format& format = *job.format;
    if (format.layout != Layout::Bayer) {
        Direct(format, job.src, job.width, y0, y1, enc, job.dst);
    } else if (job.bilinear) {
        Bilinear(format, job.src, job.width, job.height, y0, y1, enc, job.dst);
    } else {
        Simple(format, job.src, job.width, job.height, y0, y1, enc, job.dst);
    }
}

}  // namespace

void MonoToMono8(const Format& format, const uint8_t* src, size_t first, size_t end, uint8_t* dst) {
    if (format.bytesPerPixel == 1) {
        std::memcpy(dst + first, src + first, end - first);
        return;
    }
    const uint32_t mask = zynsdk::pixel::MaxSample(format.sampleBits);
    const uint32_t shift = format.sampleBits - 8u;
    for (size_t i = first; i < end; ++i) {
        dst[i] = static_cast<uint8_t>(zynsdk::pixel::ReadSample(src, i, 2, mask) >> shift);
    }
}

void ConvertReference(const ConvertJob& job, uint32_t y0, uint32_t y1) {
    const Tables t{job.table[0], job.table[1], job.table[2]};
    switch (job.encoding) {
        case Encoding::RGB24:
            Run(job, y0, y1, EncodeRGB24{t});
            break;
        case Encoding::RGB32:
            Run(job, y0, y1, EncodeRGB32{t});
            break;
        case Encoding::RGB16:
            Run(job, y0, y1, EncodeRGB16{t});
            break;
        case Encoding::Luma:
            Run(job, y0, y1, EncodeLuma{t});
            break;
        case Encoding::BayerBG:
            Run(job, y0, y1, EncodeBayerBG{t});
            break;
    }
}

}  // namespace zynsdk::imaging
