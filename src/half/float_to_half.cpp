#include "../common/exact_float.h"

#include <cstddef>

#include "../common/isa.h"
#include "pack_scalar.h"
#include "tarn_math.h"

// The switch picks one kernel, a namespace with the same names in every
// pack_*.h: pack_blocks packs every whole block of kBlock elements, and
// pack_part_block what is left over (less than one block, and on x86 the
// head before a streaming array's first aligned output), with the scalar
// form or, on AVX-512, the vector step with masked loads and stores. Scalar
// is the whole job on other targets. pack_blocks returns how many it packed,
// which only the AVX2 kernel reads, of the SSE2 one it ends with: with no
// count to return, GCC 12 keeps the x86-64-v3 kernel out of line, and
// forced inline it lays the kernel's loop out with one more jump, both
// slower.
//
// Where the target has the hardware float-to-half conversion
// (TARN_HALF_CONVERSION), a block kernel converts every block whose
// magnitudes are all zero or in (2^-14, 65536) with it, truncated to the
// half's fraction (exact_range.h), and packs any other block with the
// integer form. Only there does the conversion give the rule's bits: it
// makes half subnormals below, differs from the rule at and above 65536
// under directed rounding and in the alternative half format, and sets the
// quiet bit of NaNs. The kernels convert values that are exact as halves
// (or, on AVX-512, round them toward zero with every exception suppressed),
// so no rounding mode, flush control or exception mask of the caller's can
// change a result, and no exception flag is raised.
//
// The x86 kernels also name kStreamAlignment, the output alignment their
// non-temporal stores need (TARN_HALF_STREAMING).
#if TARN_ISA == TARN_ISA_AVX512
#  include "pack_avx512.h"
namespace kernel = tarn::avx512;
#elif TARN_ISA == TARN_ISA_AVX2
#  include "pack_avx2.h"
namespace kernel = tarn::avx2;
#elif TARN_ISA == TARN_ISA_SSE2
#  include "pack_sse2.h"
namespace kernel = tarn::sse2;
#elif TARN_ISA == TARN_ISA_NEON
#  include "pack_neon.h"
namespace kernel = tarn::neon;
#else
namespace kernel = tarn::scalar;
#endif
#if TARN_ISA == TARN_ISA_SSE2 || TARN_ISA == TARN_ISA_AVX2 || TARN_ISA == TARN_ISA_AVX512
#  define TARN_HALF_STREAMING 1
#else
#  define TARN_HALF_STREAMING 0
#endif

#if TARN_HALF_STREAMING
#  include <cstdint>

#  include "pack_streaming.h"

namespace {

// Packs a long array with streaming stores: a head up to the first aligned
// output, the blocks, then the fence that orders the streamed outputs before
// anything the caller stores next (a lock release, a flag), as ordinary
// stores would be, and the rest.
void pack_streaming(std::uint16_t* dst, const float* src, std::size_t n) {
  const auto misalignment = reinterpret_cast<std::uintptr_t>(dst) % kernel::kStreamAlignment;
  const std::size_t head =
      misalignment == 0 ? 0 : (kernel::kStreamAlignment - misalignment) / sizeof(std::uint16_t);
  kernel::pack_part_block(dst, src, head);
  // As in tarn_float_to_half, the tail's count is one the compiler can see is
  // below one block, so a scalar tail stays a plain loop; vectorised, it
  // would also need more xmm registers than 32-bit x86 has and spill them to
  // the stack.
  const std::size_t tail = (n - head) % kernel::kBlock;
  kernel::pack_blocks<true>(dst + head, src + head, n - head - tail);
  _mm_sfence();
  kernel::pack_part_block(dst + (n - tail), src + (n - tail), tail);
}

}  // namespace
#endif

extern "C" void tarn_float_to_half(uint16_t* dst, const float* src, int32_t count) {
  if (count <= 0) return;
  const std::size_t n = static_cast<std::size_t>(count);
#if TARN_HALF_STREAMING
  // An odd dst breaks the contract; it only loses the streaming path here
  // rather than faulting on an aligned store.
  if (n >= tarn::kStreamingMinimumCount && reinterpret_cast<std::uintptr_t>(dst) % 2 == 0) {
    pack_streaming(dst, src, n);
    return;
  }
#endif
  // Giving the tail a count the compiler can see is below one block keeps it
  // from vectorising the scalar loop, whose set-up would cost more than that
  // short loop itself.
  const std::size_t tail = n % kernel::kBlock;
  kernel::pack_blocks(dst, src, n - tail);
  if (tail != 0) kernel::pack_part_block(dst + (n - tail), src + (n - tail), tail);
}
