// F16C packing, sixteen floats per step: the hardware conversion truncating
// toward zero gets the sign, the exponent and the fraction of every normal
// result right. Three kinds of lane are then mended without branches:
// - below 2^-14 it produces half subnormals, which are flushed to zero;
// - from 65536 up a truncating conversion stops at 0x7BFF, which must be
//   infinity instead;
// - it sets the quiet bit of every NaN, which must keep its own fraction.
// The last two are computed from the input in 32-bit lanes, narrowed, and
// replace the hardware's result where they apply.
#ifndef TARN_HALF_PACK_F16C_H
#define TARN_HALF_PACK_F16C_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "pack_sse2.h"

namespace tarn {

// 0 where the hardware result stands (below 2^16), otherwise the magnitude:
// 0x7C00 for 2^16 up and infinity, 0x7C00 | max(g, 1) for a NaN.
inline __m256i large_magnitude_f16c(__m256i v) {
  const __m256i a = _mm256_and_si256(v, _mm256_set1_epi32(0x7FFFFFFF));
  const __m256i nan = _mm256_cmpgt_epi32(a, _mm256_set1_epi32(0x7F800000));
  const __m256i top = _mm256_sub_epi32(_mm256_srli_epi32(a, 13), _mm256_set1_epi32(0x38000));
  const __m256i least = _mm256_sub_epi32(_mm256_set1_epi32(0x7C00), nan);  // 0x7C01 for a NaN
  const __m256i large = _mm256_cmpgt_epi32(a, _mm256_set1_epi32(0x477FFFFF));
  return _mm256_and_si256(_mm256_max_epi32(top, least), large);
}

inline __m256i pack16_f16c(__m256i v0, __m256i v1) {
  const __m128i h0 = _mm256_cvtps_ph(_mm256_castsi256_ps(v0), _MM_FROUND_TO_ZERO);
  const __m128i h1 = _mm256_cvtps_ph(_mm256_castsi256_ps(v1), _MM_FROUND_TO_ZERO);
  const __m256i h = _mm256_inserti128_si256(_mm256_castsi128_si256(h0), h1, 1);

  const __m256i large = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(large_magnitude_f16c(v0), large_magnitude_f16c(v1)),
      _MM_SHUFFLE(3, 1, 2, 0));

  const __m256i sign = _mm256_and_si256(h, _mm256_set1_epi16(-0x8000));
  __m256i magnitude = _mm256_and_si256(h, _mm256_set1_epi16(0x7FFF));
  magnitude =
      _mm256_and_si256(magnitude, _mm256_cmpgt_epi16(magnitude, _mm256_set1_epi16(0x03FF)));
  magnitude = _mm256_blendv_epi8(magnitude, large,
                                 _mm256_cmpgt_epi16(large, _mm256_setzero_si256()));
  return _mm256_or_si256(magnitude, sign);
}

inline std::size_t pack_blocks_f16c(std::uint16_t* dst, const float* src, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), pack16_f16c(v0, v1));
  }
  return i + pack_blocks_sse2(dst + i, src + i, count - i);
}

}  // namespace tarn

#endif  // TARN_HALF_PACK_F16C_H
