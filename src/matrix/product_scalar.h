// The product's plain scalar form, always built: the reference every vector
// form must match bit for bit, and what the tests compare against first.
#ifndef TARN_MATRIX_PRODUCT_SCALAR_H
#define TARN_MATRIX_PRODUCT_SCALAR_H

namespace tarn {

// result must not alias lhs or rhs: each element is stored as soon as it is
// summed, and later elements read the operands again.
inline void multiply_scalar(float* result, const float* lhs, const float* rhs) {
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

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_SCALAR_H
