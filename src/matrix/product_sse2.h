// SSE2 form of the product, for x86 builds without AVX: one result column
// per 128-bit register, built from the four lhs columns times broadcast rhs
// elements, added left to right. These are the scalar form's operations,
// four rows at a time, as separate multiply and add instructions.
#ifndef TARN_MATRIX_PRODUCT_SSE2_H
#define TARN_MATRIX_PRODUCT_SSE2_H

#include <emmintrin.h>

#include "../common/compiler_hints.h"

namespace tarn {

// Element k of an rhs column in all four lanes. pshufd rather than shufps:
// it does not overwrite its source, which saves a register copy per
// broadcast; the integer shuffle moves the bits unchanged.
template <int k>
inline __m128 broadcast_element(__m128i column) {
  return _mm_castsi128_ps(_mm_shuffle_epi32(column, _MM_SHUFFLE(k, k, k, k)));
}

// lhs arrives as four columns in registers, so that an operand built on the
// fly (the rotation) never goes through memory. Forced inline: Clang kept it
// a function of its own in the rotation's flush-proof attempt, a call on
// that path (4 percent of its time, timed on an AMD EPYC, Zen 5).
inline TARN_ALWAYS_INLINE void multiply_lhs_columns(float* result, __m128 l0, __m128 l1, __m128 l2,
                                                    __m128 l3, const float* rhs) {
  for (int j = 0; j < 4; ++j) {
    // Column j of rhs is read in full before column j of result is written.
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rhs + 4 * j));
    __m128 sum = _mm_add_ps(_mm_mul_ps(l0, broadcast_element<0>(r)),
                            _mm_mul_ps(l1, broadcast_element<1>(r)));
    sum = _mm_add_ps(sum, _mm_mul_ps(l2, broadcast_element<2>(r)));
    sum = _mm_add_ps(sum, _mm_mul_ps(l3, broadcast_element<3>(r)));
    _mm_storeu_ps(result + 4 * j, sum);
  }
}

inline void multiply_columns_vector(float* result, const float* lhs, const float* rhs) {
  multiply_lhs_columns(result, _mm_loadu_ps(lhs), _mm_loadu_ps(lhs + 4), _mm_loadu_ps(lhs + 8),
                       _mm_loadu_ps(lhs + 12), rhs);
}

}  // namespace tarn

// After multiply_lhs_columns, which it calls.
#include "product_x86_columns.h"

#endif  // TARN_MATRIX_PRODUCT_SSE2_H
