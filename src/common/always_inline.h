// For the library's inner pieces that must disappear into their caller: the
// product is inlined into each export that uses it, because a call would make
// translate's and rotate's locally built operands real arrays in memory,
// filled through a memset call, instead of values in registers.
#ifndef TARN_COMMON_ALWAYS_INLINE_H
#define TARN_COMMON_ALWAYS_INLINE_H

#if defined(__GNUC__)
#  define TARN_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#  define TARN_ALWAYS_INLINE inline
#endif

#endif  // TARN_COMMON_ALWAYS_INLINE_H
