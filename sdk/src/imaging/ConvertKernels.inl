// The vector kernels' body, compiled once per instruction set: the including
// file defines ZYN_KERNEL_NAME (the entry point), includes its headers, sets
// the compiler's target and defines the 16-lane vector type W with its
// operations (see ConvertSSSE3.cpp). Everything here is internal to that
// file's unnamed namespace, so no function compiled for one instruction set
// is ever shared with code compiled for another.
//
// A row is done 16 pixels per step, all in 16-bit lanes: the samples of the
// three rows around it are loaded at x - 1, x and x + 1, the interpolations
// are sums, means and per-lane blends (even and odd lanes are the two sites
// of the row), the gains are a high multiply, a shift and a saturating add
// per channel (or the tables, one lookup per sample; nothing for a channel
// whose table is the identity), and the three 8-bit channels are
// interleaved into the destination with byte shuffles. Where the 3x3
// filter mirrors (the image's first two and last columns) a step runs on a
// mirrored copy of the samples there; the row's tail a step cannot take
// goes through Pixel(), the per-pixel form of the reference.

namespace {

using zynsdk::imaging::ConvertJob;
using zynsdk::imaging::Encoding;
using zynsdk::imaging::IntegerGains;
using zynsdk::pixel::Channel;
using zynsdk::pixel::Format;
using zynsdk::pixel::kBlue;
using zynsdk::pixel::kGreen;
using zynsdk::pixel::kRed;
using zynsdk::pixel::Layout;

constexpr uint32_t kStep = 16;

uint32_t Mirror(int64_t i, uint32_t n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * (int64_t{n} - 1) - i;
    if (i < 0) i = 0;
    if (i >= n) i = n - 1;
    return static_cast<uint32_t>(i);
}

// --- the scalar path: one pixel exactly as the reference computes it ---

struct Rows {
    const uint8_t* up;
    const uint8_t* cur;
    const uint8_t* down;
    const uint8_t* cell[2];  // the rows of the 2x2 cell holding this row
};

uint32_t Sample(const ConvertJob& job, const uint8_t* row, int64_t x, uint32_t mask) {
    const uint32_t i = Mirror(x, job.width);
    if (job.format->bytesPerPixel == 1) return row[i] & mask;
    return (uint32_t{row[2 * size_t{i}]} | (uint32_t{row[2 * size_t{i} + 1]} << 8)) & mask;
}

void Pixel(const ConvertJob& job, const Rows& rows, uint32_t y, uint32_t x, uint8_t* out) {
    const Format& f = *job.format;
    const uint32_t mask = zynsdk::pixel::MaxSample(f.sampleBits);
    uint32_t c[3] = {0, 0, 0};
    if (f.layout == Layout::Mono) {
        c[0] = c[1] = c[2] = Sample(job, rows.cur, x, mask);
    } else if (f.layout == Layout::RGB || f.layout == Layout::BGR) {
        const uint8_t* p = rows.cur + 3 * size_t{x};
        const bool rgb = f.layout == Layout::RGB;
        c[0] = rgb ? p[0] : p[2];
        c[1] = p[1];
        c[2] = rgb ? p[2] : p[0];
    } else if (job.bilinear) {
        auto s = [&](const uint8_t* row, int64_t dx) { return Sample(job, row, x + dx, mask); };
        const Channel site = f.site[y & 1][x & 1];
        if (site == kGreen) {
            const Channel other = f.site[y & 1][0] == kGreen ? f.site[y & 1][1] : f.site[y & 1][0];
            const uint32_t across = (s(rows.cur, -1) + s(rows.cur, 1) + 1u) >> 1;
            const uint32_t upright = (s(rows.up, 0) + s(rows.down, 0) + 1u) >> 1;
            c[kGreen] = s(rows.cur, 0);
            c[kRed] = other == kRed ? across : upright;
            c[kBlue] = other == kRed ? upright : across;
        } else {
            c[site] = s(rows.cur, 0);
            c[kGreen] =
                (s(rows.cur, -1) + s(rows.cur, 1) + s(rows.up, 0) + s(rows.down, 0) + 2u) >> 2;
            c[site == kRed ? kBlue : kRed] =
                (s(rows.up, -1) + s(rows.up, 1) + s(rows.down, -1) + s(rows.down, 1) + 2u) >> 2;
        }
    } else {
        const int64_t x0 = x & ~1u;
        uint32_t greens[2];
        int found = 0;
        for (int i = 0; i < 4; ++i) {
            const Channel site = f.site[i / 2][i % 2];
            const uint32_t v = Sample(job, rows.cell[i / 2], x0 + i % 2, mask);
            if (site == kGreen) {
                if (found < 2) greens[found++] = v;
            } else {
                c[site] = v;
            }
        }
        c[kGreen] = f.site[y & 1][x & 1] == kGreen ? Sample(job, rows.cur, x, mask)
                                                   : (greens[0] + greens[1] + 1u) >> 1;
    }
    const uint8_t r = job.table[0][c[0]], g = job.table[1][c[1]], b = job.table[2][c[2]];
    switch (job.encoding) {
        case Encoding::RGB24:
            out[3 * size_t{x}] = b;
            out[3 * size_t{x} + 1] = g;
            out[3 * size_t{x} + 2] = r;
            break;
        case Encoding::RGB32:
            out[4 * size_t{x}] = b;
            out[4 * size_t{x} + 1] = g;
            out[4 * size_t{x} + 2] = r;
            out[4 * size_t{x} + 3] = 0xFF;
            break;
        default: {  // RGB16
            const uint32_t word = ((r >> 3u) << 11) | ((g >> 2u) << 5) | (b >> 3u);
            out[2 * size_t{x}] = static_cast<uint8_t>(word & 0xFF);
            out[2 * size_t{x} + 1] = static_cast<uint8_t>(word >> 8);
            break;
        }
    }
}

// --- the vector path ---

// Byte-shuffle masks interleaving 16 B, G and R bytes into 48 bytes of
// 24-bit colour: kInterleave[block][channel] picks, for each byte of output
// block 0..2, the channel's byte that lands there (0x80: none).
struct ShuffleMasks {
    alignas(16) uint8_t m[3][3][16];
};
constexpr ShuffleMasks MakeInterleave() {
    ShuffleMasks s{};
    for (int block = 0; block < 3; ++block) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int i = 0; i < 16; ++i) {
                const int p = block * 16 + i;
                s.m[block][channel][i] = p % 3 == channel ? static_cast<uint8_t>(p / 3) : 0x80;
            }
        }
    }
    return s;
}
// The reverse: kDeinterleave[channel][block] gathers channel bytes 0..15 of
// 16 packed 3-byte pixels from input block 0..2.
constexpr ShuffleMasks MakeDeinterleave() {
    ShuffleMasks s{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int block = 0; block < 3; ++block) {
            for (int i = 0; i < 16; ++i) {
                const int p = 3 * i + channel;
                s.m[channel][block][i] =
                    p / 16 == block ? static_cast<uint8_t>(p % 16) : static_cast<uint8_t>(0x80);
            }
        }
    }
    return s;
}
// Where PackPairs puts pixel p (0..15) of a half: its even pixels first.
constexpr uint8_t PairedByte(int p) { return static_cast<uint8_t>(p % 2 == 0 ? p / 2 : 8 + p / 2); }
// kInterleave for channel bytes in PackPairs' order.
constexpr ShuffleMasks MakePairedInterleave() {
    ShuffleMasks s = MakeInterleave();
    for (auto& block : s.m) {
        for (auto& channel : block) {
            for (uint8_t& byte : channel) {
                if (byte != 0x80) byte = PairedByte(byte);
            }
        }
    }
    return s;
}
struct ByteMask {
    alignas(16) uint8_t m[16];
};
// PackPairs' order back to pixel order.
constexpr ByteMask MakeUnpair() {
    ByteMask s{};
    for (int p = 0; p < 16; ++p) s.m[p] = PairedByte(p);
    return s;
}
constexpr ShuffleMasks kInterleave = MakeInterleave();
constexpr ShuffleMasks kPairedInterleave = MakePairedInterleave();
constexpr ShuffleMasks kDeinterleave = MakeDeinterleave();
constexpr ByteMask kUnpair = MakeUnpair();

