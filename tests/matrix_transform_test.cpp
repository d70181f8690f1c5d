// Translate, rotate and scale: the sides they multiply from, the exact bits
// of known rotations (worked out by hand, or generated independently by
// tests/golden/rotation_vectors.py), the skipped and the overflowing axis,
// non-finite arguments, subnormals through translate and scale, and a
// randomized comparison with the formulas written plainly (reference.h).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "test_support.h"

namespace {

using tarn_test::bits;
using tarn_test::expect_bits;
using tarn_test::from_bits;
using tarn_test::hex;
using tarn_test::Matrix;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// cos(-pi/2) of the single-precision pi, rounded to single.
constexpr std::uint32_t kCosQuarterTurn = 0xB33BBD2Eu;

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

TEST(Rotate, QuarterTurnAboutZIsClockwiseSeenFromAxisTipWithExactBits) {
  const Matrix m = rotated(tarn_test::identity(), 90.0f, 0.0f, 0.0f, 1.0f);
  // Seen from +z, +x goes to -y: the image of +x is column 0 = (c, -1, 0),
  // and +y goes to +x (element 4). c is cos(-pi_f/2) = -sin(pi_f/2 - pi/2),
  // rounded: pi_f = 0x40490FDB exceeds pi by 8.74e-8, so c = -4.371139e-8.
  // Element 10 is just below 1: k = 1 - c rounds to 1, then c + k rounds down.
  const std::uint32_t want[16] = {
      kCosQuarterTurn, 0xBF800000u, 0, 0, 0x3F800000u, kCosQuarterTurn, 0, 0, 0, 0,
      0x3F7FFFFFu,     0,           0, 0, 0,           0x3F800000u};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(hex(bits(m[k])), hex(want[k])) << "element " << k;
}

// Rotations of the identity and of an affine matrix, generated from the
// documented steps by tests/golden/rotation_vectors.py with the rotation of
// conformance/generate.py (numpy single precision, one rounding per
// operation; cosine and sine rounded once from 130 digits), which shares no
// code with the library.
struct GoldenRotation {
  const char* what;
  bool affine_start;
  float angle, x, y, z;
  std::array<std::uint32_t, 16> want;
};

// Columns (1, 2, 3, 0), (-4, 0.5, 0, 0), (0, 0, 8, 0), (10, -20, 30, 1).
const Matrix kAffine = {1, 2, 3, 0, -4, 0.5f, 0, 0, 0, 0, 8, 0, 10, -20, 30, 1};

// The rows as the generator prints them, one matrix column to a line.
// clang-format off
const GoldenRotation kGoldenRotations[] = {
    {"30 degrees about (1, 1, 1)",
     false, 30.0f, 1.0f, 1.0f, 1.0f,
     {0x3F69228Fu, 0xBE79DF93u, 0x3EAAAAABu, 0x00000000u,
      0x3EAAAAABu, 0x3F69228Fu, 0xBE79DF93u, 0x00000000u,
      0xBE79DF93u, 0x3EAAAAABu, 0x3F69228Fu, 0x00000000u,
      0x00000000u, 0x00000000u, 0x00000000u, 0x3F800000u}},
    {"45 degrees about (0, 1, 0)",
     false, 45.0f, 0.0f, 1.0f, 0.0f,
     {0x3F3504F3u, 0x00000000u, 0x3F3504F3u, 0x00000000u,
      0x00000000u, 0x3F800000u, 0x00000000u, 0x00000000u,
      0xBF3504F3u, 0x00000000u, 0x3F3504F3u, 0x00000000u,
      0x00000000u, 0x00000000u, 0x00000000u, 0x3F800000u}},
    {"-60 degrees about (1, 2, 2), normalised by 3",
     false, -60.0f, 1.0f, 2.0f, 2.0f,
     {0x3F0E38E3u, 0x3F303F02u, 0xBEEEB6E8u, 0x00000000u,
      0xBEEEB6E8u, 0x3F38E38Eu, 0x3F02CA2Cu, 0x00000000u,
      0x3F303F02u, 0xBD881878u, 0x3F38E38Eu, 0x00000000u,
      0x00000000u, 0x00000000u, 0x00000000u, 0x3F800000u}},
    {"120 degrees about (1, 1, 1) of an affine matrix",
     true, 120.0f, 1.0f, 1.0f, 1.0f,
     {0x3FFFFFFEu, 0x403FFFFEu, 0x3F7FFFFAu, 0x00000000u,
      0x3F000006u, 0xB3400000u, 0xC07FFFFFu, 0x00000000u,
      0x00000000u, 0x40FFFFFFu, 0xB5400000u, 0x00000000u,
      0xC19FFFFFu, 0x41F00000u, 0x411FFFFCu, 0x3F800000u}},
    {"725.5 degrees about (0.3, -0.7, 2.5) of an affine matrix",
     true, 725.5f, 0.3f, -0.7f, 2.5f,
     {0x3FA0E7F8u, 0x3FF6EC88u, 0x403CC147u, 0x00000000u,
      0xC07BE854u, 0x3F5D7C0Du, 0x3DC1B0BAu, 0x00000000u,
      0x3E56728Cu, 0x3DA0EF90u, 0x40FFE661u, 0x00000000u,
      0x410E8B4Au, 0xC1A44E15u, 0x41EFD78Au, 0x3F800000u}},
    {"40 degrees about (3e19, 4e19, 0): the squared length overflows, scaled by 2^-66",
     false, 40.0f, 3e19f, 4e19f, 0.0f,
     {0x3F59AB31u, 0x3DE5FCD9u, 0x3F03A496u, 0x00000000u,
      0x3DE5FCD9u, 0x3F6A704Cu, 0xBEC576E1u, 0x00000000u,
      0xBF03A496u, 0x3EC576E1u, 0x3F441B7Du, 0x00000000u,
      0x00000000u, 0x00000000u, 0x00000000u, 0x3F800000u}},
};
// clang-format on

TEST(Rotate, MatchesIndependentlyGeneratedBits) {
  for (const GoldenRotation& g : kGoldenRotations) {
    SCOPED_TRACE(g.what);
    const Matrix start = g.affine_start ? kAffine : tarn_test::identity();
    expect_bits(rotated(start, g.angle, g.x, g.y, g.z), g.want);
  }
}

TEST(Rotate, DependsOnAxisDirectionOnly) {
  // Scaling the axis by a power of two changes no bit of the result.
  tarn_test::FloatSource source(7u);
  const Matrix start = source.finite_matrix();
  const struct {
    float x, y, z;
  } axes[] = {{0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.3f, -0.7f, 2.5f}, {-5.0f, 0.0f, 1e-3f}};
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
      {0x80000000u, 0x7F800001u, 0x3F800000u, 0x00000001u, 0x80000000u, 0x40490FDBu, 0, 0xFF800000u,
       0x80000000u, 0x3EAAAAABu, 0xC2C80000u, 0x80000000u, 0x12345678u, 0, 0x80000000u,
       0x3F800000u});
  const struct {
    float x, y, z;
  } axes[] = {{0.0f, 0.0f, 0.0f}, {1e-30f, 0.0f, 0.0f}, {-0.0f, 1e-25f, -1e-23f}};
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
  const struct {
    float x, y, z;
  } axes[] = {{1e20f, 0.0f, 0.0f},
              {3e38f, -3e38f, 1.0f},
              {0.0f, 1e30f, 1e30f},
              {-2e19f, 3e19f, 4e19f},
              {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}};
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

// --- Subnormals and rounding through translate and scale ------------------
// Faults of the target's arithmetic (flushing, fusing) on the paths that do
// not go through tarn_matrix_multiply; the bits are worked out by hand.

TEST(TargetArithmetic, TranslateRoundsAndKeepsSubnormalsThroughTheProduct) {
  // Columns hold one value each, in every row. matrix * T: column 3 becomes
  // ((m0*tx + m1*ty) + m2*tz) + m3, the others m0, m1, m2 plus zero terms.
  Matrix m;
  for (int i = 0; i < 4; ++i) {
    m[i] = from_bits(0x3F800800u);      // a
    m[4 + i] = from_bits(0xBF800800u);  // -a
    m[8 + i] = 0.0f;
    m[12 + i] = 0.0f;
  }
  // a*a + (-a)*a = 0 (fused: +-2^-24).
  tarn_matrix_translate(m.data(), from_bits(0x3F800800u), from_bits(0x3F800800u), 0.0f);
  {
    SCOPED_TRACE("translate by (a, a, 0): products rounded before they are added");
    expect_bits(m, {0x3F800800u, 0x3F800800u, 0x3F800800u, 0x3F800800u,  //
                    0xBF800800u, 0xBF800800u, 0xBF800800u, 0xBF800800u,  //
                    0, 0, 0, 0,                                          //
                    0, 0, 0, 0});
  }

  for (int i = 0; i < 4; ++i) {
    m[i] = from_bits(0x00000001u);      // 2^-149
    m[4 + i] = from_bits(0x1C800000u);  // 2^-70
    m[8 + i] = 0.0f;
    m[12 + i] = from_bits(0x00000003u);  // 3*2^-149
  }
  // Column 3: 2^-149*8 + 2^-70*2^-70 + 0 + 3*2^-149 = (8 + 512 + 3)*2^-149.
  tarn_matrix_translate(m.data(), 8.0f, from_bits(0x1C800000u), 0.0f);
  {
    SCOPED_TRACE("translate by (8, 2^-70, 0): subnormal operands, products and sums");
    expect_bits(m, {0x00000001u, 0x00000001u, 0x00000001u, 0x00000001u,  //
                    0x1C800000u, 0x1C800000u, 0x1C800000u, 0x1C800000u,  //
                    0, 0, 0, 0,                                          //
                    0x0000020Bu, 0x0000020Bu, 0x0000020Bu, 0x0000020Bu});
  }
}

TEST(TargetArithmetic, ScaleKeepsSubnormalOperandsAndResults) {
  // Columns: 2^-149, the largest subnormal, the smallest normal 2^-126,
  // 3*2^-149. Rows 0-2 are scaled by 2^24, 2 and 0.5; row 3 is left alone.
  Matrix m;
  const std::uint32_t column[4] = {0x00000001u, 0x007FFFFFu, 0x00800000u, 0x00000003u};
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) m[4 * j + i] = from_bits(column[j]);
  }
  tarn_matrix_scale(m.data(), from_bits(0x4B800000u), 2.0f, 0.5f);
  // One column a line, each under the reasoning for its bits.
  // clang-format off
  expect_bits(m, {
      // 2^-125; 2^-148; 2^-150 is a tie, to even 0; untouched.
      0x01000000u, 0x00000002u, 0x00000000u, 0x00000001u,
      // (2^23-1)*2^-125 = 2^-103*(2-2^-22); exact doubling; (2^22-0.5)*2^-149
      // is a tie, to even 2^22*2^-149; untouched.
      0x0C7FFFFEu, 0x00FFFFFEu, 0x00400000u, 0x007FFFFFu,
      // 2^-102; 2^-125; 2^-127, a normal operand with a subnormal result.
      0x0C800000u, 0x01000000u, 0x00400000u, 0x00800000u,
      // 1.5*2^-124; 6*2^-149; 1.5*2^-149 is a tie, to even 2*2^-149.
      0x01C00000u, 0x00000006u, 0x00000002u, 0x00000003u});
  // clang-format on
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
                                                 tarn_test::reference_rotate(m, a, x, y, z)));
    ASSERT_TRUE(tarn_test::same_bits_or_both_nan(translated(m, x, y, z),
                                                 tarn_test::reference_translate(m, x, y, z)));
    ASSERT_TRUE(tarn_test::same_bits_or_both_nan(scaled(m, x, y, z),
                                                 tarn_test::reference_scale(m, x, y, z)));
  }
}

}  // namespace
