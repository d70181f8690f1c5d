// Translate, rotate and scale: the sides they multiply from, the exact bits
// of known rotations, the skipped and the overflowing axis, non-finite
// arguments, and a randomized comparison with the formulas written plainly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_support.h"

namespace {

using tarn_test::bits;
using tarn_test::from_bits;
using tarn_test::hex;
using tarn_test::Matrix;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// cos(-pi/2) of the single-precision pi, rounded to single.
constexpr std::uint32_t kCosQuarterTurn = 0xB33BBD2Eu;

// --- Plain references -----------------------------------------------------

Matrix reference_translate(const Matrix& m, float tx, float ty, float tz) {
  Matrix t = tarn_test::identity();
  t[12] = tx;
  t[13] = ty;
  t[14] = tz;
  return tarn_test::reference_product(m, t);
}

Matrix reference_scale(Matrix m, float sx, float sy, float sz) {
  for (int j = 0; j < 4; ++j) {
    m[4 * j] = m[4 * j] * sx;
    m[4 * j + 1] = m[4 * j + 1] * sy;
    m[4 * j + 2] = m[4 * j + 2] * sz;
  }
  return m;
}

Matrix reference_rotate(const Matrix& m, float angle, float x, float y, float z) {
  volatile float t = angle * -3.14159274f;
  const float theta = t / 180.0f;
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  volatile float n = x * x;
  n = n + y * y;
  n = n + z * z;
  if (std::isinf(n) && std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
    // The overflowing finite axis is brought into range by 2^-66 first.
    x = x * 0x1p-66f;
    y = y * 0x1p-66f;
    z = z * 0x1p-66f;
    n = x * x;
    n = n + y * y;
    n = n + z * z;
  }
  if (n == 0.0f) return m;
  if (n != 1.0f) {
    const float l = std::sqrt(static_cast<float>(n));
    x = x / l;
    y = y / l;
    z = z / l;
  }
  const float k = 1.0f - c;
  Matrix r{};
  r[0] = c + k * (x * x);
  r[1] = s * z + k * (x * y);
  r[2] = k * (x * z) - s * y;
  r[4] = k * (x * y) - s * z;
  r[5] = c + k * (y * y);
  r[6] = k * (y * z) + s * x;
  r[8] = s * y + k * (x * z);
  r[9] = k * (y * z) - s * x;
  r[10] = c + k * (z * z);
  r[15] = 1.0f;
  return tarn_test::reference_product(r, m);
}

Matrix rotated(Matrix m, float angle, float x, float y, float z) {
  tarn_matrix_rotate(m.data(), angle, x, y, z);
  return m;
}

Matrix translated(Matrix m, float tx, float ty, float tz) {
  tarn_matrix_translate(m.data(), tx, ty, tz);
  return m;
}

Matrix scaled(Matrix m, float sx, float sy, float sz) {
  tarn_matrix_scale(m.data(), sx, sy, sz);
  return m;
}

// --- Known results ----------------------------------------------------------

TEST(Rotate, QuarterTurnAboutZHasExactBits) {
  const Matrix m = rotated(tarn_test::identity(), 90.0f, 0.0f, 0.0f, 1.0f);
  // Element 10 is just below 1: k = 1 - c rounds to 1, then c + k rounds down.
  const std::uint32_t want[16] = {kCosQuarterTurn, 0xBF800000u, 0, 0, 0x3F800000u,
                                  kCosQuarterTurn, 0, 0, 0, 0, 0x3F7FFFFFu, 0,
                                  0, 0, 0, 0x3F800000u};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(hex(bits(m[k])), hex(want[k])) << "element " << k;
}

TEST(Rotate, PositiveAngleTurnsClockwiseSeenFromAxisTip) {
  // Seen from +z, +x goes to -y: the image of +x is column 0 = (c, -1, 0).
  const Matrix m = rotated(tarn_test::identity(), 90.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(bits(m[1]), bits(-1.0f));
  EXPECT_EQ(bits(m[4]), bits(1.0f));
}

TEST(Rotate, DependsOnAxisDirectionOnly) {
  // Scaling the axis by a power of two changes no bit of the result.
  tarn_test::FloatSource source(7u);
  const Matrix start = source.finite_matrix();
  const struct { float x, y, z; } axes[] = {
      {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.3f, -0.7f, 2.5f}, {-5.0f, 0.0f, 1e-3f}};
  for (const auto& a : axes) {
    const Matrix unit = rotated(start, 37.5f, a.x, a.y, a.z);
    for (const float factor : {2.0f, 0.5f, 1024.0f, 0x1p-40f}) {
      EXPECT_TRUE(tarn_test::same_bits(
          rotated(start, 37.5f, a.x * factor, a.y * factor, a.z * factor), unit))
          << "axis (" << a.x << ", " << a.y << ", " << a.z << ") times " << factor;
    }
  }
}

TEST(Rotate, ZeroOrUnderflowingAxisLeavesMatrixUntouched) {
  // -0.0 and a NaN payload survive: no product runs at all.
  const Matrix start = tarn_test::matrix_from_bits(
      {0x80000000u, 0x7F800001u, 0x3F800000u, 0x00000001u, 0x80000000u, 0x40490FDBu, 0,
       0xFF800000u, 0x80000000u, 0x3EAAAAABu, 0xC2C80000u, 0x80000000u, 0x12345678u, 0,
       0x80000000u, 0x3F800000u});
  const struct { float x, y, z; } axes[] = {
      {0.0f, 0.0f, 0.0f}, {1e-30f, 0.0f, 0.0f}, {-0.0f, 1e-25f, -1e-23f}};
  for (const auto& a : axes) {
    EXPECT_TRUE(tarn_test::same_bits(rotated(start, 30.0f, a.x, a.y, a.z), start))
        << "axis (" << a.x << ", " << a.y << ", " << a.z << ")";
  }
}

TEST(Rotate, NaNAngleFillsRowsZeroToTwoAndKeepsRowThree) {
  tarn_test::FloatSource source(11u);
  const Matrix start = source.finite_matrix();
  const Matrix m = rotated(start, kNaN, 1.0f, 2.0f, 3.0f);
  for (int k = 0; k < 16; ++k) {
    if (k % 4 == 3) {
      EXPECT_EQ(bits(m[k]), bits(start[k])) << "element " << k;
    } else {
      EXPECT_TRUE(std::isnan(m[k])) << "element " << k;
    }
  }
}

// --- An axis whose squared length overflows ---------------------------------

TEST(Rotate, FiniteAxisWithOverflowingLengthStillRotates) {
  tarn_test::FloatSource source(13u);
  const struct { float x, y, z; } axes[] = {
      {1e20f, 0.0f, 0.0f}, {3e38f, -3e38f, 1.0f}, {0.0f, 1e30f, 1e30f},
      {-2e19f, 3e19f, 4e19f}, {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}};
  for (const auto& a : axes) {
    SCOPED_TRACE(::testing::Message() << "axis (" << a.x << ", " << a.y << ", " << a.z << ")");
    const Matrix r = rotated(tarn_test::identity(), 40.0f, a.x, a.y, a.z);
    // Orthonormal columns: not a scaling by cos(theta).
    for (int p = 0; p < 3; ++p) {
      for (int q = 0; q < 3; ++q) {
        double dot = 0.0;
        for (int i = 0; i < 3; ++i) dot += double(r[4 * p + i]) * double(r[4 * q + i]);
        EXPECT_NEAR(dot, p == q ? 1.0 : 0.0, 4e-7) << "columns " << p << ", " << q;
      }
    }
    // The axis direction stays where it is.
    const double len = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    const double u[3] = {a.x / len, a.y / len, a.z / len};
    for (int i = 0; i < 3; ++i) {
      const double image = r[i] * u[0] + r[4 + i] * u[1] + r[8 + i] * u[2];
      EXPECT_NEAR(image, u[i], 4e-7) << "row " << i;
    }
  }
  // With one non-zero component the direction is exactly the unit axis.
  const Matrix start = source.finite_matrix();
  EXPECT_TRUE(tarn_test::same_bits(rotated(start, 40.0f, 1e20f, 0.0f, 0.0f),
                                   rotated(start, 40.0f, 1.0f, 0.0f, 0.0f)));
}

// --- The sides each transform multiplies from ------------------------------

TEST(Translate, MultipliesOnTheRightAndAccumulates) {
  Matrix m = translated(tarn_test::identity(), 1.0f, 2.0f, 3.0f);
  Matrix want = tarn_test::identity();
  want[12] = 1.0f;
  want[13] = 2.0f;
  want[14] = 3.0f;
  EXPECT_TRUE(tarn_test::same_bits(m, want));
  m = translated(m, 1.0f, 2.0f, 3.0f);
  want[12] = 2.0f;
  want[13] = 4.0f;
  want[14] = 6.0f;
  EXPECT_TRUE(tarn_test::same_bits(m, want));
  // On the right: a scale already in the matrix scales the translation.
  const Matrix s = translated(scaled(tarn_test::identity(), 2.0f, 3.0f, 4.0f), 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(bits(s[12]), bits(2.0f));
  EXPECT_EQ(bits(s[13]), bits(3.0f));
  EXPECT_EQ(bits(s[14]), bits(4.0f));
}

TEST(Scale, MultipliesOnTheLeftAndNeverTouchesRowThree) {
  Matrix start = translated(tarn_test::identity(), 1.0f, 2.0f, 3.0f);
  start[3] = from_bits(0xFFC12345u);  // a NaN payload row 3 must keep
  start[7] = -0.0f;
  start[11] = 5.0f;
  const Matrix m = scaled(start, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(bits(m[12]), bits(2.0f));
  EXPECT_EQ(bits(m[13]), bits(6.0f));
  EXPECT_EQ(bits(m[14]), bits(12.0f));
  for (const int k : {3, 7, 11, 15}) EXPECT_EQ(bits(m[k]), bits(start[k])) << "element " << k;
}

TEST(Rotate, MultipliesOnTheLeftSoTranslationsCommuteWithIt) {
  // Either order of translate (1, 0, 0) and rotate 90 about z moves the
  // origin to R * (1, 0, 0) = (c, -1, 0).
  const Matrix a = rotated(translated(tarn_test::identity(), 1.0f, 0.0f, 0.0f), 90.0f, 0, 0, 1);
  const Matrix b = translated(rotated(tarn_test::identity(), 90.0f, 0, 0, 1), 1.0f, 0.0f, 0.0f);
  for (const Matrix& m : {a, b}) {
    EXPECT_EQ(bits(m[12]), kCosQuarterTurn);
    EXPECT_EQ(bits(m[13]), bits(-1.0f));
    EXPECT_EQ(bits(m[14]), 0u);
  }
}

// --- Non-finite elements --------------------------------------------------

TEST(Translate, InfinityInMatrixSpreadsThroughZeroTerms) {
  Matrix start = tarn_test::identity();
  start[4] = kInf;
  const Matrix m = translated(start, 1.0f, 2.0f, 3.0f);
  EXPECT_TRUE(std::isnan(m[0]));
  EXPECT_TRUE(std::isnan(m[8]));
  EXPECT_EQ(bits(m[4]), bits(kInf));
  EXPECT_EQ(bits(m[12]), bits(kInf));
  const Matrix rows_1_to_3 = translated(tarn_test::identity(), 1.0f, 2.0f, 3.0f);
  for (int k = 0; k < 16; ++k) {
    if (k % 4 != 0) EXPECT_EQ(bits(m[k]), bits(rows_1_to_3[k])) << "element " << k;
  }
}

TEST(Scale, InfinityMeetsOnlyItsOwnFactor) {
  Matrix start = tarn_test::identity();
  start[4] = kInf;
  const Matrix m = scaled(start, 0.0f, 1.0f, 1.0f);
  EXPECT_TRUE(std::isnan(m[4]));
  for (const int k : {0, 8, 12}) EXPECT_EQ(bits(m[k]), 0u) << "element " << k;
}

// --- Randomized against the plain formulas ----------------------------------

TEST(Transforms, MatchPlainReferenceOnRandomInputs) {
  tarn_test::FloatSource source(2024u);
  std::mt19937 rng(5u);
  std::uniform_real_distribution<float> degrees(-720.0f, 720.0f);
  for (int trial = 0; trial < 20000; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    // Half the trials on ordinary values, half with specials anywhere.
    const bool special = trial % 2;
    const Matrix m = special ? source.matrix() : source.finite_matrix();
    const float a = special ? source.next() : degrees(rng);
    const float x = source.next(), y = source.next(), z = source.next();
    ASSERT_TRUE(tarn_test::same_bits_or_both_nan(rotated(m, a, x, y, z),
                                                 reference_rotate(m, a, x, y, z)));
    ASSERT_TRUE(tarn_test::same_bits_or_both_nan(translated(m, x, y, z),
                                                 reference_translate(m, x, y, z)));
    ASSERT_TRUE(tarn_test::same_bits_or_both_nan(scaled(m, x, y, z), reference_scale(m, x, y, z)));
  }
}

}  // namespace
