// Single-precision multiply, add, subtract and divide that stay single
// instructions on scalar registers, for every float operation the library
// writes outside its vector kernels. This header holds that arithmetic only:
// it is what guarantees the bits of that code, where the hints
// (compiler_hints.h) only steer speed.
//
// Compilers merge scalar float code into vector instructions (GCC's and
// Clang's SLP vectorisers do, even for a few operations side by side), and
// on two targets that goes wrong:
//   - on 32-bit ARM with NEON, ARMv7 NEON float arithmetic flushes
//     subnormal operands and results to zero whatever FPSCR says, so code
//     with no guard (the rotation's matrix, the scale, the product's scalar
//     form) could lose subnormals;
//   - x86 has no two-lane float register: both compilers widen a pair of
//     floats to a four-lane operation whose upper lanes hold whatever the
//     registers held. The calling conventions leave the upper lanes of a
//     float argument register undefined, so a scale whose factors were
//     paired multiplied what the caller had left there: an infinity times
//     zero raised invalid, and a caller that traps on invalid died.
// There each operation is one instruction in an asm statement: the
// compiler still schedules and allocates it (it is not volatile and touches
// no memory) but cannot merge it into a vector instruction, whatever its
// optimiser does, and that holds under link-time optimisation too, where
// the vectorisers run again at link time and per-file flags no longer reach
// them. Flags that turn the vectorisers off are a second line
// (tarn_exact_float in cmake/float_flags.cmake), not the guarantee.
//
// AArch64 keeps the plain operators: its two- and four-lane float vectors
// are both native register types and full IEEE, so a compiler that packs
// scalars packs exactly the lanes it uses. Where the code itself builds a
// vector with a spare lane (the axis division), it fills that lane
// (keep_every_lane, compiler_hints.h). tests/float_traps_test.cpp calls every export with the
// unused lanes of every vector register full of garbage, on every target
// and with both compilers.
//
// This depends on the compiler's target, not on TARN_ISA: a build forced to
// the scalar kernels still has vectors for the compiler to use. ARMv7 NEON
// has no division, so there division is the plain operator, as everything
// is without a vector unit. Square roots are taken one at a time, and
// double arithmetic is left to the compilers (x86 has a two-lane double
// register, so a pair of doubles fills it).
#ifndef TARN_COMMON_SCALAR_FLOAT_H
#define TARN_COMMON_SCALAR_FLOAT_H

#include "isa.h"

#if defined(__GNUC__) && defined(__SSE2__) && defined(__AVX__)
#  define TARN_SCALAR_FLOAT_ASM_X86_VEX 1
#elif defined(__GNUC__) && defined(__SSE2__)
#  define TARN_SCALAR_FLOAT_ASM_X86_SSE 1
#elif defined(__GNUC__) && TARN_ARM_WIDTH == 32 && defined(__ARM_NEON)
#  define TARN_SCALAR_FLOAT_ASM_ARMV7_NEON 1
#endif

namespace tarn {

#if defined(TARN_SCALAR_FLOAT_ASM_X86_VEX)
// "x": an xmm register; the VEX forms leave the upper ymm halves alone.
#  define TARN_SCALAR_FLOAT_OP(name, instruction)                    \
    inline float name(float a, float b) {                            \
      float r;                                                       \
      __asm__(instruction " %2, %1, %0" : "=x"(r) : "x"(a), "x"(b)); \
      return r;                                                      \
    }
TARN_SCALAR_FLOAT_OP(mul, "vmulss")
TARN_SCALAR_FLOAT_OP(add, "vaddss")
TARN_SCALAR_FLOAT_OP(sub, "vsubss")
TARN_SCALAR_FLOAT_OP(div, "vdivss")
#elif defined(TARN_SCALAR_FLOAT_ASM_X86_SSE)
// Two-operand forms: the result takes a's register.
#  define TARN_SCALAR_FLOAT_OP(name, instruction)        \
    inline float name(float a, float b) {                \
      __asm__(instruction " %1, %0" : "+x"(a) : "x"(b)); \
      return a;                                          \
    }
TARN_SCALAR_FLOAT_OP(mul, "mulss")
TARN_SCALAR_FLOAT_OP(add, "addss")
TARN_SCALAR_FLOAT_OP(sub, "subss")
TARN_SCALAR_FLOAT_OP(div, "divss")
#elif defined(TARN_SCALAR_FLOAT_ASM_ARMV7_NEON)
// "t": a VFP single-precision register (s0-s31).
#  define TARN_SCALAR_FLOAT_OP(name, instruction)                    \
    inline float name(float a, float b) {                            \
      float r;                                                       \
      __asm__(instruction " %0, %1, %2" : "=t"(r) : "t"(a), "t"(b)); \
      return r;                                                      \
    }
TARN_SCALAR_FLOAT_OP(mul, "vmul.f32")
TARN_SCALAR_FLOAT_OP(add, "vadd.f32")
TARN_SCALAR_FLOAT_OP(sub, "vsub.f32")
inline float div(float a, float b) { return a / b; }
#else
inline float mul(float a, float b) { return a * b; }
inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
inline float div(float a, float b) { return a / b; }
#endif
#undef TARN_SCALAR_FLOAT_OP

}  // namespace tarn

#endif  // TARN_COMMON_SCALAR_FLOAT_H
