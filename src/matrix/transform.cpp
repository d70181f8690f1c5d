#include "../common/exact_float.h"

#include <cmath>

#include "../common/bits.h"
#include "../common/compiler_hints.h"
#include "../common/float_mode.h"
#include "../common/isa.h"
#include "../common/scalar_float.h"
#include "angle.h"
#include "flush_proof.h"
#include "product.h"
#include "sincos_kernel.h"
#include "tarn_math.h"

#if TARN_ISA == TARN_ISA_NEON && TARN_ARM_WIDTH == 64
#  include <arm_neon.h>
#endif

namespace {

// Largest finite squared length needs components below 2^64; scaling an
// overflowing axis by 2^-66 keeps the sum of three squares finite
// (at most 3 * 2^124) while its largest component stays at least 2^-3, so
// nothing that matters underflows. A power of two changes no direction.
constexpr float kOverflowAxisScale = 0x1p-66f;

float squared_length(float x, float y, float z) {
  using tarn::add, tarn::mul;
  return add(add(mul(x, x), mul(y, y)), mul(z, z));
}

// x, y and z each divided by the square root of n, all correctly rounded.
// AArch64's vector square root and division are full IEEE and give the
// same bits: the root in a two-lane operation and all three quotients in
// one four-lane operation (the fourth lane divides zero). The divider takes
// one operation at a time; on the llvm-mca Cortex-A53 model a two-lane root
// holds it half as long as a scalar one and four lanes of division cost
// what one does, on the A57 model the root costs the same and the division
// what two scalar ones do.
inline TARN_ALWAYS_INLINE void normalise_axis(float& x, float& y, float& z, float n) {
#if TARN_ISA == TARN_ISA_NEON && TARN_ARM_WIDTH == 64
  const float length = vget_lane_f32(vsqrt_f32(vdup_n_f32(n)), 0);
  // The fourth quotient is never read, so without keep_every_lane the
  // compiler may leave the fourth dividend as the register had it (a
  // caller's leftover) and divide that; with the quotient's every lane kept,
  // it divides the zero written here, which raises nothing.
  float32x4_t quotients = vdivq_f32(float32x4_t{x, y, z, 0.0f}, vdupq_n_f32(length));
  tarn::keep_every_lane(quotients);
  x = vgetq_lane_f32(quotients, 0);
  y = vgetq_lane_f32(quotients, 1);
  z = vgetq_lane_f32(quotients, 2);
#else
  const float length = std::sqrt(n);
  x = tarn::div(x, length);
  y = tarn::div(y, length);
  z = tarn::div(z, length);
#endif
}

// normalise_axis as both forms of the rotation run it, beside the kernel
// (see tarn::with_float_sincos): n hidden, so that the compiler cannot move
// the square root and divisions before the angle's work, and with Clang the
// unit axis too. Only the rotation after the settlement test needs it, so
// Clang would otherwise sink the square root and divisions past that test,
// after the polynomials, instead of beside them. (GCC keeps them before it.)
// Clang issues the divisions in the order the hint lists them: z, y, x is
// the order it picks unhinted, and x first made its 32-bit VFP builds slower
// on the in-order Cortex-A9 model.
inline TARN_ALWAYS_INLINE void normalise_axis_beside_kernel(float& x, float& y, float& z, float n) {
  normalise_axis(x, y, z, tarn::opaque(n));
#if defined(__clang__)
  tarn::computed_here(z, y, x);
#endif
}

struct Translation {
  static TARN_ALWAYS_INLINE void run(float* matrix, float tx, float ty, float tz) {
    tarn::multiply_by_translation(matrix, tx, ty, tz);
  }
  // T's other elements are 0 and 1.
  static TARN_ALWAYS_INLINE bool clear_of_flush(float* matrix, float tx, float ty, float tz) {
    return tarn::matrix_and_scalars_clear_of_flush(tarn::kProductFlushExponent, matrix, tx, ty, tz);
  }
  static TARN_ALWAYS_INLINE void run_clear_of_flush(float* matrix, float tx, float ty, float tz) {
    run(matrix, tx, ty, tz);
  }
};

// The rotation's angle in radians. Negated pi: a positive angle is the
// right-handed turn by -angle. Product first, then the quotient by 180,
// each rounded to single.
inline TARN_ALWAYS_INLINE float rotation_radians(float angle) {
  float theta = tarn::product_over_180(tarn::mul(angle, -3.14159274f));
#if defined(__clang__)
  // Computed here, before the axis test: Clang would otherwise sink it past
  // that test, behind the square root, and an in-order core would wait for
  // the divider before starting the angle's longer chain. (GCC keeps the
  // written order, and its schedule is worse with the hint.)
  theta = tarn::opaque(theta);
#endif
  return theta;
}

// The usual axis, whose squared length is a positive finite float (its bit
// pattern 1 to 0x7F7FFFFF): one test that zero, overflow and NaN (of either
// sign) fail.
inline TARN_ALWAYS_INLINE bool is_usual_squared_length(float n) {
  return tarn::float_bits(n) - 1u < 0x7F7FFFFFu;
}

// matrix <- R * matrix, R made from c and s and the unit axis (x, y, z),
// where may_multiply(R) holds; whether it did.
template <typename MayMultiply>
inline TARN_ALWAYS_INLINE bool apply_rotation_if(float* matrix, float c, float s, float x, float y,
                                                 float z, const MayMultiply& may_multiply) {
  using tarn::add, tarn::mul, tarn::sub;
  const float k = sub(1.0f, c);
  const float xx = mul(x, x), yy = mul(y, y), zz = mul(z, z);
  const float xy = mul(x, y), xz = mul(x, z), yz = mul(y, z);
  const float kxx = mul(k, xx), kyy = mul(k, yy), kzz = mul(k, zz);
  const float kxy = mul(k, xy), kxz = mul(k, xz), kyz = mul(k, yz);
  const float sx = mul(s, x), sy = mul(s, y), sz = mul(s, z);

  const float rotation[16] = {
      add(c, kxx),  add(sz, kxy), sub(kxz, sy), 0.0f,  //
      sub(kxy, sz), add(c, kyy),  add(kyz, sx), 0.0f,  //
      add(sy, kxz), sub(kyz, sx), add(c, kzz),  0.0f,  //
      0.0f,         0.0f,         0.0f,         1.0f,
  };
  if (!may_multiply(rotation)) return false;
  // R times the matrix as it was: every form of the product reads each
  // column of matrix before it writes that column, so the result is as if
  // computed aside and no saved copy is needed here.
  tarn::multiply_with_local_lhs(matrix, rotation, matrix);
  return true;
}

inline TARN_ALWAYS_INLINE void apply_rotation(float* matrix, float c, float s, float x, float y,
                                              float z) {
  apply_rotation_if(matrix, c, s, x, y, z, [](const float(&)[16]) { return true; });
}

inline TARN_ALWAYS_INLINE void rotate_in_place(float* matrix, float angle, float x, float y,
                                               float z) {
  const float theta = rotation_radians(angle);
  float n = squared_length(x, y, z);
  if (!is_usual_squared_length(n)) {
    // Zero, or every square underflowed: there is no axis, leave the matrix
    // as it is (NaN compares unequal and goes on through the arithmetic).
    if (n == 0.0f) return;
    if (std::isinf(n) && std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
      // A finite axis whose squared length overflows still names a direction.
      x = tarn::mul(x, kOverflowAxisScale);
      y = tarn::mul(y, kOverflowAxisScale);
      z = tarn::mul(z, kOverflowAxisScale);
      n = squared_length(x, y, z);
    }
  }

  // The axis divided by its length whatever that is: a squared length of
  // exactly 1 has the square root 1, and dividing by 1 is exact, so a unit
  // axis comes out unchanged, as skipping the divisions would leave it.
  // Without a test of their own the divisions run beside the usual angle's
  // polynomials, which do not need them: an in-order core (Cortex-A53,
  // A9's VFP) issues the one while the divider works on the other, where
  // a branch between them made it wait for the square root and each
  // division in turn.
  // (float)cos((double)theta) and (float)sin((double)theta), the C
  // library's bits, evaluated here except where only it can settle them.
  const auto normalise = [&]() TARN_ALWAYS_INLINE { normalise_axis_beside_kernel(x, y, z, n); };
  const tarn::FloatSinCos trig = tarn::with_float_sincos(
      theta, normalise, [](tarn::FloatSinCos settled) TARN_ALWAYS_INLINE { return settled; },
      [&](const auto& pending) TARN_ALWAYS_INLINE {
        pending();  // the divisions, where the angle lay outside the kernel's range
        return tarn::c_library_sincos(theta);
      });
  apply_rotation(matrix, trig.cos, trig.sin, x, y, z);
}

// The rotation in a caller's mode that only flushes subnormals, without the
// switch, where flushing provably changes no bit and no flag: the bands and
// why they suffice are in matrix/flush_proof.h, each tested as soon as the
// values it bounds are known, before the arithmetic they feed. True with the
// matrix rotated; false with the matrix untouched where a test fails or only
// the C library settles the angle, and the caller then runs the whole
// rotation switched, from the arguments. Up to a failed test this attempt
// made, on the same values, some of the very operations that run makes (its
// angle, axis, kernel and R), so the flags it raised are among those the run
// raises, and sticky flags add up: the call still leaves exactly the default
// mode's.
//
// Where it runs: on x86-64 inlined into the switch's function, which tries
// it first, since out of line GCC's builds took 8 to 18 percent longer from
// a flush-to-zero caller and Clang's 2 percent less (timed on an AMD EPYC,
// Zen 5). On AArch64 inlined into rotate_in_any_case, which the export
// reaches by a tail call and which leaves by another for the switch's
// function: neither the export's frame nor the proof's then holds what the
// C library's calls need saved. Not on 32-bit
// targets, where the rotation's export already fills the stack budget with
// GCC (256 of 256 bytes on armv7 with NEON) and the proof takes it past,
// inlined (i686: 272) or called (armv7 with NEON: 264 + 216); a flush-only
// caller is switched there.
#if defined(__x86_64__) || TARN_ARM_WIDTH == 64
inline TARN_ALWAYS_INLINE bool rotate_if_clear_of_flush(float* matrix, float angle, float x,
                                                        float y, float z) {
  if (!tarn::rotation_arguments_clear_of_flush(angle, x, y, z)) return false;
  const float theta = rotation_radians(angle);
  float ux = x, uy = y, uz = z;
  const float n = squared_length(x, y, z);
  // The axis divisions beside the kernel, as in the export; R and the
  // product written out on each of its paths, so that each is scheduled on
  // its own (GCC's code sharing one took 3 percent more cycles on the A57
  // model). The cosine and sine's band (step 3 in matrix/flush_proof.h) is
  // asked of the flow, which tests it only where it may fail.
  constexpr int kTrigLowestPower = static_cast<int>(tarn::kRotationTrigFlushExponent) - 127;
  return tarn::with_float_sincos<kTrigLowestPower>(
      theta, [&]() TARN_ALWAYS_INLINE { normalise_axis_beside_kernel(ux, uy, uz, n); },
      [&](tarn::FloatSinCos trig) TARN_ALWAYS_INLINE {
        return apply_rotation_if(matrix, trig.cos, trig.sin, ux, uy, uz,
                                 [matrix](const float(&rotation)[16]) TARN_ALWAYS_INLINE {
                                   return tarn::local_matrix_and_matrix_clear_of_flush(
                                       tarn::kProductFlushExponent, rotation, matrix);
                                 });
      },
      [](const auto&) TARN_ALWAYS_INLINE { return false; });
}
#endif

struct Rotation {
  static TARN_ALWAYS_INLINE void run(float* matrix, float angle, float x, float y, float z) {
    rotate_in_place(matrix, angle, x, y, z);
  }
  static TARN_ALWAYS_INLINE bool run_if_clear_of_flush(float* matrix, float angle, float x, float y,
                                                       float z) {
#if defined(__x86_64__)
    return rotate_if_clear_of_flush(matrix, angle, x, y, z);
#else
    // Never on 32-bit targets (above); AArch64 tries it in
    // rotate_in_any_case, before the switch's function, which asks nothing.
    (void)matrix, (void)angle, (void)x, (void)y, (void)z;
    return false;
#endif
  }
};

// Whether the export computes the usual cases itself, with no call, and
// leaves for rotate_in_any_case otherwise. The calls to the C library and
// the mode switch then live there, and the usual cases keep no values in
// callee-saved registers across them. On AArch64 the usual case is then a
// leaf without a frame: on the llvm-mca Cortex-A53 model, where each save
// and restore issues on its own, 13 to 17 percent fewer cycles, on the A57
// model 15 percent fewer with Clang and the same with GCC. 32-bit ARM keeps
// the single inlined body: with only d0-d15 the usual case saves d8-d11 or
// d8-d15 for register pressure in either form, and on the A9 and A57 models
// the split form moved its cycles both ways, by as much as 7 percent, with
// the schedule rather than the frame. So does x86: timed on an AMD EPYC
// (Zen) host the split form's Clang build was slower, though it ran fewer
// instructions, and GCC's gained nothing clear.
#if TARN_ARM_WIDTH == 64
#  define TARN_ROTATE_USUAL_CASE_AS_LEAF 1
#else
#  define TARN_ROTATE_USUAL_CASE_AS_LEAF 0
#endif

#if TARN_ROTATE_USUAL_CASE_AS_LEAF
// Every case the export leaves, with the control value rotate_in_any_case
// read: switched where that is not the default mode's. Its frame holds what
// the C library's calls need saved.
__attribute__((noinline)) void rotate_in_general(float* matrix, float angle, float x, float y,
                                                 float z, tarn::float_mode::Control caller) {
  tarn::run_in_default_float_mode_from<Rotation>(caller, matrix, angle, x, y, z);
}

// Kept out of line and reached only by a tail call with the export's own
// arguments: for a caller that only flushes, the flush proof, with no frame
// kept for the C library's calls; every other case on to rotate_in_general
// by another tail call. The mode is read here again rather than handed on:
// with a function of its own for such a caller, taking the value as a sixth
// argument, GCC's code for the export's usual case copied every argument
// aside first (five more instructions on it).
__attribute__((noinline)) void rotate_in_any_case(float* matrix, float angle, float x, float y,
                                                  float z) {
  const tarn::float_mode::Control caller = tarn::float_mode::read();
  if (__builtin_expect(!tarn::float_mode::is_default(caller), 1) &&
      tarn::float_mode::only_flushes(caller) && rotate_if_clear_of_flush(matrix, angle, x, y, z)) {
    return;
  }
  rotate_in_general(matrix, angle, x, y, z, caller);
}
#else
// The whole rotation for every mode, axis and angle. A caller that only
// flushes subnormals keeps its mode where rotate_if_clear_of_flush runs and
// shows that harmless; every other caller is switched.
inline TARN_ALWAYS_INLINE void rotate_in_default_mode(float* matrix, float angle, float x, float y,
                                                      float z) {
  tarn::run_in_default_float_mode_inlined_once<Rotation>(matrix, angle, x, y, z);
}
#endif

inline TARN_ALWAYS_INLINE void scale_in_place(float* matrix, float sx, float sy, float sz) {
  // Element by element rather than through the product: no zero terms are
  // added, and row 3 (elements 3, 7, 11, 15) is never written. Every element
  // is read before any is written: written as a loop that reads and writes
  // in turn, Clang's 32-bit ARM code keeps that order, each load waiting on
  // the store before it and reusing the same few registers, where GCC loads
  // them all first unasked.
  const float m0 = matrix[0], m1 = matrix[1], m2 = matrix[2];
  const float m4 = matrix[4], m5 = matrix[5], m6 = matrix[6];
  const float m8 = matrix[8], m9 = matrix[9], m10 = matrix[10];
  const float m12 = matrix[12], m13 = matrix[13], m14 = matrix[14];
  using tarn::mul;
  matrix[0] = mul(m0, sx);
  matrix[1] = mul(m1, sy);
  matrix[2] = mul(m2, sz);
  matrix[4] = mul(m4, sx);
  matrix[5] = mul(m5, sy);
  matrix[6] = mul(m6, sz);
  matrix[8] = mul(m8, sx);
  matrix[9] = mul(m9, sy);
  matrix[10] = mul(m10, sz);
  matrix[12] = mul(m12, sx);
  matrix[13] = mul(m13, sy);
  matrix[14] = mul(m14, sz);
}

#if TARN_ISA == TARN_ISA_NEON && TARN_ARM_WIDTH == 64
// The same scale from whole columns, for a caller whose mode only flushes,
// once the flush test has passed: the test loaded the columns as vectors,
// and these are the same loads, which the compiler shares with it, where the
// element form would load every element again. Each element is still one
// single-precision multiply of its own (AArch64's vector arithmetic is full
// IEEE), and row 3 none: rows 0 and 1 of a column in one two-lane multiply
// by the factors as the test paired them, row 2 by element.
inline TARN_ALWAYS_INLINE void scale_columns_in_place(float* matrix, float sx, float sy, float sz) {
  const float32x4_t columns[4] = {vld1q_f32(matrix), vld1q_f32(matrix + 4), vld1q_f32(matrix + 8),
                                  vld1q_f32(matrix + 12)};
  const float32x2_t xy = vget_low_f32(tarn::flush_test_scalars(sx, sy, sz));
  for (int j = 0; j < 4; ++j) {
    vst1_f32(matrix + 4 * j, vmul_f32(vget_low_f32(columns[j]), xy));
    matrix[4 * j + 2] = vmuls_laneq_f32(sz, columns[j], 2);
  }
}
#endif

struct Scale {
  static TARN_ALWAYS_INLINE void run(float* matrix, float sx, float sy, float sz) {
    scale_in_place(matrix, sx, sy, sz);
  }
  // Row 3 is tested too, though never multiplied: it lies in the same
  // vectors, and leaving it out would cost a mask to spare only a caller
  // with a subnormal there the switch.
  static TARN_ALWAYS_INLINE bool clear_of_flush(float* matrix, float sx, float sy, float sz) {
    return tarn::matrix_and_scalars_clear_of_flush(tarn::kScaleFlushExponent, matrix, sx, sy, sz);
  }
  static TARN_ALWAYS_INLINE void run_clear_of_flush(float* matrix, float sx, float sy, float sz) {
#if TARN_ISA == TARN_ISA_NEON && TARN_ARM_WIDTH == 64
    scale_columns_in_place(matrix, sx, sy, sz);
#else
    run(matrix, sx, sy, sz);
#endif
  }
};

}  // namespace