inline __m128i Mask(const uint8_t* m) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// 16 pixels; `masks` says where each pixel's byte is in r, g and b.
inline void StoreRGB24(uint8_t* out, __m128i r, __m128i g, __m128i b,
                       const ShuffleMasks& masks = kInterleave) {
    for (int block = 0; block < 3; ++block) {
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, Mask(masks.m[block][0])),
                                                    _mm_shuffle_epi8(g, Mask(masks.m[block][1]))),
                                       _mm_shuffle_epi8(r, Mask(masks.m[block][2])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * block), v);
    }
}

inline void StoreRGB32(uint8_t* out, __m128i r, __m128i g, __m128i b) {
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i raLow = _mm_unpacklo_epi8(r, opaque), raHigh = _mm_unpackhi_epi8(r, opaque);
    auto* p = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(p, _mm_unpacklo_epi16(bgLow, raLow));
    _mm_storeu_si128(p + 1, _mm_unpackhi_epi16(bgLow, raLow));
    _mm_storeu_si128(p + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
    _mm_storeu_si128(p + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
}

inline __m128i Word565(__m128i r, __m128i g, __m128i b) {  // 8 pixels in 16-bit lanes
    const __m128i red = _mm_slli_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), 8);
    const __m128i green = _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFC)), 3);
    return _mm_or_si128(_mm_or_si128(red, green), _mm_srli_epi16(b, 3));
}

