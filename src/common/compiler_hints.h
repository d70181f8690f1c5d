// Hints to the compilers, in one place. Each keeps an optimiser from a
// transformation that is correct but slower on the cores the library is for
// (or, for keep_every_lane, that reads a register's leftovers), and is named
// for what it prevents. None changes a result or the order of operations: the
// bits are kept by the single-instruction arithmetic (scalar_float.h) and the
// float flags (cmake/float_flags.cmake), not here. Each is gated to the
// compiler that needs it, with the versions seen where that is known; a hint
// that is no code for a compiler says so.
//
// The library is built with GCC or Clang: the mode switch and the scalar
// arithmetic are GNU inline asm.
#ifndef TARN_COMMON_COMPILER_HINTS_H
#define TARN_COMMON_COMPILER_HINTS_H

#include "isa.h"

#if !defined(__GNUC__)
#  error "tarn_math is built with GCC or Clang: its mode switch and scalar arithmetic are GNU asm"
#endif

// Forced inlining, for the pieces that must disappear into their caller: the
// product into each export that uses it (a call would make translate's and
// rotate's locally built operands real arrays in memory, filled through a
// memset call, instead of values in registers), the mode switch's usual case
// into each export, and the steps of each kernel. A function is declared
// `inline TARN_ALWAYS_INLINE`; a lambda takes it after its parameter list.
#define TARN_ALWAYS_INLINE __attribute__((always_inline))

