// The documented formulas written plainly, one rounding per statement, as the
// one reference for the tests, the fuzzers and the benchmarks: bit casts, the
// product, identity, translate, rotate, scale and the half-packing rule.
// Written from the documented steps, not from the library's sources, and free
// of GoogleTest so that the fuzz targets can include it.
//
// Every intermediate that must round to single precision goes through a
// volatile float: whatever the compiler's flags, it cannot be kept wider,
// fused into the next operation or reordered.
#ifndef TARN_TESTS_REFERENCE_H
#define TARN_TESTS_REFERENCE_H

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/bits.h"

namespace tarn_test {

using Matrix = std::array<float, 16>;

inline std::uint32_t bits(float f) { return tarn::float_bits(f); }
inline float from_bits(std::uint32_t u) { return tarn::bits_float(u); }
inline bool is_nan_bits(std::uint32_t u) { return (u & 0x7FFFFFFFu) > 0x7F800000u; }

// out = lhs * rhs, column-major, each element summed left to right:
// ((l0*r0 + l1*r1) + l2*r2) + l3*r3. out may be lhs or rhs.
inline void reference_product(float* out, const float* lhs, const float* rhs) {
  float result[16];
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      volatile float p0 = lhs[i] * rhs[4 * j];
      volatile float p1 = lhs[4 + i] * rhs[4 * j + 1];
      volatile float p2 = lhs[8 + i] * rhs[4 * j + 2];
      volatile float p3 = lhs[12 + i] * rhs[4 * j + 3];
      volatile float sum = p0 + p1;
      sum = sum + p2;
      sum = sum + p3;
      result[4 * j + i] = sum;
    }
  }
  std::memcpy(out, result, sizeof result);
}

inline void reference_identity(float* out) {
  for (int k = 0; k < 16; ++k) out[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

// out = m * T: the translation acts in the frame m maps from.
inline void reference_translate(float* out, const float* m, float tx, float ty, float tz) {
  float t[16];
  reference_identity(t);
  t[12] = tx;
  t[13] = ty;
  t[14] = tz;
  reference_product(out, m, t);
}

// out = S * m: rows 0-2 scaled, row 3 copied as bits.
inline void reference_scale(float* out, const float* m, float sx, float sy, float sz) {
  std::memmove(out, m, 16 * sizeof(float));
  for (int j = 0; j < 4; ++j) {
    out[4 * j] = m[4 * j] * sx;
    out[4 * j + 1] = m[4 * j + 1] * sy;
    out[4 * j + 2] = m[4 * j + 2] * sz;
  }
}

// out = R * m. Returns false when the axis is zero (or its squares all
// underflow): out then holds m's exact bits.
inline bool reference_rotate(float* out, const float* m, float angle, float x, float y, float z) {
  volatile float n = x * x;
  n = n + y * y;
  n = n + z * z;
  if (std::isinf(n) && std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
    // A finite axis whose squared length overflows is brought into range by
    // 2^-66 first; a power of two changes no direction.
    x = x * 0x1p-66f;
    y = y * 0x1p-66f;
    z = z * 0x1p-66f;
    n = x * x;
    n = n + y * y;
    n = n + z * z;
  }
  if (n == 0.0f) {
    std::memmove(out, m, 16 * sizeof(float));
    return false;
  }
  // Degrees to radians with the negated single-precision pi: a positive
  // angle is the right-handed turn by -angle. Product, then quotient.
  volatile float t = angle * -3.14159274f;
  const float theta = t / 180.0f;
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  if (n != 1.0f) {
    const float length = std::sqrt(static_cast<float>(n));
    x = x / length;
    y = y / length;
    z = z / length;
  }
  const float k = 1.0f - c;
  volatile float xx = x * x, yy = y * y, zz = z * z;
  volatile float xy = x * y, xz = x * z, yz = y * z;
  volatile float kxx = k * xx, kyy = k * yy, kzz = k * zz;
  volatile float kxy = k * xy, kxz = k * xz, kyz = k * yz;
  volatile float sx = s * x, sy = s * y, sz = s * z;
  float r[16] = {};
  r[0] = c + kxx;
  r[1] = sz + kxy;
  r[2] = kxz - sy;
  r[4] = kxy - sz;
  r[5] = c + kyy;
  r[6] = kyz + sx;
  r[8] = sy + kxz;
  r[9] = kyz - sx;
  r[10] = c + kzz;
  r[15] = 1.0f;
  reference_product(out, r, m);
  return true;
}

inline Matrix reference_product(const Matrix& lhs, const Matrix& rhs) {
  Matrix out;
  reference_product(out.data(), lhs.data(), rhs.data());
  return out;
}

inline Matrix reference_translate(const Matrix& m, float tx, float ty, float tz) {
  Matrix out;
  reference_translate(out.data(), m.data(), tx, ty, tz);
  return out;
}

inline Matrix reference_scale(const Matrix& m, float sx, float sy, float sz) {
  Matrix out;
  reference_scale(out.data(), m.data(), sx, sy, sz);
  return out;
}

inline Matrix reference_rotate(const Matrix& m, float angle, float x, float y, float z) {
  Matrix out;
  reference_rotate(out.data(), m.data(), angle, x, y, z);
  return out;
}

// The packing rule field by field: truncate the fraction, flush below 2^-14
// to a signed zero, saturate from 2^16 to infinity; a NaN keeps its top ten
// fraction bits, or gets the lowest one if none of them is set.
inline std::uint16_t reference_half(std::uint32_t v) {
  const std::uint32_t sign = (v >> 16) & 0x8000u;
  const std::uint32_t e = (v >> 23) & 0xFFu;
  const std::uint32_t f = v & 0x7FFFFFu;
  const std::uint32_t g = f >> 13;
  std::uint32_t h;
  if (e == 255u) {
    h = 0x7C00u | g | ((f != 0 && g == 0) ? 1u : 0u);
  } else if (e <= 112u) {
    h = 0;  // zero, subnormal, or below the smallest normal half
  } else if (e - 112u >= 31u) {
    h = 0x7C00u;  // 65536 and up
  } else {
    h = ((e - 112u) << 10) | g;
  }
  return static_cast<std::uint16_t>(sign | h);
}

}  // namespace tarn_test

#endif  // TARN_TESTS_REFERENCE_H
