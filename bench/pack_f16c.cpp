// Built with -mf16c on its own; everything else stays on the build's target.
#include "pack_f16c.h"

#include <immintrin.h>

namespace tarn_bench {

bool cpu_has_f16c() { return __builtin_cpu_supports("f16c"); }

void pack_f16c_raw(std::uint16_t* dst, const float* src, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_ZERO);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), h);
  }
  for (; i < count; ++i) dst[i] = _cvtss_sh(src[i], _MM_FROUND_TO_ZERO);
}

}  // namespace tarn_bench
