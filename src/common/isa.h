// The one compile-time switch that picks vector code. Detected from the
// compiler's target macros; force a value with -DTARN_ISA=TARN_ISA_SCALAR (or
// any other) to build and test that path on its own. There is no run-time
// dispatch: the library keeps no state to remember a choice in.
#ifndef TARN_COMMON_ISA_H
#define TARN_COMMON_ISA_H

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

// 32-bit ARM NEON float arithmetic flushes subnormals to zero whatever FPSCR
// says, so float kernels may use vectors freely only where they are full
// IEEE: every x86 SSE/AVX unit and AArch64 Advanced SIMD. Integer NEON is
// exact everywhere and the half packing may use it on both ARM widths.
// On 32-bit ARM NEON a float kernel may still use vectors behind a test
// proving that no subnormal can arise for the data at hand
// (TARN_GUARDED_FLOAT_VECTORS), with the scalar form for the rest.
#if (TARN_ISA == TARN_ISA_NEON) && !defined(__aarch64__)
#  define TARN_FLOAT_VECTORS 0
#  define TARN_GUARDED_FLOAT_VECTORS 1
#else
#  define TARN_FLOAT_VECTORS (TARN_ISA != TARN_ISA_SCALAR)
#  define TARN_GUARDED_FLOAT_VECTORS 0
#endif

// The hardware float-to-half conversion (F16C and AVX-512 on x86, fcvtn on
// AArch64), which the packing uses for the values it converts exactly. Not on
// 32-bit ARM: the conversion is outside the armeabi-v7a baseline.
#if TARN_ISA == TARN_ISA_AVX2 || TARN_ISA == TARN_ISA_AVX512 || \
    (TARN_ISA == TARN_ISA_NEON && defined(__aarch64__))
#  define TARN_HALF_CONVERSION 1
#else
#  define TARN_HALF_CONVERSION 0
#endif

#endif  // TARN_COMMON_ISA_H