inline void StoreRGB16(uint8_t* out, __m128i r, __m128i g, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    auto* p = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(p, Word565(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero),
                                _mm_unpacklo_epi8(b, zero)));
    _mm_storeu_si128(p + 1, Word565(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero),
                                    _mm_unpackhi_epi8(b, zero)));
}

// The gains of one channel on 16 samples, to 16 bytes, in one of the forms
// of IntegerGains or through the tables.
enum class GainForm { Table, Narrow, Wide };

template <GainForm kForm>
struct Gains {
    const IntegerGains* integer;
    const uint8_t* const* table;
    __m128i inputShift;
    // Narrow: ((v << inputShift) * multiplier) >> 16 >> shift is
    // ((v << before) * multiplier) >> 16 >> after, the one of the two shifts
    // that is not zero left out.
    __m128i before[3];
    __m128i after[3];
    bool shiftAfter[3];
    W multiplier[3];
    W fraction[3];
    W offset[3];
    bool offsets[3];
    // The channel's table maps every 8-bit sample to itself (a gain of 1
    // without offset, as white balance leaves green): nothing to do.
    bool identity[3];

    explicit Gains(const ConvertJob& job) : integer(job.integer), table(job.table) {
        for (int c = 0; c < 3; ++c) {
            identity[c] = job.format->sampleBits == 8;
            for (uint32_t v = 0; v < 256 && identity[c]; ++v) identity[c] = table[c][v] == v;
        }
        inputShift = _mm_setzero_si128();
        for (int c = 0; c < 3; ++c) {
            before[c] = after[c] = _mm_setzero_si128();
            shiftAfter[c] = offsets[c] = false;
            multiplier[c] = fraction[c] = offset[c] = Splat(0);
        }
        if (integer == nullptr) return;
        inputShift = _mm_cvtsi32_si128(integer->inputShift);
        for (int c = 0; c < 3; ++c) {
            const int difference = int{integer->inputShift} - int{integer->shift[c]};
            before[c] = _mm_cvtsi32_si128(std::max(difference, 0));
            after[c] = _mm_cvtsi32_si128(std::max(-difference, 0));
            shiftAfter[c] = difference < 0;
            offsets[c] = integer->offset[c] != 0;
            multiplier[c] = Splat(static_cast<int16_t>(integer->multiplier[c]));
            fraction[c] = Splat(static_cast<int16_t>(integer->fraction[c]));
            offset[c] = Splat(integer->offset[c]);
        }
    }

    // Gains and offset of channel c, before the clamp to 0..255.
    inline W Unclamped(int c, W v) const {
        if (identity[c]) return v;
        W q;
        if constexpr (kForm == GainForm::Wide) {
            // x * (multiplier * 2^16 + fraction) >> 32: the high word of
            // x * multiplier, plus the carry out of its low word and the
            // high word of x * fraction.
            const W x = Sll(v, inputShift);
            const W low = MulLo(x, multiplier[c]);
            const W high = MulHi(x, fraction[c]);
            const W ones = Splat(-1);
            const W noCarry = CmpEq(SubSatU(high, Xor(low, ones)), Splat(0));
            q = Add(Add(MulHi(x, multiplier[c]), noCarry), Splat(1));
        } else {
            q = MulHi(Sll(v, before[c]), multiplier[c]);
            if (shiftAfter[c]) q = Srl(q, after[c]);
        }
        return offsets[c] ? AddSat(q, offset[c]) : q;
    }

    inline __m128i Apply(int c, W v) const {
        if constexpr (kForm != GainForm::Table) {
            return PackU8(Unclamped(c, v));
        } else {
            if (identity[c]) return PackU8(v);
            alignas(32) uint16_t samples[kStep];
            alignas(16) uint8_t bytes[kStep];
            Store(samples, v);
            const uint8_t* t = table[c];
            for (uint32_t i = 0; i < kStep; ++i) bytes[i] = t[samples[i]];
            return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        }
    }

    // The same as 16-bit lanes that saturate to those bytes.
    inline W Lanes(int c, W v) const {
        if constexpr (kForm != GainForm::Table) {
            return Unclamped(c, v);
        } else {
            if (identity[c]) return v;
            alignas(32) uint16_t samples[kStep];
            Store(samples, v);
            const uint8_t* t = table[c];
            for (uint32_t i = 0; i < kStep; ++i) samples[i] = t[samples[i]];
            return Load(reinterpret_cast<const uint8_t*>(samples));
        }
    }
};

// A fresh frame's rows would keep the steps waiting on memory with the
// processor's own prefetchers alone: the steps ask for the lines some way
// ahead of the row below (the one of the three rows not read before, and
// past its end the next row's) and of the destination.
constexpr uintptr_t kReadAhead = 1024, kWriteAhead = 3072;
inline void Ahead(const uint8_t* below, const uint8_t* out) {
    const auto in = reinterpret_cast<uintptr_t>(below) + kReadAhead;
    const auto to = reinterpret_cast<uintptr_t>(out) + kWriteAhead;
    _mm_prefetch(reinterpret_cast<const char*>(in), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(to), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(to + 64), _MM_HINT_T0);
}

