// The rotation's cosine and sine on their own, composed from the same steps
// as the rotation (src/matrix/transform.cpp): the kernel, and the C library
// where the kernel does not settle them.
#ifndef TARN_TESTS_FLOAT_SINCOS_H
#define TARN_TESTS_FLOAT_SINCOS_H

#include "matrix/sincos_kernel.h"

namespace tarn_test {

// (float)sin((double)theta) and (float)cos((double)theta), each as the C
// library rounds it.
inline tarn::FloatSinCos float_sincos(float theta) {
  const tarn::KernelSinCos near = tarn::sincos_kernel(theta);
  if (!near.settled) return tarn::c_library_sincos(theta);
  return {static_cast<float>(near.sin), static_cast<float>(near.cos)};
}

}  // namespace tarn_test

#endif  // TARN_TESTS_FLOAT_SINCOS_H
