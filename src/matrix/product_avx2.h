// AVX form of the product (AVX2 and AVX-512 builds): two result columns per
// 256-bit register. Each lhs column sits in both 128-bit halves, each rhs
// element is spread across its own column's half by an in-lane permute, and
// the sums run left to right as in the scalar form, as separate multiply and
// add instructions (FMA would round once where the definition rounds twice).
//
// Against one column per 128-bit register with broadcast loads (16 loads,
// 16 multiplies, 12 adds), this halves the arithmetic instructions and
// trades the 16 broadcasts for 6 loads and 8 in-lane permutes, which every
// current core runs at one or more per cycle; AMD and Intel models and a
// measurement through the shared object put it well ahead. Four columns per
// 512-bit register measured no faster through the call, which the call, the
// loads and the stores bound rather than the arithmetic, so AVX-512 builds
// use this form too, and there is one fewer form to prove.
// docs/benchmarks.md has the figures that decided it, docs/performance.md
// the product's current ones.
#ifndef TARN_MATRIX_PRODUCT_AVX2_H
#define TARN_MATRIX_PRODUCT_AVX2_H

#include <immintrin.h>

namespace tarn {

// Element k of each column of a column pair, in all four lanes of that
// column's half.
template <int k>
inline __m256 broadcast_element_pair(__m256 columns) {
  return _mm256_permute_ps(columns, _MM_SHUFFLE(k, k, k, k));
}

// Result columns j and j + 1 from rhs columns j and j + 1 in one register.
inline __m256 multiply_column_pair(__m256 l0, __m256 l1, __m256 l2, __m256 l3, __m256 r) {
  __m256 sum = _mm256_add_ps(_mm256_mul_ps(l0, broadcast_element_pair<0>(r)),
                             _mm256_mul_ps(l1, broadcast_element_pair<1>(r)));
  sum = _mm256_add_ps(sum, _mm256_mul_ps(l2, broadcast_element_pair<2>(r)));
  return _mm256_add_ps(sum, _mm256_mul_ps(l3, broadcast_element_pair<3>(r)));
}

// lhs arrives as four columns, each in both halves of a register, so that an
// operand built on the fly (the rotation) never goes through memory.
inline void multiply_lhs_column_pairs(float* result, __m256 l0, __m256 l1, __m256 l2, __m256 l3,
                                      const float* rhs) {
  // Both rhs column pairs are read before any result column is written, so
  // result may be rhs.
  const __m256 r01 = _mm256_loadu_ps(rhs);
  const __m256 r23 = _mm256_loadu_ps(rhs + 8);
  _mm256_storeu_ps(result, multiply_column_pair(l0, l1, l2, l3, r01));
  _mm256_storeu_ps(result + 8, multiply_column_pair(l0, l1, l2, l3, r23));
}

// vbroadcastf128 straight from memory: a load, no shuffle.
inline __m256 column_in_both_halves(const float* column) {
  return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(column));
}

inline void multiply_columns_vector(float* result, const float* lhs, const float* rhs) {
  multiply_lhs_column_pairs(result, column_in_both_halves(lhs), column_in_both_halves(lhs + 4),
                            column_in_both_halves(lhs + 8), column_in_both_halves(lhs + 12), rhs);
}

// lhs as four 128-bit columns (the rotation's, from registers:
// product_x86_columns.h), each copied to the upper half here.
//
// The 256-bit part is a leaf function of its own: GCC gives any function
// that holds 256-bit values and also makes a call (the rotation may call the
// C library's cosine and sine) a frame realigned to 32 bytes at run time, so
// its size is no longer fixed. The caller passes 128-bit columns in registers and
// keeps a fixed frame; the cost is one direct call.
[[gnu::noinline]] inline void multiply_lhs_columns(float* result, __m128 l0, __m128 l1, __m128 l2,
                                                   __m128 l3, const float* rhs) {
  const auto both_halves = [](__m128 column) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(column), column, 1);
  };
  multiply_lhs_column_pairs(result, both_halves(l0), both_halves(l1), both_halves(l2),
                            both_halves(l3), rhs);
}

}  // namespace tarn

// After multiply_lhs_columns, which it calls.
#include "product_x86_columns.h"

#endif  // TARN_MATRIX_PRODUCT_AVX2_H
