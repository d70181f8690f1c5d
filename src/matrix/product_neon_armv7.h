// 32-bit ARM NEON form of the product, behind a test of its operands.
//
// ARMv7 Advanced SIMD float arithmetic flushes subnormal inputs and results
// to zero and returns the default NaN, whatever FPSCR says; otherwise it
// rounds to nearest like VFP, infinities included. So it gives the scalar
// bits exactly when no subnormal can appear anywhere in the product. That
// holds when each of the 32 operands is +-0 or has |x| >= 2^-51 (biased
// exponent 76 or more, infinities and NaNs included):
//   - no operand is subnormal, so none is flushed;
//   - a nonzero finite product is at least 2^-51 * 2^-51 = 2^-102 (rounding
//     is monotone and 2^-102 is a float), so it is normal, and as a float of
//     that size it is a multiple of its ulp, at least 2^-125;
//   - a sum of two multiples of 2^-125 is one too; below 2^-101 it is exact
//     (24 bits suffice), above it rounds to a float whose ulp is at least
//     2^-124. So every finite partial sum is 0 or at least 2^-125: normal,
//     however the terms cancel;
//   - infinities come from overflow or operands in both units alike, and
//     0*inf and inf-inf give the default NaN in both. A NaN operand gives a
//     NaN in the same elements in both; only its payload can differ (the
//     default NaN here, the operand's there), and which payload a computed
//     NaN carries is the platform's. So no upper bound is needed.
// The bound is tight: 2^-52(1+2^-23) * 2^-52 - 2^-52 * 2^-52 is 2^-127, a
// subnormal that VFP keeps and NEON flushes to zero.
//
// The arithmetic is the scalar form's, four rows at a time: vmul, then vmla
// for each further term. ARMv7's VMLA (floating point) is a chained multiply
// and add, rounding the product and then the sum (the fused VFMA is a
// separate VFPv4 instruction, never used here), and acc + p rounds like
// p + acc, so each element is ((p0 + p1) + p2) + p3 as the scalar form sums.
#ifndef TARN_MATRIX_PRODUCT_NEON_ARMV7_H
#define TARN_MATRIX_PRODUCT_NEON_ARMV7_H

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "../common/compiler_hints.h"
#include "../common/float_mode.h"
#include "product_scalar.h"

