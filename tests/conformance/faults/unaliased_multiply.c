/* The right arithmetic, but written straight into result: when result is
 * also an operand, later elements read values already overwritten. */
#include "tarn_math.h"

void tarn_matrix_multiply(tarn_matrix result, const tarn_matrix lhs, const tarn_matrix rhs) {
  int i, j;
  for (j = 0; j < 4; ++j) {
    for (i = 0; i < 4; ++i) {
      float s = lhs[i] * rhs[4 * j];
      s = s + lhs[4 + i] * rhs[4 * j + 1];
      s = s + lhs[8 + i] * rhs[4 * j + 2];
      s = s + lhs[12 + i] * rhs[4 * j + 3];
      result[4 * j + i] = s;
    }
  }
}
