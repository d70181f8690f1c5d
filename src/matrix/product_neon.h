// AArch64 Advanced SIMD form of the product (full IEEE, subnormals kept).
// Never used on 32-bit ARM, whose NEON float unit flushes subnormals.
// vmulq/vaddq are kept separate: no vfmaq, which would fuse.
#ifndef TARN_MATRIX_PRODUCT_NEON_H
#define TARN_MATRIX_PRODUCT_NEON_H

#include <arm_neon.h>

#define TARN_PRODUCT_VECTOR 1

namespace tarn {

inline void multiply_columns_vector(float* result, const float* lhs, const float* rhs) {
  const float32x4_t l0 = vld1q_f32(lhs);
  const float32x4_t l1 = vld1q_f32(lhs + 4);
  const float32x4_t l2 = vld1q_f32(lhs + 8);
  const float32x4_t l3 = vld1q_f32(lhs + 12);
  for (int j = 0; j < 4; ++j) {
    const float32x4_t r = vld1q_f32(rhs + 4 * j);
    float32x4_t sum = vaddq_f32(vmulq_laneq_f32(l0, r, 0), vmulq_laneq_f32(l1, r, 1));
    sum = vaddq_f32(sum, vmulq_laneq_f32(l2, r, 2));
    sum = vaddq_f32(sum, vmulq_laneq_f32(l3, r, 3));
    vst1q_f32(result + 4 * j, sum);
  }
}

// AArch64 forwards the rotation's element stores to the column loads
// without a stall, so a locally built lhs needs no other path.
inline void multiply_with_local_lhs_vector(float* result, const float (&lhs)[16], const float* rhs) {
  multiply_columns_vector(result, lhs, rhs);
}

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_NEON_H