template <Encoding kEncoding, class G>
inline void Put(const G& gains, uint8_t* out, W r, W g, W b) {
    const __m128i r8 = gains.Apply(0, r), g8 = gains.Apply(1, g), b8 = gains.Apply(2, b);
    if constexpr (kEncoding == Encoding::RGB24) {
        StoreRGB24(out, r8, g8, b8);
    } else if constexpr (kEncoding == Encoding::RGB32) {
        StoreRGB32(out, r8, g8, b8);
    } else {
        StoreRGB16(out, r8, g8, b8);
    }
}

constexpr size_t BytesOf(Encoding e) {
    return e == Encoding::RGB24 ? 3 : e == Encoding::RGB32 ? 4 : 2;
}

template <uint32_t kBytes>
inline W LoadSamples(const uint8_t* row, uint32_t x, W mask) {
    if constexpr (kBytes == 1) {
        return Widen(row + x);
    } else {
        return And(Load(row + 2 * size_t{x}), mask);
    }
}

// Which value a channel takes at a site of a row whose other colour is
// kRowOther, among the values computed for every lane.
enum class Pick { Own, Across, Upright, Cross, Diagonal };
constexpr Pick PickFor(Channel channel, Channel site, Channel rowOther) {
    if (site == kGreen) {
        if (channel == kGreen) return Pick::Own;
        return (channel == kRed) == (rowOther == kRed) ? Pick::Across : Pick::Upright;
    }
    if (channel == site) return Pick::Own;
    return channel == kGreen ? Pick::Cross : Pick::Diagonal;
}

template <Pick kPick>
inline W Choose(W own, W across, W upright, W cross, W diagonal) {
    if constexpr (kPick == Pick::Own) return own;
    if constexpr (kPick == Pick::Across) return across;
    if constexpr (kPick == Pick::Upright) return upright;
    if constexpr (kPick == Pick::Cross) return cross;
    return diagonal;
}

template <Channel kChannel, Channel kEven, Channel kOdd>
inline W ChannelOf(W own, W across, W upright, W cross, W diagonal) {
    constexpr Channel kRowOther = kEven == kGreen ? kOdd : kEven;
    constexpr Pick kEvenPick = PickFor(kChannel, kEven, kRowOther);
    constexpr Pick kOddPick = PickFor(kChannel, kOdd, kRowOther);
    const W even = Choose<kEvenPick>(own, across, upright, cross, diagonal);
    if constexpr (kEvenPick == kOddPick) return even;
    return BlendOdd(even, Choose<kOddPick>(own, across, upright, cross, diagonal));
}

template <Encoding kEncoding, uint32_t kBytes, Channel kEven, Channel kOdd, class G>
void BilinearSteps(const G& gains, const Rows& rows, uint32_t x, uint32_t end, W mask,
                   uint8_t* out) {
    const W two = Splat(2);
    for (; x < end; x += kStep) {
        Ahead(rows.down + kBytes * size_t{x}, out + BytesOf(kEncoding) * x);
        const W cl = LoadSamples<kBytes>(rows.cur, x - 1, mask);
        const W own = LoadSamples<kBytes>(rows.cur, x, mask);
        const W cr = LoadSamples<kBytes>(rows.cur, x + 1, mask);
        const W u = LoadSamples<kBytes>(rows.up, x, mask);
        const W d = LoadSamples<kBytes>(rows.down, x, mask);
        const W across = Avg(cl, cr);
        const W upright = Avg(u, d);
        const W cross = Srli2(Add(Add(cl, cr), Add(Add(u, d), two)));
        const W ul = LoadSamples<kBytes>(rows.up, x - 1, mask);
        const W ur = LoadSamples<kBytes>(rows.up, x + 1, mask);
        const W dl = LoadSamples<kBytes>(rows.down, x - 1, mask);
        const W dr = LoadSamples<kBytes>(rows.down, x + 1, mask);
        const W diagonal = Srli2(Add(Add(ul, ur), Add(Add(dl, dr), two)));
        Put<kEncoding>(gains, out + BytesOf(kEncoding) * x,
                       ChannelOf<kRed, kEven, kOdd>(own, across, upright, cross, diagonal),
                       ChannelOf<kGreen, kEven, kOdd>(own, across, upright, cross, diagonal),
                       ChannelOf<kBlue, kEven, kOdd>(own, across, upright, cross, diagonal));
    }
}

// 2x2 cells: the value of the cell's site (row, column) in both lanes of
// each pixel pair.
template <uint32_t kBytes, int kSite>
inline W CellValue(const Rows& rows, uint32_t x, W mask) {
    const W v = LoadSamples<kBytes>(rows.cell[kSite / 2], x, mask);
    if constexpr (kSite % 2 == 0) {
        return DupEven(v);
    } else {
        return DupOdd(v);
    }
}

