#include "../common/exact_float.h"

#include <cstddef>

#include "../common/isa.h"
#include "pack_scalar.h"
#include "tarn_math.h"

// A forced TARN_ISA must match what the compiler targets, or the kernel's
// intrinsics would not build; say so plainly instead.
#if (TARN_ISA == TARN_ISA_AVX2 && !defined(__AVX2__)) ||                    \
    (TARN_ISA == TARN_ISA_SSE2 && !defined(__SSE2__)) ||                     \
    (TARN_ISA == TARN_ISA_NEON && !defined(__ARM_NEON) && !defined(__ARM_NEON__))
#  error "TARN_ISA names a vector path the compiler does not target (AVX2 needs e.g. -march=x86-64-v3, NEON on 32-bit ARM -mfpu=neon)"
#endif

// The switch picks one block kernel; the scalar form packs what is left
// over (less than one block) and is the whole job on other targets.
//
// On AVX2 targets (which have F16C) the integer form is used, not the
// hardware truncating conversion: that one makes half subnormals, stops at
// 0x7BFF instead of infinity and sets the quiet bit of NaNs, so the large
// and NaN lanes still have to be computed from the input, narrowed and
// merged. That variant measured slower (0.38 against 0.29 ns per element
// for 4096 elements on a Zen 1 core), and it would also raise floating-point
// exception flags, which pure bit manipulation never does.
#if TARN_ISA == TARN_ISA_AVX2
#  include "pack_avx2.h"
#  define TARN_PACK_BLOCKS pack_blocks_avx2
#  define TARN_STREAM_ALIGNMENT 32
#elif TARN_ISA == TARN_ISA_SSE2
#  include "pack_sse2.h"
#  define TARN_PACK_BLOCKS pack_blocks_sse2
#  define TARN_STREAM_ALIGNMENT 16
#elif TARN_ISA == TARN_ISA_NEON
#  include "pack_neon.h"
#  define TARN_PACK_BLOCKS pack_blocks_neon
#endif

#if defined(TARN_STREAM_ALIGNMENT)
#  include <cstdint>

#  include "pack_streaming.h"

namespace {

// Packs a long array with streaming stores: a scalar head up to the first
// aligned output, the blocks, then the fence that orders the streamed
// outputs before anything the caller stores next (a lock release, a flag),
// as ordinary stores would be.
void pack_streaming(std::uint16_t* dst, const float* src, std::size_t n) {
  const auto misalignment = reinterpret_cast<std::uintptr_t>(dst) % TARN_STREAM_ALIGNMENT;
  const std::size_t head =
      misalignment == 0 ? 0 : (TARN_STREAM_ALIGNMENT - misalignment) / sizeof(std::uint16_t);
  tarn::pack_scalar(dst, src, head);
  // As in tarn_float_to_half, a tail the compiler can see is below eight
  // stays a plain loop; vectorised, it would also need more xmm registers
  // than 32-bit x86 has and spill them to the stack.
  const std::size_t tail = (n - head) % 8;
  tarn::TARN_PACK_BLOCKS<true>(dst + head, src + head, n - head - tail);
  _mm_sfence();
  tarn::pack_scalar(dst + (n - tail), src + (n - tail), tail);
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
  // Every kernel packs all whole blocks of eight. Giving the scalar tail a
  // count the compiler can see is below eight keeps it from vectorising that
  // short loop, whose set-up would cost more than the loop itself.
  const std::size_t tail = n % 8;
  tarn::TARN_PACK_BLOCKS(dst, src, n - tail);
#else
  const std::size_t tail = n;
#endif
  tarn::pack_scalar(dst + (n - tail), src + (n - tail), tail);
}
