/* The patterns check_no_x87.cmake must accept, built with the target's own
 * flags: a libm double result narrowed to float, as the rotation does, and
 * sqrtf, whose error path is a call whose float result comes back in st(0)
 * on 32-bit x86. */
#include <math.h>

/* The library's c_library_result (src/matrix/sincos_kernel.h): the double
   result taken into an SSE register before it is narrowed. */
static double c_library_result(double value) {
#if defined(__i386__) && defined(__SSE2__) && defined(__GNUC__)
  __asm__("" : "+x"(value));
#endif
  return value;
}

void tarn_probe_sse_cos(float* out, double x) { *out = (float)c_library_result(cos(x)); }

void tarn_probe_sse_sqrtf(float* out, const float* in) { *out = sqrtf(*in); }