template <uint32_t kBytes>
inline W CellValueAt(int site, const Rows& rows, uint32_t x, W mask) {
    switch (site) {
        case 0:
            return CellValue<kBytes, 0>(rows, x, mask);
        case 1:
            return CellValue<kBytes, 1>(rows, x, mask);
        case 2:
            return CellValue<kBytes, 2>(rows, x, mask);
        default:
            return CellValue<kBytes, 3>(rows, x, mask);
    }
}

struct CellSites {
    int red, blue, green0, green1;
    bool greenFirst;  // this row's G is at its even columns
};

template <Encoding kEncoding, uint32_t kBytes, class G>
void SimpleSteps(const G& gains, const Rows& rows, const CellSites& s, uint32_t x, uint32_t end,
                 W mask, uint8_t* out) {
    for (; x < end; x += kStep) {
        Ahead(rows.down + kBytes * size_t{x}, out + BytesOf(kEncoding) * x);
        const W r = CellValueAt<kBytes>(s.red, rows, x, mask);
        const W b = CellValueAt<kBytes>(s.blue, rows, x, mask);
        const W mean = Avg(CellValueAt<kBytes>(s.green0, rows, x, mask),
                           CellValueAt<kBytes>(s.green1, rows, x, mask));
        const W own = LoadSamples<kBytes>(rows.cur, x, mask);
        const W g = s.greenFirst ? BlendOdd(own, mean) : BlendOdd(mean, own);
        Put<kEncoding>(gains, out + BytesOf(kEncoding) * x, r, g, b);
    }
}

template <Encoding kEncoding, uint32_t kBytes, class G>
void MonoSteps(const G& gains, const Rows& rows, uint32_t x, uint32_t end, W mask, uint8_t* out) {
    for (; x < end; x += kStep) {
        Ahead(rows.down + kBytes * size_t{x}, out + BytesOf(kEncoding) * x);
        const W v = LoadSamples<kBytes>(rows.cur, x, mask);
        Put<kEncoding>(gains, out + BytesOf(kEncoding) * x, v, v, v);
    }
}

template <Encoding kEncoding, bool kRgb, class G>
void PackedSteps(const G& gains, const Rows& rows, uint32_t x, uint32_t end, uint8_t* out) {
    for (; x < end; x += kStep) {
        Ahead(rows.down + 3 * size_t{x}, out + BytesOf(kEncoding) * x);
        const auto* p = reinterpret_cast<const __m128i*>(rows.cur + 3 * size_t{x});
        const __m128i in[3] = {_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2)};
        __m128i channel[3];
        for (int c = 0; c < 3; ++c) {
            channel[c] =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], Mask(kDeinterleave.m[c][0])),
                                          _mm_shuffle_epi8(in[1], Mask(kDeinterleave.m[c][1]))),
                             _mm_shuffle_epi8(in[2], Mask(kDeinterleave.m[c][2])));
        }
        const W first = WidenBytes(channel[0]), second = WidenBytes(channel[1]),
                third = WidenBytes(channel[2]);
        Put<kEncoding>(gains, out + BytesOf(kEncoding) * x, kRgb ? first : third, second,
                       kRgb ? third : first);
    }
}

// --- 8-bit mosaics, 32 pixels per step as their even and odd columns ---
// One 32-byte load of a row from column x holds, in 16 lanes, the samples
// of columns x, x + 2, ... in the low bytes and x + 1, x + 3, ... in the
// high bytes: the two sites of the row apart, with no shuffles. The results
// go back together as bytes in pixel order.
constexpr uint32_t kWideStep = 2 * kStep;

struct EvenOdd {
    W even, odd;
};

inline EvenOdd Split(const uint8_t* row, uint32_t x) {
    const W words = Load(row + x);
    return {And(words, Splat(0xFF)), Srli8(words)};
}

template <Encoding kEncoding, class G>
inline void Put32(const G& gains, uint8_t* out, const EvenOdd& r, const EvenOdd& g,
                  const EvenOdd& b) {
    // Bytes of 16 pixels in each half, in PackPairs' order; the 24-bit
    // interleave takes them so, the others in pixel order.
    const W r8 = PackPairs(gains.Lanes(0, r.even), gains.Lanes(0, r.odd));
    const W g8 = PackPairs(gains.Lanes(1, g.even), gains.Lanes(1, g.odd));
    const W b8 = PackPairs(gains.Lanes(2, b.even), gains.Lanes(2, b.odd));
    if constexpr (kEncoding == Encoding::RGB24) {
        StoreRGB24Wide(out, r8, g8, b8);
    } else {
        const W r = Shuffle(r8, kUnpair.m), g = Shuffle(g8, kUnpair.m), b = Shuffle(b8, kUnpair.m);
        if constexpr (kEncoding == Encoding::RGB32) {
            StoreRGB32(out, Low(r), Low(g), Low(b));
            StoreRGB32(out + 64, High(r), High(g), High(b));
        } else {
            StoreRGB16(out, Low(r), Low(g), Low(b));
            StoreRGB16(out + 32, High(r), High(g), High(b));
        }
    }
}

