// Whether a caller's flush-to-zero (x86 FTZ and DAZ, ARM FZ) can change a
// product, a scale or a rotation, decided from bit patterns alone.
//
// Flushing acts only on subnormals: DAZ (and ARM's FZ on inputs) reads a
// subnormal operand as zero, FTZ flushes a result that is tiny. Where no
// operand is subnormal and no result is tiny, the arithmetic gives the
// default-mode bits and raises the default-mode flags in such a thread, so
// it may run there without the mode switch, which costs more than the test.
//   - The product: every operand ±0 or at least 2^-51 in magnitude
//     (biased exponent 76 or more, infinities and NaNs included). Then
//     every nonzero product is at least 2^-102 and, as a float of that size,
//     a multiple of 2^-125; so is every sum of them, which below 2^-101 is
//     exact and above rounds to a multiple of 2^-124. Every partial sum is 0
//     or at least 2^-125, however the terms cancel, so nothing is tiny. The
//     bound is tight: 2^-52(1 + 2^-23) * 2^-52 - 2^-52 * 2^-52 is 2^-127.
//   - The scale: every factor and element ±0 or at least 2^-63 (biased
//     exponent 64 or more): a nonzero product is then at least 2^-126 before
//     rounding, so not tiny. 2^-64 * 2^-63 is 2^-127.
//   - The rotation, tested in three steps as its values become known
//     (matrix/transform.cpp), each bound giving the next:
//     1. The arguments, before any arithmetic: the angle ±0 or finite with
//        |angle| >= 2^-100, so angle * pi is 0 or above 2^-99 and theta, that
//        over 180, 0 or above 2^-107; each axis component ±0 or in
//        [2^-16, 2^16), not all zero, so every square lies in [2^-32, 2^32),
//        the squared length in [2^-32, 2^34), its root in [2^-16, 2^17) and
//        every unit component is 0 or in [2^-33, 2].
//     2. The trigonometry, where the library settles it without the C
//        library (anything else is switched: the C library is not ours to
//        prove). Below 2^-26 it is theta and 1, no arithmetic. In the
//        kernel's range (matrix/sincos_kernel.h) every nonzero double is
//        above 2^-1000, far from double subnormals: x >= 2^-26 unreduced;
//        reduced, x and k * P1 are multiples of 2^-30, k * P2 of 2^-65 and
//        k * P3, rounded, of 2^-121 (k >= 1, P3 > 2^-69), so each step of r
//        is a multiple of its last term's grain: r is 0 or |r| >= 2^-121.
//        For |r| <= pi/4 + 2^-30 each bracket of the polynomials stays
//        within 4 percent of its first coefficient, so no sum there cancels,
//        and the smallest term is u^4 times a bracket above 2^-29: at least
//        2^-968 * 2^-29. A settled result is float-normal, so its rounding
//        to float is not tiny.
//     3. The cosine and sine, before R's products: each ±0 or at least 2^-69
//        (kRotationTrigFlushExponent), a bound the cosine and sine's flow
//        takes (tarn::with_float_sincos): past 45 degrees in the kernel's
//        settlement test, on its doubles, in place of its float-normal
//        bound; below 45 degrees (2^-26 <= |theta| <= pi/4) it holds
//        untested, since there |s| >= 2^-27 and c > 0.7; below 2^-26, where
//        the results are theta and 1, on theta. Then k = 1 - c is 0 or at least
//        2^-24 (c <= 1; from 0.5 up c is a multiple of 2^-24 and the
//        difference exact), and every product in R is 0 or at least
//        2^-102: k times a product of two unit components (>= 2^-24 * 2^-66)
//        and s times one (>= 2^-69 * 2^-33). Each element of R adds two such
//        terms (or c, at least 2^-69), multiples of 2^-125, so it is 0 or
//        at least 2^-125, never tiny. But it may be that small, so R and the
//        matrix are then tested with the product's band before the product.
//
// The key of a pattern b is (b << 1) - 1, modulo 2^32: the sign shifted
// out, and ±0 moved to the top, so that "zero or biased exponent at least
// E" is one unsigned comparison with (E << 24) - 1, and a block passes when
// its smallest key does (the NEON forms test the key's complement, the
// same order reversed). Integer operations only: nothing here raises a flag
// or depends on the mode.
#ifndef TARN_MATRIX_FLUSH_PROOF_H
#define TARN_MATRIX_FLUSH_PROOF_H

#include <cstdint>
#include <cstring>

#include "../common/compiler_hints.h"
#include "../common/isa.h"

#if TARN_ISA == TARN_ISA_SSE2 || TARN_ISA == TARN_ISA_AVX2 || TARN_ISA == TARN_ISA_AVX512
#  include <emmintrin.h>
#elif TARN_ISA == TARN_ISA_NEON
#  include <arm_neon.h>
#endif

