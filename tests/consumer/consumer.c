/* Built against an installed tree: prints "ok" when the library answers. */
#include <stdio.h>

#include "tarn_math.h"

int main(void) {
  tarn_matrix m;
  uint16_t h[1];
  tarn_matrix_identity(m);
  tarn_matrix_translate(m, 1.0f, 2.0f, 3.0f);
  tarn_float_to_half(h, &m[14], 1);
  if (m[12] != 1.0f || h[0] != 0x4200) {
    printf("unexpected result: m[12]=%g h=0x%04X\n", m[12], (unsigned)h[0]);
    return 1;
  }
  printf("ok\n");
  return 0;
}
