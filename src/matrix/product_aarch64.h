// AArch64 Advanced SIMD form of the product (full IEEE, subnormals kept).
// Never used on 32-bit ARM, whose NEON float unit flushes subnormals (see
// product_neon_armv7.h for the guarded form there). vmulq/vaddq are kept
// separate: no vfmaq, which would fuse.
#ifndef TARN_MATRIX_PRODUCT_AARCH64_H
#define TARN_MATRIX_PRODUCT_AARCH64_H

#include <arm_neon.h>

#include "../common/compiler_hints.h"

namespace tarn {

// One result column: the lhs columns times the elements of an rhs column,
// summed left to right as the scalar form brackets them.
inline float32x4_t multiply_column(float32x4_t l0, float32x4_t l1, float32x4_t l2, float32x4_t l3,
                                   float32x4_t r) {
  float32x4_t sum = vaddq_f32(vmulq_laneq_f32(l0, r, 0), vmulq_laneq_f32(l1, r, 1));
  sum = vaddq_f32(sum, vmulq_laneq_f32(l2, r, 2));
  return vaddq_f32(sum, vmulq_laneq_f32(l3, r, 3));
}

// Both operands are read in full before the first store, so result may be
// either of them. The four columns are written out rather than looped over:
// in-order cores (Cortex-A53, A55) then overlap four independent chains of
// multiply and add latency instead of waiting out one column at a time,
// which llvm-mca's Cortex-A53 model finds several times faster
// (docs/performance.md has the aarch64 product's cycles as built).
inline TARN_ALWAYS_INLINE void multiply_columns_vector(float* result, const float* lhs,
                                                       const float* rhs) {
  const float32x4_t l0 = vld1q_f32(lhs);
  const float32x4_t l1 = vld1q_f32(lhs + 4);
  const float32x4_t l2 = vld1q_f32(lhs + 8);
  const float32x4_t l3 = vld1q_f32(lhs + 12);
  const float32x4_t r0 = vld1q_f32(rhs);
  const float32x4_t r1 = vld1q_f32(rhs + 4);
  const float32x4_t r2 = vld1q_f32(rhs + 8);
  const float32x4_t r3 = vld1q_f32(rhs + 12);
  const float32x4_t c0 = multiply_column(l0, l1, l2, l3, r0);
  const float32x4_t c1 = multiply_column(l0, l1, l2, l3, r1);
  const float32x4_t c2 = multiply_column(l0, l1, l2, l3, r2);
  const float32x4_t c3 = multiply_column(l0, l1, l2, l3, r3);
  vst1q_f32(result, c0);
  vst1q_f32(result + 4, c1);
  vst1q_f32(result + 8, c2);
  vst1q_f32(result + 12, c3);
}

// A locally built lhs (the rotation's R) goes in by elements rather than by
// columns: each result row is summed from rhs's rows, which one
// de-interleaving load gives, times lhs elements broadcast from the
// registers they were computed in, and one interleaving store writes the
// rows back as columns. Loading lhs's columns instead would make the
// compiler assemble each from its elements, three dependent lane inserts
// per column (Clang), or store the elements and load the columns back
// (GCC). The terms and their order are the column form's: result[4j+i] =
// ((l[i]*r[4j] + l[4+i]*r[4j+1]) + l[8+i]*r[4j+2]) + l[12+i]*r[4j+3], lhs
// first. rhs is read in full before result is written, so they may be one.
inline float32x4_t multiply_row(const float (&lhs)[16], int i, const float32x4x4_t& rows) {
  float32x4_t sum = vaddq_f32(vmulq_f32(vdupq_n_f32(lhs[i]), rows.val[0]),
                              vmulq_f32(vdupq_n_f32(lhs[4 + i]), rows.val[1]));
  sum = vaddq_f32(sum, vmulq_f32(vdupq_n_f32(lhs[8 + i]), rows.val[2]));
  return vaddq_f32(sum, vmulq_f32(vdupq_n_f32(lhs[12 + i]), rows.val[3]));
}

inline TARN_ALWAYS_INLINE void multiply_with_local_lhs_vector(float* result, const float (&lhs)[16],
                                                              const float* rhs) {
  const float32x4x4_t rows = vld4q_f32(rhs);
  float32x4x4_t out;
  out.val[0] = multiply_row(lhs, 0, rows);
  out.val[1] = multiply_row(lhs, 1, rows);
  out.val[2] = multiply_row(lhs, 2, rows);
  out.val[3] = multiply_row(lhs, 3, rows);
  vst4q_f32(result, out);
}

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_AARCH64_H
