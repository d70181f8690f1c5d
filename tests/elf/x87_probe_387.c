/* What check_no_x87.cmake must reject, the same code built with
 * -mfpmath=387 as if the SSE flags had been lost: products and sums in x87
 * registers, and a double result of libm rounded to float in one step. */
#include <math.h>

void tarn_probe_387_cos(float* out, double x) { *out = (float)cos(x); }

void tarn_probe_387_multiply_add(float* out, const float* a, const float* b) {
  *out = a[0] * b[0] + a[1] * b[1];
}
