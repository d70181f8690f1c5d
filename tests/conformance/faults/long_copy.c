/* A copy one element too long: it writes the word just past dst. */
#include <string.h>

#include "tarn_math.h"

void tarn_matrix_copy(tarn_matrix dst, const tarn_matrix src) {
  memmove(dst, src, 17 * sizeof(float));
}
