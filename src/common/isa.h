// The one compile-time switch that picks vector code. Detected from the
// compiler's target macros; force a value with -DTARN_ISA=TARN_ISA_SCALAR (or
// any other) to build and test that path on its own. There is no run-time
// dispatch: the library keeps no state to remember a choice in.
#ifndef TARN_COMMON_ISA_H
#define TARN_COMMON_ISA_H

// The ARM width, decided here once: 64 for AArch64, 32 for 32-bit ARM (ARM
// or Thumb-2), 0 for any other target. It is the target's, not TARN_ISA's: a
// build forced to the scalar kernels keeps its width.
#if defined(__aarch64__)
#  define TARN_ARM_WIDTH 64
#elif defined(__arm__)
#  define TARN_ARM_WIDTH 32
#else
#  define TARN_ARM_WIDTH 0
#endif

#define TARN_ISA_SCALAR 0
#define TARN_ISA_SSE2 1
#define TARN_ISA_AVX2 2
#define TARN_ISA_NEON 3
#define TARN_ISA_AVX512 4

// AVX512 asks for BW (the packing works on 16-bit lanes and masks) and VL,
// which every core with BW also has; -march=x86-64-v4 gives both. AVX2 is
// the x86-64-v3 set: AVX2 and the F16C half conversion the packing uses,
// which every AVX2 core has but -mavx2 alone does not enable.
#ifndef TARN_ISA
#  if defined(__AVX512BW__) && defined(__AVX512VL__)
#    define TARN_ISA TARN_ISA_AVX512
#  elif defined(__AVX2__) && defined(__F16C__)
#    define TARN_ISA TARN_ISA_AVX2
#  elif defined(__SSE2__)
#    define TARN_ISA TARN_ISA_SSE2
#  elif defined(__ARM_NEON) || defined(__ARM_NEON__)
#    define TARN_ISA TARN_ISA_NEON
#  else
#    define TARN_ISA TARN_ISA_SCALAR
#  endif
#endif

// A forced value must be one the compiler targets, with the same test as the
// detection above, or the kernels' intrinsics would fail to build deep in a
// header; every kernel of every family includes this one, and the build's
// configure step compiles it with the value it was given.
#if TARN_ISA == TARN_ISA_SCALAR
#elif TARN_ISA == TARN_ISA_SSE2
#  if !defined(__SSE2__)
#    error "TARN_ISA=SSE2 needs an x86 target with SSE2 (e.g. -msse2)"
#  endif
#elif TARN_ISA == TARN_ISA_AVX2
#  if !(defined(__AVX2__) && defined(__F16C__))
#    error "TARN_ISA=AVX2 needs AVX2 and F16C in the compiler's flags (-march=x86-64-v3)"
#  endif
#elif TARN_ISA == TARN_ISA_AVX512
#  if !(defined(__AVX512BW__) && defined(__AVX512VL__))
#    error "TARN_ISA=AVX512 needs AVX-512 BW and VL in the compiler's flags (-march=x86-64-v4)"
#  endif
#elif TARN_ISA == TARN_ISA_NEON
#  if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
#    error "TARN_ISA=NEON needs an ARM target with NEON (on 32-bit ARM e.g. -mfpu=neon)"
#  endif
#else
#  error "TARN_ISA must be TARN_ISA_SCALAR, _SSE2, _AVX2, _AVX512 or _NEON"
#endif

// TARN_ISA_NEON is Advanced SIMD on both ARM widths. Its integer operations
// are exact on both, and the half packing uses them on both; its float
// arithmetic is full IEEE only on AArch64: 32-bit ARM NEON flushes subnormals
// to zero whatever FPSCR says, so a float kernel there may use it only behind
// a test proving that no subnormal can arise (the product's guarded form,
// matrix/product.h).

// The hardware float-to-half conversion (F16C and AVX-512 on x86, fcvtn on
// AArch64), which the packing uses for the values it converts exactly. Not on
// 32-bit ARM: the conversion is outside the armeabi-v7a baseline.
#if TARN_ISA == TARN_ISA_AVX2 || TARN_ISA == TARN_ISA_AVX512 || \
    (TARN_ISA == TARN_ISA_NEON && TARN_ARM_WIDTH == 64)
#  define TARN_HALF_CONVERSION 1
#else
#  define TARN_HALF_CONVERSION 0
#endif

#endif  // TARN_COMMON_ISA_H
