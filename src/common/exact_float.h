// The library's results are defined bit for bit: every float operation
// rounds once to single precision, in source order. A compiler mode that
// rewrites float arithmetic breaks that silently, so the library refuses to
// build under one. Every library source includes this header first.
#ifndef TARN_COMMON_EXACT_FLOAT_H
#define TARN_COMMON_EXACT_FLOAT_H

#include <cfloat>

// -ffast-math and -Ofast reorder and fuse float operations and drop the NaN,
// infinity and signed-zero rules, so results would differ from the
// documented bits; -ffinite-math-only alone drops the infinities and NaNs
// that the functions must carry as data.
#if defined(__FAST_MATH__)
#  error "tarn_math must not be built with -ffast-math or -Ofast: they change float results"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#  error "tarn_math must not be built with -ffinite-math-only: infinities and NaNs are data"
#endif
// GCC names the finer unsafe-math flags (all three come with
// -funsafe-math-optimizations), each of which changes float results; Clang
// does not, and the build rejects them in the compiler flags at configure
// time instead.
#if defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#  error "tarn_math must not be built with -fassociative-math, -freciprocal-math, -fno-signed-zeros"
#endif
// A wider evaluation (x87 on 32-bit x86) rounds sums once instead of per
// operation.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#  error "tarn_math needs FLT_EVAL_METHOD 0: on 32-bit x86 build with -msse2 -mfpmath=sse, not x87"
#endif

#endif  // TARN_COMMON_EXACT_FLOAT_H
