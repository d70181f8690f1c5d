#include "../common/exact_float.h"

#include <cstddef>

#include "../common/isa.h"
#include "pack_scalar.h"
#include "tarn_math.h"

// The switch picks one block kernel, which packs every whole block of
// TARN_PACK_GRAIN elements, and the form that packs what is left over (less
// than one block, and on x86 the head before a streaming array's first
// aligned output): the scalar form, or on AVX-512 the vector step with
// masked loads and stores. Scalar is the whole job on other targets.
//
// Where the target has the hardware float-to-half conversion
// (TARN_HALF_CONVERSION), a block kernel converts every block whose
// magnitudes are all zero or in (2^-14, 65536) with it, truncated to the
// half's fraction, and packs any other block with the integer form. Only
// there does the conversion give the rule's bits: it makes half subnormals
// below, differs from the rule at and above 65536 under directed rounding
// and in the alternative half format, and sets the quiet bit of NaNs. The
// kernels convert values that are exact as halves (or, on AVX-512, round
// them toward zero with every exception suppressed), so no rounding mode,
// flush control or exception mask of the caller's can change a result, and
// no exception flag is raised.
#if TARN_ISA == TARN_ISA_AVX512
#  include "pack_avx512.h"
#  define TARN_PACK_BLOCKS pack_blocks_avx512
#  define TARN_PACK_GRAIN 32
#  define TARN_PACK_PART pack_part_block_avx512
#  define TARN_STREAM_ALIGNMENT 64
#elif TARN_ISA == TARN_ISA_AVX2
#  include "pack_avx2.h"
#  define TARN_PACK_BLOCKS pack_blocks_avx2
#  define TARN_PACK_GRAIN 8
#  define TARN_STREAM_ALIGNMENT 32
#elif TARN_ISA == TARN_ISA_SSE2
#  include "pack_sse2.h"
#  define TARN_PACK_BLOCKS pack_blocks_sse2
#  define TARN_PACK_GRAIN 8
#  define TARN_STREAM_ALIGNMENT 16
#elif TARN_ISA == TARN_ISA_NEON
#  include "pack_neon.h"
#  define TARN_PACK_BLOCKS pack_blocks_neon
#  define TARN_PACK_GRAIN 8
#endif
#if !defined(TARN_PACK_PART)
#  define TARN_PACK_PART pack_scalar
#endif

#if defined(TARN_STREAM_ALIGNMENT)
#  include <cstdint>

#  include "pack_streaming.h"

namespace {

// Packs a long array with streaming stores: a head up to the first aligned
// output, the blocks, then the fence that orders the streamed outputs before
// anything the caller stores next (a lock release, a flag), as ordinary
// stores would be, and the rest.
void pack_streaming(std::uint16_t* dst, const float* src, std::size_t n) {
  const auto misalignment = reinterpret_cast<std::uintptr_t>(dst) % TARN_STREAM_ALIGNMENT;
  const std::size_t head =
      misalignment == 0 ? 0 : (TARN_STREAM_ALIGNMENT - misalignment) / sizeof(std::uint16_t);
  tarn::TARN_PACK_PART(dst, src, head);
  // As in tarn_float_to_half, the tail's count is one the compiler can see is
  // below one block, so a scalar tail stays a plain loop; vectorised, it
  // would also need more xmm registers than 32-bit x86 has and spill them to
  // the stack.
  const std::size_t tail = (n - head) % TARN_PACK_GRAIN;
  tarn::TARN_PACK_BLOCKS<true>(dst + head, src + head, n - head - tail);
  _mm_sfence();
  tarn::TARN_PACK_PART(dst + (n - tail), src + (n - tail), tail);
}

}  // namespace
#endif

extern "C" void tarn_float_to_half(uint16_t* dst, const float* src, int32_t count) {
  if (count <= 0) return;
  const std::size_t n = static_cast<std::size_t>(count);
#if defined(TARN_STREAM_ALIGNMENT)
  // An odd dst breaks the contract; it only loses the streaming path here
  // rather than faulting on an aligned store.
  if (n >= tarn::kStreamingMinimumCount && reinterpret_cast<std::uintptr_t>(dst) % 2 == 0) {
    pack_streaming(dst, src, n);
    return;
  }
#endif
#if defined(TARN_PACK_BLOCKS)
  // Giving the tail a count the compiler can see is below one block keeps it
  // from vectorising the scalar loop, whose set-up would cost more than that
  // short loop itself.
  const std::size_t tail = n % TARN_PACK_GRAIN;
  tarn::TARN_PACK_BLOCKS(dst, src, n - tail);
  if (tail != 0) tarn::TARN_PACK_PART(dst + (n - tail), src + (n - tail), tail);
#else
  tarn::pack_scalar(dst, src, n);
#endif
}
