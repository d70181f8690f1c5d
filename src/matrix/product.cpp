#include "product.h"

#include <cstring>

#include "../common/isa.h"
#include "tarn_math.h"

#if TARN_FLOAT_VECTORS && (TARN_ISA == TARN_ISA_SSE2 || TARN_ISA == TARN_ISA_AVX2)
#  include "product_sse2.h"
#elif TARN_FLOAT_VECTORS && TARN_ISA == TARN_ISA_NEON
#  include "product_neon.h"
#endif

namespace tarn {

void multiply_scalar(float* result, const float* lhs, const float* rhs) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      // Bracketed as the sum is defined; with contraction off each product
      // and each sum is rounded to single on its own.
      result[4 * j + i] = ((lhs[i] * rhs[4 * j] + lhs[4 + i] * rhs[4 * j + 1]) +
                           lhs[8 + i] * rhs[4 * j + 2]) +
                          lhs[12 + i] * rhs[4 * j + 3];
    }
  }
}

void multiply_distinct(float* result, const float* lhs, const float* rhs) {
#if defined(TARN_PRODUCT_VECTOR)
  multiply_columns_vector(result, lhs, rhs);
#else
  multiply_scalar(result, lhs, rhs);
#endif
}

void multiply_matrices(float* result, const float* lhs, const float* rhs) {
#if defined(TARN_PRODUCT_VECTOR)
  // The vector form holds all of lhs in registers and reads each column of
  // rhs before writing the same column of result, so it is alias-safe as is.
  multiply_columns_vector(result, lhs, rhs);
#else
  if (result == lhs || result == rhs) {
    float aside[16];
    multiply_scalar(aside, lhs, rhs);
    std::memcpy(result, aside, sizeof aside);
  } else {
    multiply_scalar(result, lhs, rhs);
  }
#endif
}

}  // namespace tarn

extern "C" void tarn_matrix_multiply(tarn_matrix result, const tarn_matrix lhs,
                                     const tarn_matrix rhs) {
  tarn::multiply_matrices(result, lhs, rhs);
}
