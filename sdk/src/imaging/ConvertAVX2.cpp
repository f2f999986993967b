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
inline __m128i PackU8(W a) {
    return _mm_packus_epi16(_mm256_castsi256_si128(a.v), _mm256_extracti128_si256(a.v, 1));
}

}  // namespace

#include "imaging/ConvertKernels.inl"
