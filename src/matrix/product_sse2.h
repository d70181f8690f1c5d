// SSE2 form of the product: one result column per register, built from the
// four lhs columns times broadcast rhs elements, added left to right. These
// are the scalar form's operations, four rows at a time.
#ifndef TARN_MATRIX_PRODUCT_SSE2_H
#define TARN_MATRIX_PRODUCT_SSE2_H

#include <emmintrin.h>

#define TARN_PRODUCT_VECTOR 1

namespace tarn {

inline void multiply_columns_vector(float* result, const float* lhs, const float* rhs) {
  const __m128 l0 = _mm_loadu_ps(lhs);
  const __m128 l1 = _mm_loadu_ps(lhs + 4);
  const __m128 l2 = _mm_loadu_ps(lhs + 8);
  const __m128 l3 = _mm_loadu_ps(lhs + 12);
  for (int j = 0; j < 4; ++j) {
    const __m128 r = _mm_loadu_ps(rhs + 4 * j);
    const __m128 r0 = _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 r1 = _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 r2 = _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 r3 = _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 sum = _mm_add_ps(_mm_mul_ps(l0, r0), _mm_mul_ps(l1, r1));
    sum = _mm_add_ps(sum, _mm_mul_ps(l2, r2));
    sum = _mm_add_ps(sum, _mm_mul_ps(l3, r3));
    _mm_storeu_ps(result + 4 * j, sum);
  }
}

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_SSE2_H
