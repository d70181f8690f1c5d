// AVX form of the product: one result column per 128-bit register, each rhs
// element broadcast straight from memory (vbroadcastss is a load, it takes
// no shuffle unit), then the scalar form's four products and three additions
// left to right. Separate multiply and add instructions: FMA would round once
// where the definition rounds twice. Two columns per 256-bit register was
// measured too and was slower on CPUs that split 256-bit operations in two,
// because it needs a shuffle for every broadcast.
#ifndef TARN_MATRIX_PRODUCT_AVX_H
#define TARN_MATRIX_PRODUCT_AVX_H

#include <immintrin.h>

#define TARN_PRODUCT_VECTOR 1

namespace tarn {

// lhs arrives as four columns in registers, so that an operand built on the
// fly (the rotation) never goes through memory.
inline void multiply_columns_vector(float* result, __m128 l0, __m128 l1, __m128 l2, __m128 l3,
                                    const float* rhs) {
  for (int j = 0; j < 4; ++j) {
    __m128 sum = _mm_add_ps(_mm_mul_ps(l0, _mm_broadcast_ss(rhs + 4 * j)),
                            _mm_mul_ps(l1, _mm_broadcast_ss(rhs + 4 * j + 1)));
    sum = _mm_add_ps(sum, _mm_mul_ps(l2, _mm_broadcast_ss(rhs + 4 * j + 2)));
    sum = _mm_add_ps(sum, _mm_mul_ps(l3, _mm_broadcast_ss(rhs + 4 * j + 3)));
    _mm_storeu_ps(result + 4 * j, sum);
  }
}

inline void multiply_columns_vector(float* result, const float* lhs, const float* rhs) {
  multiply_columns_vector(result, _mm_loadu_ps(lhs), _mm_loadu_ps(lhs + 4), _mm_loadu_ps(lhs + 8),
                          _mm_loadu_ps(lhs + 12), rhs);
}

// The lhs columns from a local array whose elements the compiler knows as
// values: gathered from registers rather than stored and loaded again.
inline void multiply_local_vector(float* result, const float (&lhs)[16], const float* rhs) {
  multiply_columns_vector(result, _mm_setr_ps(lhs[0], lhs[1], lhs[2], lhs[3]),
                          _mm_setr_ps(lhs[4], lhs[5], lhs[6], lhs[7]),
                          _mm_setr_ps(lhs[8], lhs[9], lhs[10], lhs[11]),
                          _mm_setr_ps(lhs[12], lhs[13], lhs[14], lhs[15]), rhs);
}

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_AVX_H
