// Built with -mf16c on its own; everything else stays on the build's target.
#include "pack_f16c.h"

#include <immintrin.h>

namespace tarn_bench {

namespace {

// Eight floats converted into a register, as GCC emits it. Clang otherwise
// folds the store that follows into the conversion (vcvtps2ph to memory),
// which on the Zen 5 this was measured on takes twice as long, so the two
// compilers' anchors would run different instructions.
inline __m128i convert8(const float* src) {
  __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(src), _MM_FROUND_TO_ZERO);
  __asm__("" : "+x"(h));
  return h;
}

}  // namespace

bool cpu_has_f16c() { return __builtin_cpu_supports("f16c"); }

void pack_f16c_raw(std::uint16_t* dst, const float* src, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), convert8(src + i));
  }
  for (; i < count; ++i) dst[i] = _cvtss_sh(src[i], _MM_FROUND_TO_ZERO);
}

void pack_f16c_raw_unrolled(std::uint16_t* dst, const float* src, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m128i h0 = convert8(src + i);
    const __m128i h1 = convert8(src + i + 8);
    const __m128i h2 = convert8(src + i + 16);
    const __m128i h3 = convert8(src + i + 24);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), h0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), h1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), h2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 24), h3);
  }
  pack_f16c_raw(dst + i, src + i, count - i);
}

}  // namespace tarn_bench
