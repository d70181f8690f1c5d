#include <cstring>

#include "tarn_math.h"

extern "C" void tarn_matrix_identity(tarn_matrix matrix) {
  for (int k = 0; k < 16; ++k) matrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

extern "C" void tarn_matrix_copy(tarn_matrix dst, const tarn_matrix src) {
  // memmove, not memcpy: dst == src is allowed and must leave the bits alone.
  // Either way the elements move as bytes, never through a float register.
  std::memmove(dst, src, sizeof(tarn_matrix));
}
