// Single-precision multiply, add and subtract that stay single instructions
// on scalar registers, for every float operation the library writes outside
// its vector kernels.
//
// On 32-bit ARM with NEON the compiler may turn scalar float code into NEON
// vector instructions (Clang's vectorisers do, even for a few operations
// side by side), and ARMv7 NEON float arithmetic flushes subnormal operands
// and results to zero whatever FPSCR says. A product the guard sent to the
// scalar form for exactly that reason would then lose its subnormals, and
// code with no guard at all (the rotation's matrix, the scale) could too.
// There each operation is a VFP instruction in an asm statement: the
// compiler still schedules and allocates it (it is not volatile and touches
// no memory) but cannot merge it into a vector instruction, whatever its
// optimiser does. Flags that turn the vectorisers off are a second line
// (tarn_exact_float in cmake/float_flags.cmake), not the guarantee.
//
// This depends on the compiler's target, not on TARN_ISA: a build forced to
// the scalar kernels still has NEON for the compiler to use. Elsewhere
// (VFP-only ARM, AArch64 and x86, whose vector units are full IEEE) these
// are the plain operators. Division and square root have no ARMv7 NEON form
// and double arithmetic none either, so they need nothing.
#ifndef TARN_COMMON_SCALAR_FLOAT_H
#define TARN_COMMON_SCALAR_FLOAT_H

#if defined(__arm__) && !defined(__aarch64__) && defined(__ARM_NEON) && defined(__GNUC__)
#  define TARN_SCALAR_FLOAT_ASM 1
#else
#  define TARN_SCALAR_FLOAT_ASM 0
#endif

namespace tarn {

#if TARN_SCALAR_FLOAT_ASM
// "t": a VFP single-precision register (s0-s31).
inline float mul(float a, float b) {
  float r;
  __asm__("vmul.f32 %0, %1, %2" : "=t"(r) : "t"(a), "t"(b));
  return r;
}
inline float add(float a, float b) {
  float r;
  __asm__("vadd.f32 %0, %1, %2" : "=t"(r) : "t"(a), "t"(b));
  return r;
}
inline float sub(float a, float b) {
  float r;
  __asm__("vsub.f32 %0, %1, %2" : "=t"(r) : "t"(a), "t"(b));
  return r;
}
#else
inline float mul(float a, float b) { return a * b; }
inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
#endif

// value, as a result the compiler cannot see the making of: no
// instruction, but what is computed from it stays where it is written.
// Compilers hoist a computation that two branches share to before the
// branch; where it must run beside other work after the branch, on an
// in-order core, its operand goes through here in each branch.
#if defined(__GNUC__) && \
    (defined(__SSE2__) || defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP)))
inline float opaque(float value) {
#  if defined(__SSE2__)
  __asm__ __volatile__("" : "+x"(value));
#  elif defined(__aarch64__)
  __asm__ __volatile__("" : "+w"(value));
#  else
  __asm__ __volatile__("" : "+t"(value));
#  endif
  return value;
}
// Both values made before this point, whichever branch needs them: a
// compiler may otherwise put off computing one until a test of the other
// has passed, which an in-order core then waits out in turn.
inline void computed_here(double& a, double& b) {
#  if defined(__SSE2__)
  __asm__ __volatile__("" : "+x"(a), "+x"(b));
#  else
  __asm__ __volatile__("" : "+w"(a), "+w"(b));
#  endif
}
#else
inline float opaque(float value) { return value; }
inline void computed_here(double&, double&) {}
#endif

}  // namespace tarn

#endif  // TARN_COMMON_SCALAR_FLOAT_H