// R, G, B at the pixels of one site kind of a row whose other colour is
// kRowOther, from the site's own sample and its neighbours.
template <Channel kSite, Channel kRowOther>
inline void Site(W own, W left, W right, W up, W down, W d0, W d1, W d2, W d3, W& r, W& g, W& b) {
    if constexpr (kSite == kGreen) {
        const W across = Avg(left, right), upright = Avg(up, down);
        g = own;
        r = kRowOther == kRed ? across : upright;
        b = kRowOther == kRed ? upright : across;
    } else {
        const W two = Splat(2);
        g = Srli2(Add(Add(left, right), Add(Add(up, down), two)));
        const W diagonal = Srli2(Add(Add(d0, d1), Add(Add(d2, d3), two)));
        r = kSite == kRed ? own : diagonal;
        b = kSite == kRed ? diagonal : own;
    }
}

template <Encoding kEncoding, Channel kEven, Channel kOdd, class G>
void Bilinear8Steps(const G& gains, const Rows& rows, uint32_t x, uint32_t end, uint8_t* out) {
    constexpr Channel kRowOther = kEven == kGreen ? kOdd : kEven;
    for (; x < end; x += kWideStep) {
        Ahead(rows.down + x, out + BytesOf(kEncoding) * x);
        // From x - 1: even lanes the column left of each even pixel, odd
        // lanes the even pixels; from x + 1: the odd pixels, and the column
        // right of each odd pixel.
        const EvenOdd cl = Split(rows.cur, x - 1), cr = Split(rows.cur, x + 1);
        const EvenOdd ul = Split(rows.up, x - 1), ur = Split(rows.up, x + 1);
        const EvenOdd dl = Split(rows.down, x - 1), dr = Split(rows.down, x + 1);
        EvenOdd r, g, b;
        Site<kEven, kRowOther>(cl.odd, cl.even, cr.even, ul.odd, dl.odd, ul.even, ur.even, dl.even,
                               dr.even, r.even, g.even, b.even);
        Site<kOdd, kRowOther>(cr.even, cl.odd, cr.odd, ur.even, dr.even, ul.odd, ur.odd, dl.odd,
                              dr.odd, r.odd, g.odd, b.odd);
        Put32<kEncoding>(gains, out + BytesOf(kEncoding) * x, r, g, b);
    }
}

template <Encoding kEncoding, class G>
void Simple8Steps(const G& gains, const Rows& rows, const CellSites& s, uint32_t py, uint32_t x,
                  uint32_t end, uint8_t* out) {
    for (; x < end; x += kWideStep) {
        Ahead(rows.down + x, out + BytesOf(kEncoding) * x);
        const EvenOdd cell[2] = {Split(rows.cell[0], x), Split(rows.cell[1], x)};
        auto at = [&](int site) {
            return site % 2 == 0 ? cell[site / 2].even : cell[site / 2].odd;
        };
        const W red = at(s.red), blue = at(s.blue);
        const W mean = Avg(at(s.green0), at(s.green1));
        const EvenOdd r{red, red}, b{blue, blue};
        const EvenOdd g = s.greenFirst ? EvenOdd{cell[py].even, mean} : EvenOdd{mean, cell[py].odd};
        Put32<kEncoding>(gains, out + BytesOf(kEncoding) * x, r, g, b);
    }
}

template <Encoding kEncoding, class G>
void Bilinear8Row(const G& gains, const ConvertJob& job, const Rows& rows, uint32_t y, uint32_t x,
                  uint32_t end, uint8_t* out) {
    const Channel even = job.format->site[y & 1][0];
    const Channel odd = job.format->site[y & 1][1];
    if (even == kRed) {
        Bilinear8Steps<kEncoding, kRed, kGreen>(gains, rows, x, end, out);
    } else if (even == kBlue) {
        Bilinear8Steps<kEncoding, kBlue, kGreen>(gains, rows, x, end, out);
    } else if (odd == kRed) {
        Bilinear8Steps<kEncoding, kGreen, kRed>(gains, rows, x, end, out);
    } else {
        Bilinear8Steps<kEncoding, kGreen, kBlue>(gains, rows, x, end, out);
    }
}

template <Encoding kEncoding, uint32_t kBytes, class G>
void BilinearRow(const G& gains, const ConvertJob& job, const Rows& rows, uint32_t y, uint32_t x,
                 uint32_t end, W mask, uint8_t* out) {
    const Channel even = job.format->site[y & 1][0];
    const Channel odd = job.format->site[y & 1][1];
    if (even == kRed) {
        BilinearSteps<kEncoding, kBytes, kRed, kGreen>(gains, rows, x, end, mask, out);
    } else if (even == kBlue) {
        BilinearSteps<kEncoding, kBytes, kBlue, kGreen>(gains, rows, x, end, mask, out);
    } else if (odd == kRed) {
        BilinearSteps<kEncoding, kBytes, kGreen, kRed>(gains, rows, x, end, mask, out);
    } else {
        BilinearSteps<kEncoding, kBytes, kGreen, kBlue>(gains, rows, x, end, mask, out);
    }
}