namespace tarn {

#if defined(__SSE2__) || TARN_ARM_WIDTH == 64 || (TARN_ARM_WIDTH == 32 && defined(__ARM_FP))
#  if defined(__SSE2__)
#    define TARN_HINT_FLOAT_REGISTER "+x"
#  elif TARN_ARM_WIDTH == 64
#    define TARN_HINT_FLOAT_REGISTER "+w"
#  else
#    define TARN_HINT_FLOAT_REGISTER "+t"
#  endif
// Against moving a computation across this point (both compilers): value,
// as a result the compiler cannot see the making of, so what is computed
// from it stays after here and what it is computed from stays before.
// Compilers hoist a computation that two branches share to before the
// branch, and Clang sinks one whose result only a later path needs past a
// test; where it must run beside other work, on an in-order core, its
// operand goes through here. No instruction.
inline float opaque(float value) {
  __asm__ __volatile__("" : TARN_HINT_FLOAT_REGISTER(value));
  return value;
}
// The same for three values in one statement, which orders none of them
// before the others.
inline void computed_here(float& a, float& b, float& c) {
  __asm__ __volatile__(""
                       : TARN_HINT_FLOAT_REGISTER(a), TARN_HINT_FLOAT_REGISTER(b),
                         TARN_HINT_FLOAT_REGISTER(c));
}
#  undef TARN_HINT_FLOAT_REGISTER
// Against deferring one of two values behind a test of the other (both
// compilers): both are made before this point, whichever branch needs them.
// Otherwise a compiler may put off computing one until a test of the other
// has passed, which an in-order core then waits out in turn. No instruction.
inline void computed_here(double& a, double& b) {
#  if defined(__SSE2__)
  __asm__ __volatile__("" : "+x"(a), "+x"(b));
#  else
  __asm__ __volatile__("" : "+w"(a), "+w"(b));
#  endif
}
#else
// No float registers (soft float): no scheduling to steer.
inline float opaque(float value) { return value; }
inline void computed_here(float&, float&, float&) {}
inline void computed_here(double&, double&) {}
#endif

#if TARN_ARM_WIDTH == 64
// Against unread lanes filled from a register's leftovers (Clang 14 and 19
// seen; AArch64): every lane of v as the code made it, for a vector whose
// lanes are not all read afterwards. Clang otherwise fills the unread lanes
// of its operands from whatever the registers held. GCC fills them as
// written and schedules the rotation worse for an in-order core with the
// hint, so for GCC it is no code.
template <typename Vector>
inline void keep_every_lane(Vector& v) {
#  if defined(__clang__)
  __asm__("" : "+w"(v));
#  else
  (void)v;
#  endif
}
#endif

// Against predication of the usual case (32-bit ARM, Thumb-2): Clang
// predicates a whole straight-line block when the other case is a separate
// path, and the body becomes IT blocks, longer and slower on the models
// (docs/benchmarks.md). An empty volatile asm is not predicable, so the
// usual case stays a plain branch target. GCC gets it too, where it is no
// instruction. No code elsewhere.
inline TARN_ALWAYS_INLINE void keep_usual_path_unpredicated() {
#if TARN_ARM_WIDTH == 32
  __asm__ __volatile__("");
#endif
}

// Against summing a column one element at a time (GCC 12 seen; 32-bit ARM
// with VFP): the four partial sums of a column in single registers, so the
// scheduler must keep four chains in flight. GCC for VFPv3-D16 otherwise
// sums the last three columns of the scalar product one element at a time,
// each sum waiting on the one before, which llvm-mca's Cortex-A9 model
// finds far slower. Clang interleaves the chains unprompted, and there the
// asm only constrains its register allocation, so it is no code for Clang.
inline TARN_ALWAYS_INLINE void keep_sums_in_flight(float& a0, float& a1, float& a2, float& a3) {
#if TARN_ARM_WIDTH == 32 && defined(__ARM_FP) && !defined(__clang__)
  __asm__("" : "+t"(a0), "+t"(a1), "+t"(a2), "+t"(a3));
#else
  (void)a0, (void)a1, (void)a2, (void)a3;
#endif
}

// Against strength reduction of a vector multiply by a constant (Clang;
// 32-bit ARM NEON): v's value hidden, so a multiplication by it stays one
// multiply. Clang turns a multiplication by a known -2 into a shift and a
// negation, two instructions for one (the product's guard,
// matrix/product_neon_armv7.h). GCC keeps the multiply unprompted, so for
// GCC it is no code.
template <typename Vector>
inline void keep_multiply_by_constant(Vector& v) {
#if TARN_ARM_WIDTH == 32 && defined(__clang__)
  __asm__("" : "+w"(v));
#else
  (void)v;
#endif
}

// Against making every term of a reduction before folding any (Clang 14
// and 19 seen; 32-bit ARM NEON): v taken as made after a and b, so what is
// computed from v comes after both. Clang otherwise makes all eight keys of
// the product's guard first, needing more than the twelve q registers a
// function may use unsaved. GCC schedules worse with it, so for GCC it is
// no code.
template <typename Vector>
inline void keep_after(Vector& v, Vector a, Vector b) {
#if TARN_ARM_WIDTH == 32 && defined(__clang__)
  __asm__("" : "+w"(v) : "w"(a), "w"(b));
#else
  (void)v, (void)a, (void)b;
#endif
}

// Against saving a rare path's registers on every call (Clang 14 and 19
// seen; 32-bit ARM): the function out of line, for a rare path the usual
// one leaves by a tail call. Clang saves the float registers such a path
// needs at the caller's entry, for the usual path too. GCC's usual path
// comes out longer with the call, so for GCC it stays inline.
#if TARN_ARM_WIDTH == 32 && defined(__clang__)
#  define TARN_RARE_PATH __attribute__((noinline))
#else
#  define TARN_RARE_PATH TARN_ALWAYS_INLINE
#endif

// Against a local operand kept in memory for its rare path's sake (Clang 14
// and 19 seen; 32-bit ARM NEON): the guarded product's inline rare path
// takes a local array's values across its mode switch, each held, rather
// than the array's address (matrix/product_neon_armv7.h). Clang otherwise
// stores the array and loads it back on the usual path too. GCC keeps such
// an array in memory on every path anyway, and sixteen held values take its
// rotation past the stack budget (304 of 256 bytes), so for GCC the rare
// path takes the address.
#if TARN_ARM_WIDTH == 32 && defined(__clang__)
#  define TARN_RARE_PATH_HOLDS_LOCAL_VALUES 1
#else
#  define TARN_RARE_PATH_HOLDS_LOCAL_VALUES 0
#endif

// Against folding a store into the instruction that makes its value (x86;
// both compilers get it, Clang needs it): v taken in a register. Clang
// otherwise folds the store of F16C's halves into the conversion (vcvtps2ph
// to memory), which runs slower than the conversion and a store
// (docs/benchmarks.md).
template <typename Vector>
inline void keep_store_apart(Vector& v) {
#if defined(__SSE2__)
  __asm__("" : "+x"(v));
#else
  (void)v;
#endif
}

}  // namespace tarn

#endif  // TARN_COMMON_COMPILER_HINTS_H
