// The rotation's angle in radians from the product angle * -pi: the
// product divided by 180, correctly rounded to float.
#ifndef TARN_MATRIX_ANGLE_H
#define TARN_MATRIX_ANGLE_H

#include "../common/compiler_hints.h"

namespace tarn {

// product / 180 as the float division rounds it, for every float product,
// computed as the product times the double D nearest 1/180, rounded to
// float: a multiplication and two conversions instead of a division, which
// leaves the divider (one operation at a time) to the axis's square root
// and divisions.
//
// Why the bits are the division's. D * 180 = 1 + 2^-54.54, so the double
// product is the quotient q times 1 + d with |d| < 2^-54 before its one
// rounding, and within 2^-52 of q after it.
// - A q that is a double itself, as every tie between two floats is
//   (subnormal ones included), is within half a double ulp of the
//   unrounded product, so the product rounds to q exactly and the
//   conversion to float breaks the tie as the division does.
// - Any other q lies farther from a float rounding boundary (a midpoint m)
//   than 2^-52 of itself. For a normal q: m = M * 2^a with M odd and 25
//   bits long, and product - 180 * m is a non-zero multiple of 2^(a+2)
//   (45 * M has more significant bits than a float's 24), so
//   |q - m| > 2^a / 45, more than 2^-30 of q. For a subnormal q:
//   product - 180 * m is a non-zero multiple of 2^-150, so |q - m| is at
//   least 2^-158, while 2^-52 of q is below 2^-178.
// Zeros, infinities and NaN pass through both alike. tests/angle_exhaustive_test.cpp
// compares every float.
inline TARN_ALWAYS_INLINE float product_over_180(float product) {
  return static_cast<float>(static_cast<double>(product) * (1.0 / 180.0));
}

}  // namespace tarn

#endif  // TARN_MATRIX_ANGLE_H
