/* The patterns check_no_x87.cmake must accept, built with the target's own
 * flags: a libm double result narrowed to float, as the rotation does, and
 * sqrtf, whose error path is a call whose float result comes back in st(0)
 * on 32-bit x86. */
#include <math.h>

void tarn_probe_sse_cos(float* out, double x) { *out = (float)cos(x); }

void tarn_probe_sse_sqrtf(float* out, const float* in) { *out = sqrtf(*in); }
