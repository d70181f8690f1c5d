// The public header compiles on its own as strict C++11, with C linkage.
#include "tarn_math.h"

static_assert(sizeof(tarn_matrix) == 64, "a matrix is 16 floats, no padding");

void tarn_header_cxx11_use(float (&m)[16], const tarn_matrix other) {
  tarn_matrix_identity(m);
  tarn_matrix_multiply(m, m, other);
  void (*rotate)(tarn_matrix, float, float, float, float) = &tarn_matrix_rotate;
  rotate(m, 30.0f, 1.0f, 1.0f, 1.0f);
}
