// The product's plain scalar form. Its own file so that a test can build it
// beside the shared object and compare the vector form against it.
#include "product.h"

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

}  // namespace tarn
