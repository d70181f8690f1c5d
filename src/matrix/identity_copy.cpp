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
#if TARN_ISA != TARN_ISA_SCALAR
// Four 16-byte vectors: all loaded, then all stored, in the vector registers
// every vector target has (SSE2, NEON on both ARM widths).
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
// Core registers: eight words at a time, each half loaded whole and then
// stored, which fits the registers of a 32-bit core without spilling to the
// stack. With dst == src each half stores back what it read.
typedef std::uint32_t Word __attribute__((may_alias));

inline void copy_eight(Word* d, const Word* s) {
  const std::uint32_t w0 = s[0], w1 = s[1], w2 = s[2], w3 = s[3];
  const std::uint32_t w4 = s[4], w5 = s[5], w6 = s[6], w7 = s[7];
  d[0] = w0;
  d[1] = w1;
  d[2] = w2;
  d[3] = w3;
  d[4] = w4;
  d[5] = w5;
  d[6] = w6;
  d[7] = w7;
}

inline void copy_words(float* dst, const float* src) {
  const Word* s = reinterpret_cast<const Word*>(src);
  Word* d = reinterpret_cast<Word*>(dst);
  copy_eight(d, s);
  copy_eight(d + 8, s + 8);
}
#endif

}  // namespace

extern "C" void tarn_matrix_copy(tarn_matrix dst, const tarn_matrix src) { copy_words(dst, src); }
