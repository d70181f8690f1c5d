// The library's results are defined bit for bit: every float operation
// rounds once to single precision, in source order. A compiler mode that
// rewrites float arithmetic breaks that silently, so the library refuses to
// build under one. Every library source includes this header first.
#ifndef TARN_COMMON_EXACT_FLOAT_H
#define TARN_COMMON_EXACT_FLOAT_H

#include <cfloat>

#if defined(__FAST_MATH__)
#  error "tarn_math must not be built with -ffast-math or -Ofast: they reorder and fuse float operations and drop NaN, infinity and signed-zero rules, so results would differ from the documented bits"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#  error "tarn_math must not be built with -ffinite-math-only: infinities and NaNs are data the functions must carry"
#endif
// GCC names the finer unsafe-math flags; Clang does not, and the build
// rejects them in the compiler flags at configure time instead.
#if defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#  error "tarn_math must not be built with -fassociative-math, -freciprocal-math or -fno-signed-zeros (or -funsafe-math-optimizations): they change float results"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#  error "tarn_math needs float expressions evaluated in float (FLT_EVAL_METHOD 0); on 32-bit x86 build with -msse2 -mfpmath=sse, not x87 arithmetic"
#endif

#endif  // TARN_COMMON_EXACT_FLOAT_H