namespace tarn {

constexpr std::uint32_t kProductFlushExponent = 76;          // 2^-51
constexpr std::uint32_t kScaleFlushExponent = 64;            // 2^-63
constexpr std::uint32_t kRotationAngleFlushExponent = 27;    // 2^-100
constexpr std::uint32_t kRotationAxisLowestExponent = 111;   // 2^-16
constexpr std::uint32_t kRotationAxisHighestExponent = 142;  // below 2^16
constexpr std::uint32_t kRotationTrigFlushExponent = 58;     // 2^-69

constexpr std::uint32_t flush_key_threshold(std::uint32_t exponent) {
  return (exponent << 24) - 1u;
}

inline bool scalars_clear_of_flush(std::uint32_t exponent, float a, float b, float c) {
  std::uint32_t ba, bb, bc;
  std::memcpy(&ba, &a, 4);
  std::memcpy(&bb, &b, 4);
  std::memcpy(&bc, &c, 4);
  const std::uint32_t ka = (ba << 1) - 1u, kb = (bb << 1) - 1u, kc = (bc << 1) - 1u;
  const std::uint32_t t = flush_key_threshold(exponent);
  return static_cast<int>(ka >= t) & static_cast<int>(kb >= t) & static_cast<int>(kc >= t);
}

// Whether a is ±0 or its biased exponent lies in [lowest, highest]: the
// magnitude's pattern counted from the band's start, which wraps below it.
inline TARN_ALWAYS_INLINE bool zero_or_in_binades(float a, std::uint32_t lowest,
                                                  std::uint32_t highest) {
  std::uint32_t bits;
  std::memcpy(&bits, &a, 4);
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  return static_cast<int>(magnitude == 0) |
         static_cast<int>(magnitude - (lowest << 23) < ((highest - lowest + 1u) << 23));
}

// Step 1 of the rotation's proof (above): the angle and the axis. Forced
// inline, as its helper: Clang kept it a function of its own on x86, a call
// with the arguments saved around it ahead of the arithmetic it guards.
inline TARN_ALWAYS_INLINE bool rotation_arguments_clear_of_flush(float angle, float x, float y,
                                                                 float z) {
  std::uint32_t bx, by, bz;
  std::memcpy(&bx, &x, 4);
  std::memcpy(&by, &y, 4);
  std::memcpy(&bz, &z, 4);
  const bool some_axis = ((bx | by | bz) & 0x7FFFFFFFu) != 0;
  return static_cast<int>(some_axis) &
         static_cast<int>(zero_or_in_binades(angle, kRotationAngleFlushExponent, 254)) &
         static_cast<int>(
             zero_or_in_binades(x, kRotationAxisLowestExponent, kRotationAxisHighestExponent)) &
         static_cast<int>(
             zero_or_in_binades(y, kRotationAxisLowestExponent, kRotationAxisHighestExponent)) &
         static_cast<int>(
             zero_or_in_binades(z, kRotationAxisLowestExponent, kRotationAxisHighestExponent));
}

// The block tests, in each form below, true only where every value named is
// ±0 or has biased exponent E or more:
//   matrix_clear_of_flush(E, m)                         a matrix;
//   matrices_clear_of_flush(E, a, b)                    two, in one test;
//   matrix_and_scalars_clear_of_flush(E, m, a, b, c)    a matrix and three
//                                                       scalars;
//   local_matrix_clear_of_flush(E, m)                   a matrix just
//                                                       computed in a local
//                                                       array;
//   local_matrix_and_matrix_clear_of_flush(E, l, m)     that and another.
// (The x86 and scalar forms of matrices_clear_of_flush also take a null b
// for a alone, as the one-matrix test uses it.)
#if TARN_ISA == TARN_ISA_SSE2 || TARN_ISA == TARN_ISA_AVX2 || TARN_ISA == TARN_ISA_AVX512
// SSE2 has no unsigned comparison: the key plus 2^31 compared signed. The
// loads are the float loads the product makes, so the compiler shares them.
inline TARN_ALWAYS_INLINE __m128i flush_failures(__m128 x, __m128i biased_threshold) {
  const __m128i biased_key =
      _mm_add_epi32(_mm_slli_epi32(_mm_castps_si128(x), 1), _mm_set1_epi32(0x7FFFFFFF));
  return _mm_cmpgt_epi32(biased_threshold, biased_key);
}
inline TARN_ALWAYS_INLINE bool matrices_clear_of_flush(std::uint32_t exponent, const float* a,
                                                       const float* b) {
  const __m128i t = _mm_set1_epi32(static_cast<int>(flush_key_threshold(exponent) ^ 0x80000000u));
  __m128i failures =
      _mm_or_si128(flush_failures(_mm_loadu_ps(a), t), flush_failures(_mm_loadu_ps(a + 4), t));
  failures = _mm_or_si128(failures, _mm_or_si128(flush_failures(_mm_loadu_ps(a + 8), t),
                                                 flush_failures(_mm_loadu_ps(a + 12), t)));
  if (b != nullptr) {
    failures = _mm_or_si128(failures, _mm_or_si128(flush_failures(_mm_loadu_ps(b), t),
                                                   flush_failures(_mm_loadu_ps(b + 4), t)));
    failures = _mm_or_si128(failures, _mm_or_si128(flush_failures(_mm_loadu_ps(b + 8), t),
                                                   flush_failures(_mm_loadu_ps(b + 12), t)));
  }
  return _mm_movemask_epi8(failures) == 0;
}
// The same for a matrix just computed in a local array (the rotation's R):
// its columns gathered from the registers that hold its elements, as the
// product gathers them, since loading them whole would wait for the
// elements' stores (a store-forwarding stall on every column).
inline TARN_ALWAYS_INLINE bool local_matrix_clear_of_flush(std::uint32_t exponent,
                                                           const float (&m)[16]) {
  const __m128i t = _mm_set1_epi32(static_cast<int>(flush_key_threshold(exponent) ^ 0x80000000u));
  const __m128i failures =
      _mm_or_si128(_mm_or_si128(flush_failures(_mm_setr_ps(m[0], m[1], m[2], m[3]), t),
                                flush_failures(_mm_setr_ps(m[4], m[5], m[6], m[7]), t)),
                   _mm_or_si128(flush_failures(_mm_setr_ps(m[8], m[9], m[10], m[11]), t),
                                flush_failures(_mm_setr_ps(m[12], m[13], m[14], m[15]), t)));
  return _mm_movemask_epi8(failures) == 0;
}
inline TARN_ALWAYS_INLINE bool matrix_clear_of_flush(std::uint32_t exponent, const float* m) {
  return matrices_clear_of_flush(exponent, m, nullptr);
}
inline TARN_ALWAYS_INLINE bool matrix_and_scalars_clear_of_flush(std::uint32_t exponent,
                                                                 const float* m, float a, float b,
                                                                 float c) {
  return matrix_clear_of_flush(exponent, m) && scalars_clear_of_flush(exponent, a, b, c);
}
// With AVX the caller's matrix first: its test waits on nothing, the local
// one's on the whole computation before it. Timed on an AMD EPYC (Zen 5),
// the rotation from a flush-to-zero thread: 4 to 6 percent faster than the
// other order in the x86-64-v3 and v4 builds, GCC and Clang. With SSE2
// alone, whose two-operand steps add register copies to the matrix's test,
// that order was 5 (Clang) to 10 (GCC) percent slower. llvm-mca's models
// (Zen 1 to 4, Skylake, Ice Lake, Alder Lake) side with each choice on Zen
// 3 and 4 and on most of the others; Zen 2 prefers the other order.
inline TARN_ALWAYS_INLINE bool local_matrix_and_matrix_clear_of_flush(std::uint32_t exponent,
                                                                      const float (&local)[16],
                                                                      const float* m) {
#  if TARN_ISA == TARN_ISA_SSE2
  return local_matrix_clear_of_flush(exponent, local) && matrix_clear_of_flush(exponent, m);
#  else
  return matrix_clear_of_flush(exponent, m) && local_matrix_clear_of_flush(exponent, local);
#  endif
}
#elif TARN_ISA == TARN_ISA_NEON
// Here the key's complement: with m = b << 1 (the magnitude doubled), -m
// modulo 2^32, whose complement ~(-m) is m - 1, the key. ±0 maps to 0 and
// any other pattern to 2^32 - m, which falls as m grows, so a block passes
// when its largest complement is at most ~((E << 24) - 1). A
// shift and a negation, with no constant to build: one vector operation
// fewer per test, on the pipes the product's arithmetic needs (llvm-mca's
// Cortex-A57 model has them bound the product and the translation).
inline TARN_ALWAYS_INLINE uint32x4_t flush_key_complement(float32x4_t x) {
  return vreinterpretq_u32_s32(
      vnegq_s32(vreinterpretq_s32_u32(vshlq_n_u32(vreinterpretq_u32_f32(x), 1))));
}
// The largest complement of a whole matrix, from the float loads the
// product makes (the compiler shares them where the product follows).
inline TARN_ALWAYS_INLINE uint32x4_t largest_flush_key_complements(const float* m) {
  return vmaxq_u32(
      vmaxq_u32(flush_key_complement(vld1q_f32(m)), flush_key_complement(vld1q_f32(m + 4))),
      vmaxq_u32(flush_key_complement(vld1q_f32(m + 8)), flush_key_complement(vld1q_f32(m + 12))));
}
inline TARN_ALWAYS_INLINE bool keys_clear_of_flush(std::uint32_t exponent, uint32x4_t largest) {
#  if TARN_ARM_WIDTH == 64
  return vmaxvq_u32(largest) <= ~flush_key_threshold(exponent);
#  else
  uint32x2_t folded = vpmax_u32(vget_low_u32(largest), vget_high_u32(largest));
  folded = vpmax_u32(folded, folded);
  return vget_lane_u32(folded, 0) <= ~flush_key_threshold(exponent);
#  endif
}
// Both matrices in one reduction and one test. b is not null here: a test
// of it would keep the compiler from sharing b's loads with the product's,
// which would then load it again.
inline TARN_ALWAYS_INLINE bool matrices_clear_of_flush(std::uint32_t exponent, const float* a,
                                                       const float* b) {
  return keys_clear_of_flush(
      exponent, vmaxq_u32(largest_flush_key_complements(a), largest_flush_key_complements(b)));
}
inline TARN_ALWAYS_INLINE bool matrix_clear_of_flush(std::uint32_t exponent, const float* m) {
  return keys_clear_of_flush(exponent, largest_flush_key_complements(m));
}
// Three scalars as the one vector the test below takes, {a, b, c, c} (the
// fourth lane repeats the third). Built from halves on 32-bit ARM, where GCC
// otherwise stores the four lanes and loads them back; its AArch64 code
// moves the lanes in directly from the plain form and takes longer from the
// halves (llvm-mca's A57 model).
inline TARN_ALWAYS_INLINE float32x4_t flush_test_scalars(float a, float b, float c) {
#  if TARN_ARM_WIDTH == 32
  return vcombine_f32(vset_lane_f32(b, vdup_n_f32(a), 1), vdup_n_f32(c));
#  else
  return float32x4_t{a, b, c, c};
#  endif
}
// A matrix and three scalars, the scalars' vector folded into the matrix's
// keys: one reduction and one test, where keys made in general registers
// took a test of their own.
inline TARN_ALWAYS_INLINE bool matrix_and_scalars_clear_of_flush(std::uint32_t exponent,
                                                                 const float* m, float a, float b,
                                                                 float c) {
  return keys_clear_of_flush(exponent,
                             vmaxq_u32(largest_flush_key_complements(m),
                                       flush_key_complement(flush_test_scalars(a, b, c))));
}
inline TARN_ALWAYS_INLINE bool local_matrix_clear_of_flush(std::uint32_t exponent,
                                                           const float (&m)[16]) {
  return matrix_clear_of_flush(exponent, m);
}
inline TARN_ALWAYS_INLINE bool local_matrix_and_matrix_clear_of_flush(std::uint32_t exponent,
                                                                      const float (&local)[16],
                                                                      const float* m) {
  return matrices_clear_of_flush(exponent, local, m);
}
#else
inline std::uint32_t smallest_flush_key(const float* m, std::uint32_t smallest) {
  for (int k = 0; k < 16; ++k) {
    std::uint32_t bits;
    std::memcpy(&bits, m + k, 4);
    const std::uint32_t key = (bits << 1) - 1u;
    smallest = key < smallest ? key : smallest;
  }
  return smallest;
}
inline bool matrices_clear_of_flush(std::uint32_t exponent, const float* a, const float* b) {
  std::uint32_t smallest = smallest_flush_key(a, 0xFFFFFFFFu);
  if (b != nullptr) smallest = smallest_flush_key(b, smallest);
  return smallest >= flush_key_threshold(exponent);
}
inline bool matrix_clear_of_flush(std::uint32_t exponent, const float* m) {
  return matrices_clear_of_flush(exponent, m, nullptr);
}
inline bool matrix_and_scalars_clear_of_flush(std::uint32_t exponent, const float* m, float a,
                                              float b, float c) {
  return matrix_clear_of_flush(exponent, m) && scalars_clear_of_flush(exponent, a, b, c);
}
inline bool local_matrix_clear_of_flush(std::uint32_t exponent, const float (&m)[16]) {
  return matrix_clear_of_flush(exponent, m);
}
inline bool local_matrix_and_matrix_clear_of_flush(std::uint32_t exponent, const float (&local)[16],
                                                   const float* m) {
  return matrices_clear_of_flush(exponent, local, m);
}
#endif

}  // namespace tarn

#endif  // TARN_MATRIX_FLUSH_PROOF_H
