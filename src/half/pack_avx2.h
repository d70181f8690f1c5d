// AVX2 packing, in one of two forms chosen per block from the data:
//
// - When the range test lets the block through (exact_range.h says which
//   blocks, and why their results are the rule's), F16C's conversion packs
//   it, each value with its 13 low fraction bits cleared. The immediate
//   names round to nearest, so MXCSR's rounding control is not read (and,
//   with nothing to round, would not matter); no converted value is a
//   denormal and no result a half subnormal, so neither denormals-are-zero
//   nor flush-to-zero can touch them; nothing inexact, out of range or NaN
//   reaches the instruction, so it raises no exception flag.
// - Otherwise the integer form packs it, sixteen floats per step: the SSE2
//   steps on 256-bit registers. The 256-bit pack works within each 128-bit
//   half, so the 64-bit quarters come out in the order 0, 2, 1, 3 and one
//   permute at the end puts them back.
//
// A remaining block of eight goes through the SSE2 form.
#ifndef TARN_HALF_PACK_AVX2_H
#define TARN_HALF_PACK_AVX2_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "../common/compiler_hints.h"
#include "exact_range.h"
#include "pack_sse2.h"

namespace tarn {

inline __m256i pack16_avx2(__m256i v0, __m256i v1) {
  const __m256i magnitude_mask = _mm256_set1_epi32(0x7FFFFFFF);
  const __m256i infinity = _mm256_set1_epi32(0x7F800000);
  const __m256i rebias = _mm256_set1_epi32(112 << 10);
  const __m256i fraction_mask = _mm256_set1_epi32(0x3FF);

  const __m256i a0 = _mm256_and_si256(v0, magnitude_mask);
  const __m256i a1 = _mm256_and_si256(v1, magnitude_mask);
  const __m256i x0 = _mm256_srli_epi32(a0, 13);
  const __m256i x1 = _mm256_srli_epi32(a1, 13);

  __m256i h = _mm256_packs_epi32(_mm256_sub_epi32(x0, rebias), _mm256_sub_epi32(x1, rebias));
  h = _mm256_min_epi16(h, _mm256_set1_epi16(0x7C00));
  h = _mm256_and_si256(h, _mm256_cmpgt_epi16(h, _mm256_set1_epi16(0x03FF)));

  const __m256i nan =
      _mm256_packs_epi32(_mm256_cmpgt_epi32(a0, infinity), _mm256_cmpgt_epi32(a1, infinity));
  const __m256i fraction =
      _mm256_packs_epi32(_mm256_and_si256(x0, fraction_mask), _mm256_and_si256(x1, fraction_mask));
  h = _mm256_or_si256(h, _mm256_and_si256(nan, _mm256_max_epi16(fraction, _mm256_set1_epi16(1))));

  const __m256i sign = _mm256_and_si256(_mm256_packs_epi32(v0, v1), _mm256_set1_epi16(-0x8000));
  return _mm256_permute4x64_epi64(_mm256_or_si256(h, sign), _MM_SHUFFLE(3, 1, 2, 0));
}

// The range key of each lane (exact_range.h says which lanes it lets
// through, and why): the distance of v + v from 2^31.
inline __m256i range_key_avx2(__m256i v) {
  const __m256i doubled = _mm256_add_epi32(v, v);
  return _mm256_abs_epi32(
      _mm256_xor_si256(doubled, _mm256_set1_epi32(static_cast<int>(0x80000000u))));
}

inline bool all_in_exact_range_avx2(__m256i largest_key) {
  const __m256i outside =
      _mm256_cmpgt_epi32(largest_key, _mm256_set1_epi32(kExactRangeKeyLimit - 1));
  return _mm256_testz_si256(outside, outside);
}

// Eight floats that pass the range test to their halves: truncated by
// clearing the low fraction bits, then converted with nothing left to round.
//
// The halves are kept apart from their store (keep_store_apart).
inline __m128i convert8_f16c(__m256i v) {
  const __m256 truncated = _mm256_castsi256_ps(
      _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>(kTruncateToHalf))));
  __m128i h = _mm256_cvtps_ph(truncated, _MM_FROUND_TO_NEAREST_INT);
  keep_store_apart(h);
  return h;
}