namespace tarn {

// The key of an operand with bit pattern b is -2b modulo 2^32. Doubling
// shifts the sign out, leaving m = the magnitude's bits shifted left by one
// (biased exponent in the top byte); negating maps +-0 to 0 and any other
// m to 2^32 - m, which falls as m grows. So the largest key over all
// operands is at most 2^32 - (76 << 24) exactly when every nonzero operand
// has biased exponent 76 or more, and zeros never raise it: one multiply
// and one maximum per vector of four, where testing "zero or in range" lane
// by lane would take a compare, a second compare and a merge. A shift and a
// negation make the same key; llvm-mca's Cortex-A9 and Cortex-A57 models
// disagree on which of the two is faster, by a few cycles a product either
// way, so the single instruction stays. Either guard costs far less than the
// arithmetic it saves (docs/performance.md: the armv7-neon product beside
// the plain C one).
constexpr std::uint32_t kLargestBandKey = 0u - (76u << 24);

// The multiplier -2 in every lane, kept a multiply for both operands:
// translate's rhs is mostly constant, but keys settled at compile time there
// did not make up for the longer key elsewhere (docs/benchmarks.md has the
// model estimates).
inline uint32x4_t band_key_multiplier() {
  uint32x4_t multiplier = vdupq_n_u32(0xFFFFFFFEu);
  keep_multiply_by_constant(multiplier);
  return multiplier;
}

inline uint32x4_t band_key(float32x4_t x, uint32x4_t multiplier) {
  return vmulq_u32(vreinterpretq_u32_f32(x), multiplier);
}

// Where the guarded product's rare path goes. Where the call's whole work is
// the product (the exported product; translate, whose T is built from its
// arguments), the rare path can be a function of its own reached by a tail
// call, and the usual path then needs no frame if it fits in the twelve q
// registers a function may use unsaved. Where more work comes before the
// product (the rotation), a call would need a frame anyway, and the rare
// path is inline.
enum class RarePath { kInline, kTailCall };

// The largest of the operands' keys, folded as a balanced tree: the
// shortest chain, for a function that saves registers anyway.
inline TARN_ALWAYS_INLINE uint32x4_t largest_key_by_tree(const float32x4_t (&x)[8], uint32x4_t m) {
  const uint32x4_t lhs_keys = vmaxq_u32(vmaxq_u32(band_key(x[0], m), band_key(x[1], m)),
                                        vmaxq_u32(band_key(x[2], m), band_key(x[3], m)));
  const uint32x4_t rhs_keys = vmaxq_u32(vmaxq_u32(band_key(x[4], m), band_key(x[5], m)),
                                        vmaxq_u32(band_key(x[6], m), band_key(x[7], m)));
  return vmaxq_u32(lhs_keys, rhs_keys);
}

// The same maximum in the twelve q registers a function may use unsaved:
// beside the eight operands and the multiplier, three keys or maxima at a
// time. The keys are folded in operand order, each made one fold before the
// maximum that takes it, so that an in-order core finds it ready, and the
// last three as a pair and then one, a shorter chain for an out-of-order
// core. In three registers the balanced tree leaves an in-order core
// waiting (docs/benchmarks.md has the model estimates).
inline TARN_ALWAYS_INLINE uint32x4_t largest_key_in_twelve_registers(const float32x4_t (&x)[8],
                                                                     uint32x4_t m) {
  uint32x4_t pending = band_key(x[2], m);
  uint32x4_t folded = vmaxq_u32(band_key(x[0], m), band_key(x[1], m));
  for (int i = 3; i < 6; ++i) {
    keep_after(m, folded, pending);
    const uint32x4_t key = band_key(x[i], m);
    folded = vmaxq_u32(folded, pending);
    pending = key;
  }
  keep_after(m, folded, pending);
  return vmaxq_u32(folded, vmaxq_u32(vmaxq_u32(pending, band_key(x[6], m)), band_key(x[7], m)));
}

// True when NEON's product of these operands has the scalar bits.
template <RarePath kRarePath>
inline TARN_ALWAYS_INLINE bool neon_product_is_exact(float32x4_t l0, float32x4_t l1, float32x4_t l2,
                                                     float32x4_t l3, float32x4_t r0, float32x4_t r1,
                                                     float32x4_t r2, float32x4_t r3) {
  const float32x4_t operands[8] = {l0, l1, l2, l3, r0, r1, r2, r3};
  const uint32x4_t m = band_key_multiplier();
  const uint32x4_t keys = kRarePath == RarePath::kTailCall
                              ? largest_key_in_twelve_registers(operands, m)
                              : largest_key_by_tree(operands, m);
  uint32x2_t largest = vpmax_u32(vget_low_u32(keys), vget_high_u32(keys));
  largest = vpmax_u32(largest, largest);
  return vget_lane_u32(largest, 0) <= kLargestBandKey;
}

inline float32x4_t multiply_column(float32x4_t l0, float32x4_t l1, float32x4_t l2, float32x4_t l3,
                                   float32x4_t r) {
  const float32x2_t r01 = vget_low_f32(r);
  const float32x2_t r23 = vget_high_f32(r);
  float32x4_t sum = vmulq_lane_f32(l0, r01, 0);
  sum = vmlaq_lane_f32(sum, l1, r01, 1);
  sum = vmlaq_lane_f32(sum, l2, r23, 0);
  return vmlaq_lane_f32(sum, l3, r23, 1);
}

// The product of the columns l0..l3 and r0..r3; where the guard fails,
// rare_case() instead, which gives the scalar form's bits in the default
// mode. VFP follows FPSCR, so that path alone needs the default mode; after
// any switch the rare case reads its operands again or holds them, not
// taking them from these vectors, so that no scalar operation can be
// scheduled before it.
template <RarePath kRarePath, typename RareCase>
inline TARN_ALWAYS_INLINE void multiply_guarded_columns(float* result, float32x4_t l0,
                                                        float32x4_t l1, float32x4_t l2,
                                                        float32x4_t l3, float32x4_t r0,
                                                        float32x4_t r1, float32x4_t r2,
                                                        float32x4_t r3, const RareCase& rare_case) {
  if (__builtin_expect(!neon_product_is_exact<kRarePath>(l0, l1, l2, l3, r0, r1, r2, r3), 0)) {
    rare_case();
    return;
  }
  const float32x4_t c0 = multiply_column(l0, l1, l2, l3, r0);
  const float32x4_t c1 = multiply_column(l0, l1, l2, l3, r1);
  const float32x4_t c2 = multiply_column(l0, l1, l2, l3, r2);
  const float32x4_t c3 = multiply_column(l0, l1, l2, l3, r3);
  vst1q_f32(result, c0);
  vst1q_f32(result + 4, c1);
  vst1q_f32(result + 8, c2);
  vst1q_f32(result + 12, c3);
}

// The scalar form, for operands outside the band (which are the operands a
// caller's flush-to-zero could change). Its mode switch is written out in
// place, like the scalar form itself.
struct ScalarProduct {
  static TARN_ALWAYS_INLINE void run(float* result, const float* lhs, const float* rhs) {
    multiply_scalar_in_registers(result, lhs, rhs);
  }
};

// The rare path that the usual one leaves by a tail call.
inline TARN_RARE_PATH void multiply_scalar_in_default_mode(float* result, const float* lhs,
                                                           const float* rhs) {
  run_in_default_float_mode_inline<ScalarProduct>(result, lhs, rhs);
}

// The product of two matrices the caller gave. Every operand is read before
// the first store, so result may be either.
inline TARN_ALWAYS_INLINE void multiply_guarded_vector(float* result, const float* lhs,
                                                       const float* rhs) {
  multiply_guarded_columns<RarePath::kTailCall>(
      result, vld1q_f32(lhs), vld1q_f32(lhs + 4), vld1q_f32(lhs + 8), vld1q_f32(lhs + 12),
      vld1q_f32(rhs), vld1q_f32(rhs + 4), vld1q_f32(rhs + 8), vld1q_f32(rhs + 12),
      [=]() TARN_ALWAYS_INLINE { multiply_scalar_in_default_mode(result, lhs, rhs); });
}

// The scalar form with lhs given as sixteen values, arguments that the
// switch holds like any other.
struct ScalarProductOfLhsValues {
  template <typename... Values>
  static TARN_ALWAYS_INLINE void run(float* result, const float* rhs, Values... lhs_values) {
    const float lhs[16] = {lhs_values...};
    multiply_scalar_in_registers(result, lhs, rhs);
  }
};
template <std::size_t... I>
inline TARN_ALWAYS_INLINE void run_lhs_values_in_default_mode(float* result, const float (&lhs)[16],
                                                              const float* rhs,
                                                              std::index_sequence<I...>) {
  run_in_default_float_mode_inline<ScalarProductOfLhsValues>(result, rhs, lhs[I]...);
}

// The same with lhs a local array (the rotation's R), the rare path inline.
// Handed to the switch's barrier, as an operand in memory is, the array's
// address would be one the compiler must assume read there; Clang then
// keeps the array on the stack for the usual path too, storing R and
// loading it back. So where TARN_RARE_PATH_HOLDS_LOCAL_VALUES, lhs's values
// cross the switch, each held as the arguments are (docs/benchmarks.md has
// the model estimates).
inline TARN_ALWAYS_INLINE void multiply_guarded_with_local_lhs(float* result,
                                                               const float (&lhs)[16],
                                                               const float* rhs) {
  const auto scalar_in_default_mode = [&]() TARN_ALWAYS_INLINE {
#if TARN_RARE_PATH_HOLDS_LOCAL_VALUES
    run_lhs_values_in_default_mode(result, lhs, rhs, std::make_index_sequence<16>());
#else
    run_in_default_float_mode_inline<ScalarProduct>(result, &lhs[0], rhs);
#endif
  };
  multiply_guarded_columns<RarePath::kInline>(
      result, vld1q_f32(lhs), vld1q_f32(lhs + 4), vld1q_f32(lhs + 8), vld1q_f32(lhs + 12),
      vld1q_f32(rhs), vld1q_f32(rhs + 4), vld1q_f32(rhs + 8), vld1q_f32(rhs + 12),
      scalar_in_default_mode);
}

// matrix * T in the scalar form, in the default mode: the rare path of the
// product below, reached by a tail call with translate's own arguments, so
// that the usual path makes T nowhere but in registers. Out of line with
// both compilers: inline, GCC's usual path took longer on both llvm-mca
// models (docs/benchmarks.md). T's address goes to the switch's barrier
// here, where T is in memory anyway.
inline __attribute__((noinline)) void multiply_by_translation_in_default_mode(float* matrix,
                                                                              float tx, float ty,
                                                                              float tz) {
  with_translation(tx, ty, tz, [matrix](const float(&translation)[16]) TARN_ALWAYS_INLINE {
    run_in_default_float_mode_inline<ScalarProduct>(matrix, static_cast<const float*>(matrix),
                                                    &translation[0]);
  });
}

// matrix = matrix * T, T the translation by (tx, ty, tz), its columns made
// in registers: GCC stores an array and loads it back, and its softfp code
// does the same for {tx, ty, tz, 1} written as one vector, where lane moves
// from the argument registers make the last column.
inline TARN_ALWAYS_INLINE void multiply_guarded_by_translation(float* matrix, float tx, float ty,
                                                               float tz) {
  const float32x4_t t3 =
      vcombine_f32(vset_lane_f32(ty, vdup_n_f32(tx), 1), vset_lane_f32(1.0f, vdup_n_f32(tz), 1));
  multiply_guarded_columns<RarePath::kTailCall>(
      matrix, vld1q_f32(matrix), vld1q_f32(matrix + 4), vld1q_f32(matrix + 8),
      vld1q_f32(matrix + 12), float32x4_t{1.0f, 0.0f, 0.0f, 0.0f},
      float32x4_t{0.0f, 1.0f, 0.0f, 0.0f}, float32x4_t{0.0f, 0.0f, 1.0f, 0.0f}, t3,
      [=]() TARN_ALWAYS_INLINE { multiply_by_translation_in_default_mode(matrix, tx, ty, tz); });
}

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_NEON_ARMV7_H
