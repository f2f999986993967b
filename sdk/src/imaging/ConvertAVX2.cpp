// The AVX2 kernel: ConvertKernels.inl on 256-bit vectors (16 lanes of 16
// bits in one register). Run only where the processor has AVX2 (BestKernel).
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imaging/ConvertKernels.h"

#if defined(__GNUC__)
#pragma GCC target("avx2")
#endif

// Names the function that the kernel source included below defines, so it must come before that
// include.
#define ZYN_KERNEL_NAME ConvertAVX2

namespace {

struct W {
    __m256i v;
};

inline W Splat(int16_t value) { return {_mm256_set1_epi16(value)}; }
inline W Widen(const uint8_t* p) {
    return {_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
}
inline W WidenBytes(__m128i bytes) { return {_mm256_cvtepu8_epi16(bytes)}; }
inline W Load(const uint8_t* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
inline void Store(uint16_t* p, W a) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), a.v); }
inline W And(W a, W b) { return {_mm256_and_si256(a.v, b.v)}; }
inline W Add(W a, W b) { return {_mm256_add_epi16(a.v, b.v)}; }
inline W AddSat(W a, W b) { return {_mm256_adds_epi16(a.v, b.v)}; }
inline W Avg(W a, W b) { return {_mm256_avg_epu16(a.v, b.v)}; }
inline W Srli2(W a) { return {_mm256_srli_epi16(a.v, 2)}; }
inline W Sll(W a, __m128i count) { return {_mm256_sll_epi16(a.v, count)}; }
inline W Srl(W a, __m128i count) { return {_mm256_srl_epi16(a.v, count)}; }
inline W MulHi(W a, W b) { return {_mm256_mulhi_epu16(a.v, b.v)}; }
inline W MulLo(W a, W b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
inline W Xor(W a, W b) { return {_mm256_xor_si256(a.v, b.v)}; }
inline W SubSatU(W a, W b) { return {_mm256_subs_epu16(a.v, b.v)}; }
inline W CmpEq(W a, W b) { return {_mm256_cmpeq_epi16(a.v, b.v)}; }
// Even lanes of `even`, odd lanes of `odd`.
inline W BlendOdd(W even, W odd) { return {_mm256_blend_epi16(even.v, odd.v, 0xAA)}; }
inline W DupEven(W a) {
    return {_mm256_or_si256(_mm256_and_si256(a.v, _mm256_set1_epi32(0xFFFF)),
                            _mm256_slli_epi32(a.v, 16))};
}
inline W DupOdd(W a) {
    return {_mm256_or_si256(_mm256_srli_epi32(a.v, 16),
                            _mm256_andnot_si256(_mm256_set1_epi32(0xFFFF), a.v))};
}
inline W Or(W a, W b) { return {_mm256_or_si256(a.v, b.v)}; }
inline W Srli8(W a) { return {_mm256_srli_epi16(a.v, 8)}; }
// Per 128-bit half: the bytes of `even`'s lanes, then those of `odd`'s,
// saturated to 0..255.
inline W PackPairs(W even, W odd) { return {_mm256_packus_epi16(even.v, odd.v)}; }
// The same byte shuffle in each half.
inline W Shuffle(W a, const uint8_t* mask) {
    return {_mm256_shuffle_epi8(
        a.v, _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mask))))};
}
inline __m128i Low(W a) { return _mm256_castsi256_si128(a.v); }
inline __m128i High(W a) { return _mm256_extracti128_si256(a.v, 1); }
// 32 pixels, each half's bytes in PackPairs' order; after the masks below.
void StoreRGB24Wide(uint8_t* out, W r, W g, W b);
inline __m128i PackU8(W a) {
    return _mm_packus_epi16(_mm256_castsi256_si128(a.v), _mm256_extracti128_si256(a.v, 1));
}

}  // namespace

#include "imaging/ConvertKernels.inl"

namespace {

// 32 pixels (pixels 0..15 in the low half): the 128-bit interleave in each
// half at once, the halves stored apart.
void StoreRGB24Wide(uint8_t* out, W r, W g, W b) {
    __m256i block[3];
    for (int i = 0; i < 3; ++i) {
        const __m256i mb = _mm256_broadcastsi128_si256(Mask(kPairedInterleave.m[i][0]));
        const __m256i mg = _mm256_broadcastsi128_si256(Mask(kPairedInterleave.m[i][1]));
        const __m256i mr = _mm256_broadcastsi128_si256(Mask(kPairedInterleave.m[i][2]));
        block[i] = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(b.v, mb), _mm256_shuffle_epi8(g.v, mg)),
            _mm256_shuffle_epi8(r.v, mr));
    }
    for (int i = 0; i < 3; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i),
                         _mm256_castsi256_si128(block[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48 + 16 * i),
                         _mm256_extracti128_si256(block[i], 1));
    }
}

}  // namespace
