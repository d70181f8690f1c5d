/*
 * tarn_math: bit-exact 4x4 single-precision matrix operations and
 * float-to-half packing, behind a plain C interface.
 *
 * Every result is specified bit for bit: IEEE 754 single precision, round to
 * nearest even, one rounding per operation, no fused multiply-add, in the
 * evaluation order documented below, whatever floating-point mode the
 * calling thread has set (rounding direction, flush-to-zero,
 * denormals-are-zero, default NaN): a function that computes with floats
 * checks the thread's mode and, only if it is not the default, sets the
 * default in the control register for the call and puts the caller's
 * control bits back before it returns. Exception masks are never changed.
 * A call raises the exceptions of its own arithmetic on the values it was
 * given, in the default mode, and no other: the mode check reads the control
 * register and raises nothing, and no lane of an argument register that the
 * caller did not pass is computed on. So the sticky flags a call leaves are
 * those, added to the caller's, and a thread that unmasks an exception
 * (feenableexcept) traps only where the arithmetic itself raises it. The
 * library keeps no state, allocates nothing, and every function is
 * reentrant.
 *
 * Memory contract: no function validates a pointer. The caller supplies valid
 * memory of the documented size for the whole call; the library keeps no
 * pointer afterwards. Matrices passed to one call are either the very same
 * object or share no storage at all; partial overlap is undefined.
 * Infinities and NaNs are data, never errors.
 */
#ifndef TARN_MATH_H
#define TARN_MATH_H

#include <stdint.h>

/*
 * The version of this header, kept equal to the library's. TARN_MATH_VERSION
 * is MAJOR * 10000 + MINOR * 100 + PATCH (0.2.0 is 200), for comparisons
 * such as #if TARN_MATH_VERSION >= 200. What each version changed is in
 * CHANGELOG.md.
 */
#define TARN_MATH_VERSION_MAJOR 0
#define TARN_MATH_VERSION_MINOR 2
#define TARN_MATH_VERSION_PATCH 0
#define TARN_MATH_VERSION \
  (TARN_MATH_VERSION_MAJOR * 10000 + TARN_MATH_VERSION_MINOR * 100 + TARN_MATH_VERSION_PATCH)
#define TARN_MATH_VERSION_STRING "0.2.0"

#if defined(_WIN32)
#  define TARN_MATH_API
#elif defined(__GNUC__) || defined(__clang__)
#  define TARN_MATH_API __attribute__((visibility("default")))
#else
#  define TARN_MATH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * 16 consecutive floats, column-major: element k is row k % 4, column k / 4.
 * Elements 12..14 hold a translation, element 15 is the homogeneous corner.
 * Points are column vectors, transformed as M * v. Float alignment suffices.
 */
typedef float tarn_matrix[16];

/*
 * Overwrites all 16 elements with the identity: 1.0f at 0, 5, 10 and 15,
 * +0.0f elsewhere. Reads nothing.
 */
TARN_MATH_API void tarn_matrix_identity(tarn_matrix matrix);

/*
 * dst[k] = src[k] for k = 0..15, moved as bit patterns, so NaN payloads,
 * signed zeros and subnormals arrive unchanged. dst may equal src.
 */
TARN_MATH_API void tarn_matrix_copy(tarn_matrix dst, const tarn_matrix src);

/*
 * result = lhs * rhs. Each element is
 *   ((lhs[i]*rhs[4j] + lhs[4+i]*rhs[4j+1]) + lhs[8+i]*rhs[4j+2]) + lhs[12+i]*rhs[4j+3]
 * with every product and sum rounded on its own. Any of the three may be the
 * same matrix (e.g. squaring in place); the result is as if computed aside.
 */
TARN_MATH_API void tarn_matrix_multiply(tarn_matrix result, const tarn_matrix lhs,
                                        const tarn_matrix rhs);

/*
 * matrix = matrix * T, T the translation by (tx, ty, tz): multiplies on the
 * right, so the translation acts in the frame the matrix maps from.
 * Computed through tarn_matrix_multiply, zero terms included.
 */
TARN_MATH_API void tarn_matrix_translate(tarn_matrix matrix, float tx, float ty, float tz);

/*
 * matrix = R * matrix: multiplies on the left. R turns by `angle` degrees
 * about the axis (x, y, z) of any length; a positive angle turns clockwise
 * as seen from the axis tip looking toward the origin. An axis whose squared
 * length is 0 (or underflows to 0) leaves the matrix untouched.
 *
 * In order, each step rounded to single unless said otherwise:
 *   n = (x*x + y*y) + z*z; if n overflows while x, y and z are finite, they
 *     are first scaled by 2^-66 (exact) and n formed again; n == 0: return.
 *   theta = (angle * -3.14159274f) / 180   (the float nearest -pi, 0xC0490FDB)
 *   c = (float)cos((double)theta), s = (float)sin((double)theta), as an
 *     accurate C library rounds them (the library's own evaluation gives the
 *     same bits; a few angles are left to the platform's cos and sin)
 *   if n != 1: l = sqrtf(n) (correctly rounded), x /= l, y /= l, z /= l
 *   k = 1 - c, and R, column-major, with xy = x*y and so on:
 *     R[0] = c + k*xx      R[4] = k*xy - s*z    R[8]  = s*y + k*xz
 *     R[1] = s*z + k*xy    R[5] = c + k*yy      R[9]  = k*yz - s*x
 *     R[2] = k*xz - s*y    R[6] = k*yz + s*x    R[10] = c + k*zz
 *     R[15] = 1, every other element 0
 *   matrix = R * (the matrix as it was), as tarn_matrix_multiply sums.
 */
TARN_MATH_API void tarn_matrix_rotate(tarn_matrix matrix, float angle, float x, float y, float z);

/*
 * matrix = S * matrix: multiplies on the left, scaling rows 0, 1 and 2 by sx,
 * sy and sz (12 multiplications; row 3 is never touched).
 */
TARN_MATH_API void tarn_matrix_scale(tarn_matrix matrix, float sx, float sy, float sz);

/*
 * dst[i] = binary16 of src[i] for i = 0..count-1, truncated (not rounded to
 * nearest): below 2^-14 a signed zero, 65504..65535.99 0x7BFF, 65536 and up
 * infinity. A NaN keeps its top ten fraction bits, or gets 1 if they are all
 * zero (0x7F800001 -> 0x7C01). dst may be src (in place); count <= 0: no-op.
 */
TARN_MATH_API void tarn_float_to_half(uint16_t *dst, const float *src, int32_t count);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARN_MATH_H */
