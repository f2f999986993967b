// The SSSE3 kernel (the 32-bit Windows build's baseline is SSE2):
// ConvertKernels.inl on pairs of 128-bit vectors (16 lanes of 16 bits in
// two registers). Run only where the processor has SSSE3 (BestKernel).
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imaging/ConvertKernels.h"

#if defined(__GNUC__)
#pragma GCC target("ssse3")
#endif

// Supplies the vector vocabulary that ConvertKernels.inl is written against, with each 16-lane
// value held as two 128-bit halves. The helpers apply one instruction to both halves, so lane
// order is kept from load to store. The name macro and the helpers must come before the include;
// the wide RGB24 store is only declared there, because its body calls StoreRGB24.
#define ZYN_KERNEL_NAME ConvertSSSE3

namespace {

struct W {
    __m128i lo, hi;  // lanes 0..7, 8..15
};

inline W Splat(int16_t value) { return {_mm_set1_epi16(value), _mm_set1_epi16(value)}; }
inline W WidenBytes(__m128i bytes) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
}
inline W Widen(const uint8_t* p) {
    return WidenBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline W Load(const uint8_t* p) {
    const auto* q = reinterpret_cast<const __m128i*>(p);
    return {_mm_loadu_si128(q), _mm_loadu_si128(q + 1)};
}
inline void Store(uint16_t* p, W a) {
    auto* q = reinterpret_cast<__m128i*>(p);
    _mm_store_si128(q, a.lo);
    _mm_store_si128(q + 1, a.hi);
}
inline W And(W a, W b) { return {_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi)}; }
inline W Add(W a, W b) { return {_mm_add_epi16(a.lo, b.lo), _mm_add_epi16(a.hi, b.hi)}; }
inline W AddSat(W a, W b) { return {_mm_adds_epi16(a.lo, b.lo), _mm_adds_epi16(a.hi, b.hi)}; }
inline W Avg(W a, W b) { return {_mm_avg_epu16(a.lo, b.lo), _mm_avg_epu16(a.hi, b.hi)}; }
inline W Srli2(W a) { return {_mm_srli_epi16(a.lo, 2), _mm_srli_epi16(a.hi, 2)}; }
inline W Sll(W a, __m128i count) {
    return {_mm_sll_epi16(a.lo, count), _mm_sll_epi16(a.hi, count)};
}
inline W Srl(W a, __m128i count) {
    return {_mm_srl_epi16(a.lo, count), _mm_srl_epi16(a.hi, count)};
}
inline W MulHi(W a, W b) { return {_mm_mulhi_epu16(a.lo, b.lo), _mm_mulhi_epu16(a.hi, b.hi)}; }
inline W MulLo(W a, W b) { return {_mm_mullo_epi16(a.lo, b.lo), _mm_mullo_epi16(a.hi, b.hi)}; }
inline W Xor(W a, W b) { return {_mm_xor_si128(a.lo, b.lo), _mm_xor_si128(a.hi, b.hi)}; }
inline W SubSatU(W a, W b) { return {_mm_subs_epu16(a.lo, b.lo), _mm_subs_epu16(a.hi, b.hi)}; }
inline W CmpEq(W a, W b) { return {_mm_cmpeq_epi16(a.lo, b.lo), _mm_cmpeq_epi16(a.hi, b.hi)}; }
inline __m128i Select(__m128i evenMask, __m128i even, __m128i odd) {
    return _mm_or_si128(_mm_and_si128(evenMask, even), _mm_andnot_si128(evenMask, odd));
}
// Even lanes of `even`, odd lanes of `odd`.
inline W BlendOdd(W even, W odd) {
    const __m128i m = _mm_set1_epi32(0xFFFF);
    return {Select(m, even.lo, odd.lo), Select(m, even.hi, odd.hi)};
}
inline __m128i DupEven(__m128i a) {
    return _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(a, 16));
}
inline __m128i DupOdd(__m128i a) {
    return _mm_or_si128(_mm_srli_epi32(a, 16), _mm_andnot_si128(_mm_set1_epi32(0xFFFF), a));
}
inline W DupEven(W a) { return {DupEven(a.lo), DupEven(a.hi)}; }
inline W DupOdd(W a) { return {DupOdd(a.lo), DupOdd(a.hi)}; }
inline __m128i PackU8(W a) { return _mm_packus_epi16(a.lo, a.hi); }
inline W Or(W a, W b) { return {_mm_or_si128(a.lo, b.lo), _mm_or_si128(a.hi, b.hi)}; }
inline W Srli8(W a) { return {_mm_srli_epi16(a.lo, 8), _mm_srli_epi16(a.hi, 8)}; }
// Per half of 8 lanes: the bytes of `even`'s lanes, then those of `odd`'s,
// saturated to 0..255.
inline W PackPairs(W even, W odd) {
    return {_mm_packus_epi16(even.lo, odd.lo), _mm_packus_epi16(even.hi, odd.hi)};
}
// The same byte shuffle in each half.
inline W Shuffle(W a, const uint8_t* mask) {
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
    return {_mm_shuffle_epi8(a.lo, m), _mm_shuffle_epi8(a.hi, m)};
}
inline __m128i Low(W a) { return a.lo; }
inline __m128i High(W a) { return a.hi; }
// 32 pixels, each half's bytes in PackPairs' order; after the masks below.
void StoreRGB24Wide(uint8_t* out, W r, W g, W b);

}  // namespace

#include "imaging/ConvertKernels.inl"

namespace {

void StoreRGB24Wide(uint8_t* out, W r, W g, W b) {
    StoreRGB24(out, r.lo, g.lo, b.lo, kPairedInterleave);
    StoreRGB24(out + 48, r.hi, g.hi, b.hi, kPairedInterleave);
}

}  // namespace
