#include <cstring>

#include "tarn_math.h"

extern "C" void tarn_matrix_identity(tarn_matrix matrix) {
  for (int k = 0; k < 16; ++k) matrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

extern "C" void tarn_matrix_copy(tarn_matrix dst, const tarn_matrix src) {
  // All 64 bytes are read before any is written, so dst == src leaves the
  // bits alone; they move as bytes, never through a float register. A fixed
  // size the compiler sees inlines the move instead of calling memmove.
  unsigned char bytes[sizeof(tarn_matrix)];
  std::memcpy(bytes, src, sizeof bytes);
  std::memcpy(dst, bytes, sizeof bytes);
}
