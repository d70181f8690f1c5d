// AVX2 packing, sixteen floats to sixteen halves per step: the SSE2 steps on
// 256-bit registers. The 256-bit pack works within each 128-bit half, so the
// 64-bit quarters come out in the order 0, 2, 1, 3 and one permute at the end
// puts them back. A remaining block of eight goes through the SSE2 form.
#ifndef TARN_HALF_PACK_AVX2_H
#define TARN_HALF_PACK_AVX2_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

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

// As store8, sixteen halves; streaming needs dst 32-byte aligned.
template <bool kStream>
inline void store16(std::uint16_t* dst, __m256i h) {
  if constexpr (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), h);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), h);
  }
}

// As pack_blocks_sse2: whole blocks, each read before it is written. With
// kStream, dst must be 32-byte aligned; a last block of eight then lands on
// a 16-byte boundary, as the SSE2 streaming store needs.
template <bool kStream = false>
inline std::size_t pack_blocks_avx2(std::uint16_t* dst, const float* src, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
    store16<kStream>(dst + i, pack16_avx2(v0, v1));
  }
  return i + pack_blocks_sse2<kStream>(dst + i, src + i, count - i);
}

}  // namespace tarn

#endif  // TARN_HALF_PACK_AVX2_H
