#include <cstddef>

#include "../common/isa.h"
#include "pack_scalar.h"
#include "tarn_math.h"

// The switch picks one block kernel; the scalar form packs what is left
// over (fewer than one block) and is the whole job on other targets.
// With AVX2 the integer form is used rather than the F16C one in
// pack_f16c.h: the hardware conversion still needs the saturation and NaN
// lanes computed from the input and narrowed, so it costs more instructions
// and measured slower.
#if TARN_ISA == TARN_ISA_AVX2
#  include "pack_avx2.h"
#  define TARN_PACK_BLOCKS pack_blocks_avx2
#elif TARN_ISA == TARN_ISA_SSE2
#  include "pack_sse2.h"
#  define TARN_PACK_BLOCKS pack_blocks_sse2
#elif TARN_ISA == TARN_ISA_NEON
#  include "pack_neon.h"
#  define TARN_PACK_BLOCKS pack_blocks_neon
#endif

extern "C" void tarn_float_to_half(uint16_t* dst, const float* src, int32_t count) {
  if (count <= 0) return;
  const std::size_t n = static_cast<std::size_t>(count);
#if defined(TARN_PACK_BLOCKS)
  const std::size_t done = tarn::TARN_PACK_BLOCKS(dst, src, n);
#else
  const std::size_t done = 0;
#endif
  tarn::pack_scalar(dst + done, src + done, n - done);
}
