// What the two x86 product forms share: each multiplies by an lhs given as
// four 128-bit columns in registers (SSE2 as they are, AVX after copying each
// to both halves of a 256-bit register), defining multiply_lhs_columns
// before it includes this header; the rotation's entry, below, fills those
// registers.
#ifndef TARN_MATRIX_PRODUCT_X86_COLUMNS_H
#define TARN_MATRIX_PRODUCT_X86_COLUMNS_H

#include <xmmintrin.h>

#include "../common/compiler_hints.h"

namespace tarn {

// lhs a local array whose elements the compiler knows as values (the
// rotation's R): its columns are gathered from the registers that hold them
// rather than stored piecewise and loaded back whole, which would stall on
// every column. Forced inline, as that needs: Clang kept it a function of
// its own in the rotation's flush-proof attempt, and R went through memory.
inline TARN_ALWAYS_INLINE void multiply_with_local_lhs_vector(float* result, const float (&lhs)[16],
                                                              const float* rhs) {
  multiply_lhs_columns(result, _mm_setr_ps(lhs[0], lhs[1], lhs[2], lhs[3]),
                       _mm_setr_ps(lhs[4], lhs[5], lhs[6], lhs[7]),
                       _mm_setr_ps(lhs[8], lhs[9], lhs[10], lhs[11]),
                       _mm_setr_ps(lhs[12], lhs[13], lhs[14], lhs[15]), rhs);
}

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_X86_COLUMNS_H