inline __m256i load8_avx2(const float* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The signed maximum of the range keys of thirty-two floats.
inline __m256i largest_key32_avx2(__m256i v0, __m256i v1, __m256i v2, __m256i v3) {
  return _mm256_max_epi32(_mm256_max_epi32(range_key_avx2(v0), range_key_avx2(v1)),
                          _mm256_max_epi32(range_key_avx2(v2), range_key_avx2(v3)));
}

// As store8, sixteen halves; streaming needs dst 32-byte aligned.
template <bool kStream>
inline void store16(std::uint16_t* dst, __m256i h) {
  if constexpr (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), h);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), h);
  }
}

// As sse2::pack_blocks: whole blocks, each read before it is written. With
// kStream, dst must be 32-byte aligned; a last block of eight then lands on
// a 16-byte boundary, as the SSE2 streaming store needs.
//
// Sixty-four elements per turn with one range test: the conversions of
// eight blocks of eight then pay for one test, one branch and one loop step.
// A turn that fails the test starts a run of the integer form, in a loop of
// its own, which GCC gives its constants once per run (in a loop body shared
// by both forms, there are not registers enough for all of them, and it
// makes them anew for every block), and which tests again only after two
// turns' worth of elements. Then blocks of sixteen and one of eight.
namespace avx2 {
constexpr std::size_t kBlock = 8;
constexpr std::size_t kStreamAlignment = 32;

template <bool kStream = false>
inline std::size_t pack_blocks(std::uint16_t* dst, const float* src, std::size_t count) {
  std::size_t i = 0;
  while (i + 64 <= count) {
    const __m256i v0 = load8_avx2(src + i), v1 = load8_avx2(src + i + 8);
    const __m256i v2 = load8_avx2(src + i + 16), v3 = load8_avx2(src + i + 24);
    const __m256i v4 = load8_avx2(src + i + 32), v5 = load8_avx2(src + i + 40);
    const __m256i v6 = load8_avx2(src + i + 48), v7 = load8_avx2(src + i + 56);
    if (all_in_exact_range_avx2(_mm256_max_epi32(largest_key32_avx2(v0, v1, v2, v3),
                                                 largest_key32_avx2(v4, v5, v6, v7)))) {
      // All converted before any is stored: a store may overlap the inputs
      // (in place), so the compiler could not reuse loaded values across it
      // and would read them again.
      const __m128i h0 = convert8_f16c(v0), h1 = convert8_f16c(v1);
      const __m128i h2 = convert8_f16c(v2), h3 = convert8_f16c(v3);
      const __m128i h4 = convert8_f16c(v4), h5 = convert8_f16c(v5);
      const __m128i h6 = convert8_f16c(v6), h7 = convert8_f16c(v7);
      store8<kStream>(dst + i, h0);
      store8<kStream>(dst + i + 8, h1);
      store8<kStream>(dst + i + 16, h2);
      store8<kStream>(dst + i + 24, h3);
      store8<kStream>(dst + i + 32, h4);
      store8<kStream>(dst + i + 40, h5);
      store8<kStream>(dst + i + 48, h6);
      store8<kStream>(dst + i + 56, h7);
      i += 64;
      continue;
    }
    // Read again in the run: safe in place too, since each store ends below
    // the inputs that are read after it.
    const std::size_t run_end = count - i >= 2 * 64 ? i + 2 * 64 : count - count % 16;
    for (; i < run_end; i += 16) {
      store16<kStream>(dst + i, pack16_avx2(load8_avx2(src + i), load8_avx2(src + i + 8)));
    }
  }
  for (; i + 16 <= count; i += 16) {
    const __m256i v0 = load8_avx2(src + i), v1 = load8_avx2(src + i + 8);
    if (all_in_exact_range_avx2(_mm256_max_epi32(range_key_avx2(v0), range_key_avx2(v1)))) {
      store8<kStream>(dst + i, convert8_f16c(v0));
      store8<kStream>(dst + i + 8, convert8_f16c(v1));
    } else {
      store16<kStream>(dst + i, pack16_avx2(v0, v1));
    }
  }
  return i + sse2::pack_blocks<kStream>(dst + i, src + i, count - i);
}

inline void pack_part_block(std::uint16_t* dst, const float* src, std::size_t count) {
  pack_scalar(dst, src, count);
}
}  // namespace avx2

}  // namespace tarn

#endif  // TARN_HALF_PACK_AVX2_H
