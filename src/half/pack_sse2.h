// SSE2 packing, eight floats to eight halves per step, branch-free.
//
// The 32-bit lanes do what needs the whole pattern: drop the sign, shift the
// exponent and top ten fraction bits down and rebias them, and test for NaN.
// The signed saturating pack to 16 bits then pins everything from 2^17 up at
// 0x7FFF, so one 16-bit minimum saturates to infinity and one compare
// flushes what lies below the smallest normal half. NaN lanes are the only
// ones that need their fraction back, with the lowest bit forced on when the
// top ten are zero. The sign comes from a plain saturating pack of the
// input, which keeps each lane's sign in bit 15.
#ifndef TARN_HALF_PACK_SSE2_H
#define TARN_HALF_PACK_SSE2_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "pack_scalar.h"

namespace tarn {

inline __m128i pack8_sse2(__m128i v0, __m128i v1) {
  const __m128i magnitude_mask = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i infinity = _mm_set1_epi32(0x7F800000);
  const __m128i rebias = _mm_set1_epi32(112 << 10);
  const __m128i fraction_mask = _mm_set1_epi32(0x3FF);

  const __m128i a0 = _mm_and_si128(v0, magnitude_mask);
  const __m128i a1 = _mm_and_si128(v1, magnitude_mask);
  const __m128i x0 = _mm_srli_epi32(a0, 13);  // exponent and top ten fraction bits
  const __m128i x1 = _mm_srli_epi32(a1, 13);

  // (e - 112) << 10 | g: the half for normal results, at most 0x3FF (or
  // negative) below 2^-14, 0x7C00 or more from 2^16.
  __m128i h = _mm_packs_epi32(_mm_sub_epi32(x0, rebias), _mm_sub_epi32(x1, rebias));
  h = _mm_min_epi16(h, _mm_set1_epi16(0x7C00));
  h = _mm_and_si128(h, _mm_cmpgt_epi16(h, _mm_set1_epi16(0x03FF)));

  const __m128i nan = _mm_packs_epi32(_mm_cmpgt_epi32(a0, infinity), _mm_cmpgt_epi32(a1, infinity));
  const __m128i fraction =
      _mm_packs_epi32(_mm_and_si128(x0, fraction_mask), _mm_and_si128(x1, fraction_mask));
  h = _mm_or_si128(h, _mm_and_si128(nan, _mm_max_epi16(fraction, _mm_set1_epi16(1))));

  const __m128i sign = _mm_and_si128(_mm_packs_epi32(v0, v1), _mm_set1_epi16(-0x8000));
  return _mm_or_si128(h, sign);
}

// Eight halves to memory: an ordinary store, or with kStream a
// non-temporal one, which needs dst 16-byte aligned and a store fence
// before the outputs are published.
template <bool kStream>
inline void store8(std::uint16_t* dst, __m128i h) {
  if constexpr (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), h);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), h);
  }
}

// Whole blocks of eight; returns how many elements it packed. The unaligned
// load and the store intrinsics are defined for any aliasing, and each block
// is read completely before its outputs are written. Those outputs lie below
// the block's own inputs, so packing in place is safe.
namespace sse2 {
constexpr std::size_t kBlock = 8;
constexpr std::size_t kStreamAlignment = 16;

template <bool kStream = false>
inline std::size_t pack_blocks(std::uint16_t* dst, const float* src, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
    store8<kStream>(dst + i, pack8_sse2(v0, v1));
  }
  return i;
}

inline void pack_part_block(std::uint16_t* dst, const float* src, std::size_t count) {
  pack_scalar(dst, src, count);
}
}  // namespace sse2

}  // namespace tarn

#endif  // TARN_HALF_PACK_SSE2_H