// Each runs in the default floating-point mode (common/float_mode.h): the
// by-value arguments are held after any switch, and the rotation's cos and
// sin, the C library's included, run inside it.
extern "C" void tarn_matrix_translate(tarn_matrix matrix, float tx, float ty, float tz) {
  tarn::run_in_product_float_mode<Translation>(&matrix[0], tx, ty, tz);
}

// Where TARN_ROTATE_USUAL_CASE_AS_LEAF: the usual cases computed here, with
// no call (a thread in the default mode, an axis of usual length, an angle
// whose cosine and sine the library settles without the C library: all but
// a few hundred up to 2^20 radians). Every other case leaves, at the test
// that finds it, for rotate_in_any_case, which starts again from the
// arguments: the same arithmetic on the same values, so the same bits.
extern "C" void tarn_matrix_rotate(tarn_matrix matrix, float angle, float x, float y, float z) {
#if TARN_ROTATE_USUAL_CASE_AS_LEAF
  if (__builtin_expect(!tarn::thread_in_default_float_mode(), 0)) {
    return rotate_in_any_case(matrix, angle, x, y, z);
  }
  const float theta = rotation_radians(angle);
  const float n = squared_length(x, y, z);
  if (__builtin_expect(!is_usual_squared_length(n), 0)) {
    return rotate_in_any_case(matrix, angle, x, y, z);
  }
  float ux = x, uy = y, uz = z;
  const auto normalise = [&]() TARN_ALWAYS_INLINE { normalise_axis_beside_kernel(ux, uy, uz, n); };
  // The rotation written out on each of the kernel's paths, so that each is
  // scheduled on its own, with the axis divisions beside the polynomials.
  return tarn::with_float_sincos(
      theta, normalise,
      [&](tarn::FloatSinCos trig)
          TARN_ALWAYS_INLINE { apply_rotation(matrix, trig.cos, trig.sin, ux, uy, uz); },
      [&](const auto&) TARN_ALWAYS_INLINE { return rotate_in_any_case(matrix, angle, x, y, z); });
#else
  rotate_in_default_mode(matrix, angle, x, y, z);
#endif
}

#undef TARN_ROTATE_USUAL_CASE_AS_LEAF

extern "C" void tarn_matrix_scale(tarn_matrix matrix, float sx, float sy, float sz) {
  tarn::run_in_default_float_mode<Scale>(&matrix[0], sx, sy, sz);
}
