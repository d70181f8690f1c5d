#include "../common/exact_float.h"

#include <cstdint>

#include "../common/isa.h"
#include "tarn_math.h"

extern "C" void tarn_matrix_identity(tarn_matrix matrix) {
  for (int k = 0; k < 16; ++k) matrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

namespace {

// The elements move as 32-bit patterns in integer (or integer vector)
// registers, never as floats, so NaN payloads, signed zeros and subnormals
// arrive unchanged. The word types may alias the float objects, and since
// dst and src may be the same matrix the compiler must keep every load
// before the stores that follow it; a matrix onto itself then stores back
// the words it read. Partial overlap is outside the contract.
//
// Written as loads into named values rather than as a copy of one array
// into another: GCC and Clang recognise the latter (a loop, or a memcpy
// through a temporary) and may emit a call to memmove, which costs more
// than the sixteen words themselves and reaches into the C library.
#if TARN_ISA == TARN_ISA_NEON && TARN_ARM_WIDTH == 32
// 32-bit NEON: two loads of four d registers each, then two stores, half
// the memory instructions of the four-vector form below, from which both
// compilers emit four two-register loads and four stores. The
// four-register intrinsics do not help: GCC's arm_neon.h lacks them for
// 32-bit ARM, and Clang gives them an alignment hint that faults on a
// matrix aligned only to 4 bytes. Without a hint vld1.32/vst1.32 need only
// element alignment, and they move bits: no float operation, so nothing is
// flushed or quieted. d16-d23 are scratch registers under the procedure
// call standard. The matrices are memory operands, so the compiler knows
// what the asm reads and writes, and keeps it although its pointer outputs
// are never used; with dst == src every load comes before the first store.
typedef float Matrix16[16];

inline void copy_words(float* dst, const float* src) {
  const float* s = src;
  float* d = dst;
  __asm__(
      "vld1.32 {d16, d17, d18, d19}, [%[s]]!\n\t"
      "vld1.32 {d20, d21, d22, d23}, [%[s]]\n\t"
      "vst1.32 {d16, d17, d18, d19}, [%[d]]!\n\t"
      "vst1.32 {d20, d21, d22, d23}, [%[d]]"
      : [s] "+r"(s), [d] "+r"(d), "=m"(*reinterpret_cast<Matrix16*>(dst))
      : "m"(*reinterpret_cast<const Matrix16*>(src))
      : "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23");
}
#elif TARN_ISA != TARN_ISA_SCALAR
// Four 16-byte vectors: all loaded, then all stored, in the vector registers
// every other vector target has (x86 from SSE2 up, AArch64 NEON).
// The pointers are declared with the typedef, never deduced: `auto` would
// drop its alignment of 4 and let the compiler use 16-byte aligned moves.
typedef std::uint32_t Words4 __attribute__((vector_size(16), may_alias, aligned(4)));

inline void copy_words(float* dst, const float* src) {
  const Words4* s = reinterpret_cast<const Words4*>(src);
  Words4* d = reinterpret_cast<Words4*>(dst);
  const Words4 w0 = s[0], w1 = s[1], w2 = s[2], w3 = s[3];
  d[0] = w0;
  d[1] = w1;
  d[2] = w2;
  d[3] = w3;
}
#else
// Core registers, two words at a time, each pair loaded and then stored: a
// pair fits the scratch registers a 32-bit core has beside the two pointers
// (one load-pair and one store-pair instruction on 32-bit ARM), so nothing
// has to be saved or spilled. With dst == src each pair stores back what it
// read.
typedef std::uint32_t Word __attribute__((may_alias));

inline void copy_two(Word* d, const Word* s) {
  const std::uint32_t w0 = s[0], w1 = s[1];
  d[0] = w0;
  d[1] = w1;
}

inline void copy_words(float* dst, const float* src) {
  const Word* s = reinterpret_cast<const Word*>(src);
  Word* d = reinterpret_cast<Word*>(dst);
  copy_two(d, s);
  copy_two(d + 2, s + 2);
  copy_two(d + 4, s + 4);
  copy_two(d + 6, s + 6);
  copy_two(d + 8, s + 8);
  copy_two(d + 10, s + 10);
  copy_two(d + 12, s + 12);
  copy_two(d + 14, s + 14);
}
#endif

}  // namespace

extern "C" void tarn_matrix_copy(tarn_matrix dst, const tarn_matrix src) { copy_words(dst, src); }
