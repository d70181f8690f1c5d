/* The product as a build that contracts a*b + c into fused multiply-adds
 * computes it: each sum takes the next product unrounded. */
#include <math.h>
#include <string.h>

#include "tarn_math.h"

void tarn_matrix_multiply(tarn_matrix result, const tarn_matrix lhs, const tarn_matrix rhs) {
  float aside[16];
  int i, j;
  for (j = 0; j < 4; ++j) {
    for (i = 0; i < 4; ++i) {
      float s = lhs[i] * rhs[4 * j];
      s = fmaf(lhs[4 + i], rhs[4 * j + 1], s);
      s = fmaf(lhs[8 + i], rhs[4 * j + 2], s);
      s = fmaf(lhs[12 + i], rhs[4 * j + 3], s);
      aside[4 * j + i] = s;
    }
  }
  memcpy(result, aside, sizeof aside);
}
