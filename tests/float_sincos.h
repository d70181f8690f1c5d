// The kernel's cosine and sine of a float angle on their own, for the tests
// and benchmarks: the library itself only evaluates them inside the rotation,
// beside its axis divisions (src/matrix/transform.cpp).
#ifndef TARN_TESTS_FLOAT_SINCOS_H
#define TARN_TESTS_FLOAT_SINCOS_H

#include "common/compiler_hints.h"
#include "matrix/sincos_kernel.h"

namespace tarn_test {

// (float)sin((double)theta) and (float)cos((double)theta), each as the C
// library would round it, by the path the rotation takes, inlined as the
// rotation inlines it.
inline TARN_ALWAYS_INLINE tarn::FloatSinCos float_sincos(float theta) {
  return tarn::with_float_sincos(
      theta, tarn::NoWork{}, [](tarn::FloatSinCos settled) { return settled; },
      [theta](const auto&) { return tarn::c_library_sincos(theta); });
}

}  // namespace tarn_test

#endif  // TARN_TESTS_FLOAT_SINCOS_H
