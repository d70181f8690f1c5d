// Functions that must be inlined into each export that uses them: a call
// would turn operands built in registers into arrays in memory, and keep the
// optimiser from scheduling across the boundary.
#ifndef TARN_COMMON_INLINE_H
#define TARN_COMMON_INLINE_H

#if defined(__GNUC__)
#  define TARN_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#  define TARN_ALWAYS_INLINE inline
#endif

#endif  // TARN_COMMON_INLINE_H