// n bytes, in 16-byte pieces (the last one overlapping) where n allows: the
// few bytes of the edges below cost a library call each otherwise.
inline void CopySmall(uint8_t* to, const uint8_t* from, size_t n) {
    if (n < 16) {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
        return;
    }
    for (size_t i = 0; i + 16 < n; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
}

// A copy of `count` samples of a row from column `from` (which may be
// outside the image), mirrored at its ends as Sample() reads them: the
// columns inside the image, [lead, lead + run) of the copy, are one run
// from column `start`; the others come from column[j].
constexpr uint32_t kEdgeSamples = kWideStep + 4;
struct EdgeCopy {
    uint32_t lead, run, count, start;
    uint32_t column[kEdgeSamples];
};

EdgeCopy PlanEdge(int64_t from, uint32_t count, uint32_t width) {
    EdgeCopy plan{};
    const int64_t inside = std::max<int64_t>(from, 0);
    const int64_t stop = std::min<int64_t>(from + count, width);
    plan.count = count;
    plan.lead = static_cast<uint32_t>(std::min<int64_t>(inside - from, count));
    plan.run = stop > inside ? static_cast<uint32_t>(stop - inside) : 0;
    plan.start = static_cast<uint32_t>(std::min<int64_t>(inside, width));
    for (uint32_t j = 0; j < count; ++j) plan.column[j] = Mirror(from + j, width);
    return plan;
}

template <uint32_t kBytes>
void CopyEdge(uint8_t* to, const uint8_t* row, const EdgeCopy& plan) {
    auto one = [&](uint32_t j) {
        const uint8_t* sample = row + kBytes * size_t{plan.column[j]};
        for (uint32_t b = 0; b < kBytes; ++b) to[kBytes * size_t{j} + b] = sample[b];
    };
    for (uint32_t j = 0; j < plan.lead; ++j) one(j);
    CopySmall(to + kBytes * size_t{plan.lead}, row + kBytes * size_t{plan.start},
              kBytes * size_t{plan.run});
    for (uint32_t j = plan.lead + plan.run; j < plan.count; ++j) one(j);
}

template <Encoding kEncoding, uint32_t kBytes, GainForm kForm>
void Convert(const ConvertJob& job, uint32_t y0, uint32_t y1) {
    const Format& f = *job.format;
    const Gains<kForm> gains(job);
    const W mask = Splat(static_cast<int16_t>(zynsdk::pixel::MaxSample(f.sampleBits)));
    const size_t srcRow = size_t{job.width} * f.bytesPerPixel;
    const size_t dstRow = size_t{job.width} * BytesOf(kEncoding);
    auto row = [&](int64_t y) { return job.src + srcRow * Mirror(y, job.height); };

    CellSites sites{0, 0, 0, 0, false};
    int greens = 0;
    for (int i = 0; i < 4; ++i) {
        const Channel site = f.site[i / 2][i % 2];
        if (site == kRed) sites.red = i;
        if (site == kBlue) sites.blue = i;
        if (site == kGreen && greens < 2) (greens++ == 0 ? sites.green0 : sites.green1) = i;
    }

    // The columns the steps take: [first, end), end - first a multiple of
    // the step. The 3x3 filter reads one sample either side, so it starts
    // at the first even column with a left neighbour and stops before the
    // last column.
    const bool mosaic = f.layout == Layout::Bayer;
    const bool wide = mosaic && kBytes == 1;  // 8-bit mosaics: 32 pixels per step
    const uint32_t step = wide ? kWideStep : kStep;
    const uint32_t first = mosaic && job.bilinear ? 2 : 0;
    const uint32_t limit = mosaic && job.bilinear ? (job.width > 0 ? job.width - 1 : 0) : job.width;
    const uint32_t end = limit > first ? first + (limit - first) / step * step : first;

    // After the whole steps, one more that ends at most a column short of
    // the limit, overlapping the last (it writes the same bytes again), so
    // that at most one pixel of each row is left to the scalar path.
    const uint32_t overlap = end > first && end < limit ? (limit - step) & ~1u : end;
    const uint32_t stepEnd = end > first && overlap != end ? overlap + step : end;

    // The 3x3 filter's edges, the first two columns and those after the
    // whole steps, are one step each on a copy of the three rows' samples
    // there, mirrored as Sample() reads them: on the left from column 0, on
    // the right from the even column whose step ends at or past the last.
    const bool edges = mosaic && job.bilinear;
    const uint32_t rightBase = job.width + 1 >= step ? (job.width + 1 - step) & ~1u : 0;
    const EdgeCopy edgePlan[2] = {PlanEdge(-2, step + 4, job.width),
                                  PlanEdge(int64_t{rightBase} - 2, step + 4, job.width)};
    alignas(32) uint8_t edgeRows[3][kEdgeSamples * 2];
    alignas(32) uint8_t edgeOut[4 * (kWideStep + 2)];
    constexpr size_t kOut = BytesOf(kEncoding);

    for (uint32_t y = y0; y < y1; ++y) {
        Rows rows{row(int64_t{y} - 1), row(y), row(int64_t{y} + 1), {nullptr, nullptr}};
        const int64_t top = y & ~1u;
        rows.cell[0] = row(top);
        rows.cell[1] = row(top + 1);
        uint8_t* out = job.dst + dstRow * y;
        auto steps = [&](const Rows& in, uint32_t from, uint32_t to, uint8_t* at) {
            if (f.layout == Layout::Mono) {
                MonoSteps<kEncoding, kBytes>(gains, in, from, to, mask, at);
            } else if (f.layout == Layout::RGB) {
                PackedSteps<kEncoding, true>(gains, in, from, to, at);
            } else if (f.layout == Layout::BGR) {
                PackedSteps<kEncoding, false>(gains, in, from, to, at);
            } else if (job.bilinear) {
                if (wide) {
                    Bilinear8Row<kEncoding>(gains, job, in, y, from, to, at);
                } else {
                    BilinearRow<kEncoding, kBytes>(gains, job, in, y, from, to, mask, at);
                }
            } else {
                CellSites s = sites;
                s.greenFirst = f.site[y & 1][0] == kGreen;
                if (wide) {
                    Simple8Steps<kEncoding>(gains, in, s, y & 1, from, to, at);
                } else {
                    SimpleSteps<kEncoding, kBytes>(gains, in, s, from, to, mask, at);
                }
            }
        };
        if (edges) {
            // Columns [from, to) of the step on the copy from column `base`.
            auto edge = [&](int side, uint32_t base, uint32_t from, uint32_t to) {
                const uint8_t* source[3] = {rows.up, rows.cur, rows.down};
                for (int r = 0; r < 3; ++r)
                    CopyEdge<kBytes>(edgeRows[r], source[r], edgePlan[side]);
                const Rows copy{edgeRows[0], edgeRows[1], edgeRows[2], {nullptr, nullptr}};
                steps(copy, 2, 2 + step, edgeOut);
                CopySmall(out + kOut * from, edgeOut + kOut * (2 + from - base),
                          kOut * (to - from));
            };
            edge(0, 0, 0, std::min(first, job.width));
            if (end > first) steps(rows, first, end, out);
            const uint32_t rest = std::max(end, first);
            if (rest < job.width) edge(1, rightBase, rest, job.width);
            continue;
        }
        for (uint32_t x = 0; x < std::min(first, job.width); ++x) Pixel(job, rows, y, x, out);
        if (end > first) {
            steps(rows, first, end, out);
            if (overlap != end) steps(rows, overlap, overlap + step, out);
        }
        for (uint32_t x = std::max(stepEnd, std::min(first, job.width)); x < job.width; ++x) {
            Pixel(job, rows, y, x, out);
        }
    }
}

template <Encoding kEncoding, uint32_t kBytes>
void ConvertForm(const ConvertJob& job, uint32_t y0, uint32_t y1) {
    if (job.integer == nullptr) {
        Convert<kEncoding, kBytes, GainForm::Table>(job, y0, y1);
    } else if (job.integer->wide) {
        Convert<kEncoding, kBytes, GainForm::Wide>(job, y0, y1);
    } else {
        Convert<kEncoding, kBytes, GainForm::Narrow>(job, y0, y1);
    }
}

template <Encoding kEncoding>
void ConvertEncoding(const ConvertJob& job, uint32_t y0, uint32_t y1) {
    if (job.format->bytesPerPixel == 1 || job.format->layout == Layout::RGB ||
        job.format->layout == Layout::BGR) {
        ConvertForm<kEncoding, 1>(job, y0, y1);
    } else {
        ConvertForm<kEncoding, 2>(job, y0, y1);
    }
}

}  // namespace

namespace zynsdk::imaging {

bool ZYN_KERNEL_NAME(const ConvertJob& job, uint32_t y0, uint32_t y1) {
    const Layout layout = job.format->layout;
    const bool source =
        layout == Layout::Mono || layout == Layout::Bayer ||
        ((layout == Layout::RGB || layout == Layout::BGR) && job.format->bytesPerPixel == 3);
    if (!source) return false;
    switch (job.encoding) {
        case Encoding::RGB24:
            ConvertEncoding<Encoding::RGB24>(job, y0, y1);
            return true;
        case Encoding::RGB32:
            ConvertEncoding<Encoding::RGB32>(job, y0, y1);
            return true;
        case Encoding::RGB16:
            ConvertEncoding<Encoding::RGB16>(job, y0, y1);
            return true;
        default:
            return false;
    }
}

}  // namespace zynsdk::imaging
