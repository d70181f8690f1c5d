// The one 4x4 product every matrix operation goes through.
#ifndef TARN_MATRIX_PRODUCT_H
#define TARN_MATRIX_PRODUCT_H

#include "../common/compiler_hints.h"
#include "../common/float_mode.h"
#include "../common/isa.h"
#include "product_scalar.h"

// The product's form, the one macro the rest of the code and the tests ask:
// vectors used freely where the float unit is full IEEE (every x86 SSE/AVX
// unit, AArch64 Advanced SIMD), behind a guard on 32-bit ARM NEON, whose
// float arithmetic flushes subnormals whatever FPSCR says, and the scalar
// form everywhere else.
#define TARN_PRODUCT_FORM_SCALAR 0
#define TARN_PRODUCT_FORM_VECTOR 1
#define TARN_PRODUCT_FORM_GUARDED_VECTOR 2

#if TARN_ISA == TARN_ISA_AVX2 || TARN_ISA == TARN_ISA_AVX512
#  include "product_avx2.h"
#  define TARN_PRODUCT_FORM TARN_PRODUCT_FORM_VECTOR
#elif TARN_ISA == TARN_ISA_SSE2
#  include "product_sse2.h"
#  define TARN_PRODUCT_FORM TARN_PRODUCT_FORM_VECTOR
#elif TARN_ISA == TARN_ISA_NEON && TARN_ARM_WIDTH == 64
#  include "product_aarch64.h"
#  define TARN_PRODUCT_FORM TARN_PRODUCT_FORM_VECTOR
#elif TARN_ISA == TARN_ISA_NEON
#  include "product_neon_armv7.h"
#  define TARN_PRODUCT_FORM TARN_PRODUCT_FORM_GUARDED_VECTOR
#else
#  define TARN_PRODUCT_FORM TARN_PRODUCT_FORM_SCALAR
#endif

namespace tarn {

// Kernel::run in the mode an export that is only the product needs. The
// guarded NEON form needs none on its vector path, which ignores FPSCR, and
// sets the default itself on its scalar path, so there the call stays free.
template <typename Kernel, typename... Args>
inline TARN_ALWAYS_INLINE void run_in_product_float_mode(Args... args) {
#if TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_GUARDED_VECTOR
  Kernel::run(args...);
#else
  run_in_default_float_mode<Kernel>(args...);
#endif
}

// result = lhs * rhs, column-major, each element summed strictly left to
// right: ((l0*r0 + l1*r1) + l2*r2) + l3*r3. result may be lhs and/or rhs:
// every form reads what it needs of an operand before it writes over it.
// Inline, one entry for each kind of operand, so that translate and rotate,
// which build one operand themselves, feed it to the arithmetic without a
// call in between.

// The product as the whole work of an export, from two operands its caller
// gave: the guarded form's rare path may then leave by a tail call
// (RarePath, product_neon_armv7.h).
inline TARN_ALWAYS_INLINE void multiply_callers_matrices(float* result, const float* lhs,
                                                         const float* rhs) {
#if TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_VECTOR
  // The vector form holds all of lhs in registers and reads each column of
  // rhs before writing the same column of result, so it is alias-safe as is.
  multiply_columns_vector(result, lhs, rhs);
#elif TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_GUARDED_VECTOR
  multiply_guarded_vector(result, lhs, rhs);
#else
  multiply_scalar_in_registers(result, lhs, rhs);
#endif
}

// matrix = matrix * T, T the translation by (tx, ty, tz): the general
// product, zero terms and all, as the whole work of translate. The guarded
// form makes T's columns in registers, and its rare path leaves by a tail
// call with these arguments.
inline TARN_ALWAYS_INLINE void multiply_by_translation(float* matrix, float tx, float ty,
                                                       float tz) {
#if TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_GUARDED_VECTOR
  multiply_guarded_by_translation(matrix, tx, ty, tz);
#else
  with_translation(tx, ty, tz, [matrix](const float(&translation)[16]) TARN_ALWAYS_INLINE {
#  if TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_VECTOR
    multiply_columns_vector(matrix, matrix, translation);
#  else
    multiply_scalar_in_registers(matrix, matrix, translation);
#  endif
  });
#endif
}

// The product with lhs a matrix the caller has just built in a local array
// (the rotation's R). The vector forms take its elements straight into
// registers: storing them piecewise and loading whole columns back would
// stall on every column.
inline TARN_ALWAYS_INLINE void multiply_with_local_lhs(float* result, const float (&lhs)[16],
                                                       const float* rhs) {
#if TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_VECTOR
  multiply_with_local_lhs_vector(result, lhs, rhs);
#elif TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_GUARDED_VECTOR
  multiply_guarded_with_local_lhs(result, lhs, rhs);
#else
  multiply_scalar_in_registers(result, lhs, rhs);
#endif
}

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_H
