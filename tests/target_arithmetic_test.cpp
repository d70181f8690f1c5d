// Faults that the target, not the source, can put into the arithmetic, each
// invisible on a plain x86-64 build:
//   - flushing subnormal operands and results to zero (32-bit ARM NEON float
//     arithmetic, or an FPU left in flush-to-zero mode);
//   - fusing a product into the sum that follows it (GCC contracts a*b+c by
//     default on every target with FMA: all of AArch64, x86-64-v3);
//   - evaluating a whole sum in a wider format and rounding once at the end
//     (x87 extended precision and range on 32-bit x86 without SSE2 math).
// The expected bits are worked out by hand in the comments, with
// a = 1 + 2^-12 (0x3F800800), whose exact square 1 + 2^-11 + 2^-24 lies on a
// tie and rounds to even, 1 + 2^-11 (0x3F801000).
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "test_support.h"

namespace {

using tarn_test::bits;
using tarn_test::from_bits;
using tarn_test::hex;
using tarn_test::Matrix;

// Any NaN stands for "NaN": its payload is the platform's. Tested on the
// bits so that no compiler flag can fold the check away.
constexpr std::uint32_t kAnyNaN = 0x7FC00000u;

bool is_nan_bits(std::uint32_t u) { return (u & 0x7FFFFFFFu) > 0x7F800000u; }

void expect_bits(const Matrix& got, const std::array<std::uint32_t, 16>& want) {
  for (int k = 0; k < 16; ++k) {
    const std::uint32_t g = bits(got[k]);
    if (want[k] == kAnyNaN) {
      EXPECT_TRUE(is_nan_bits(g)) << "element " << k << ": got " << hex(g) << ", want a NaN";
    } else {
      EXPECT_EQ(hex(g), hex(want[k])) << "element " << k;
    }
  }
}

// One output element's inputs: a row of lhs and a column of rhs. The case is
// copied into every row and every column, so all 16 results (every vector
// lane, every column pass) must come out as `want`.
struct DotCase {
  const char* what;
  std::array<std::uint32_t, 4> row;
  std::array<std::uint32_t, 4> column;
  std::uint32_t want;
};

void expect_products(const DotCase* cases, std::size_t count) {
  for (std::size_t c = 0; c < count; ++c) {
    const DotCase& t = cases[c];
    SCOPED_TRACE(t.what);
    Matrix lhs, rhs, result;
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 4; ++k) {
        lhs[4 * k + i] = from_bits(t.row[k]);
        rhs[4 * i + k] = from_bits(t.column[k]);
      }
    }
    tarn_matrix_multiply(result.data(), lhs.data(), rhs.data());
    std::array<std::uint32_t, 16> want;
    want.fill(t.want);
    expect_bits(result, want);
  }
}

TEST(TargetArithmetic, ProductKeepsSubnormalOperandsAndResults) {
  // Flushing turns every one of these into a zero.
  const DotCase cases[] = {
      {"2^-149 * 2^100 = 2^-49: subnormal operand, normal result",
       {0x00000001u, 0, 0, 0}, {0x71800000u, 0, 0, 0}, 0x27000000u},
      {"largest subnormal * 2: shifts into the normal range",
       {0x007FFFFFu, 0, 0, 0}, {0x40000000u, 0, 0, 0}, 0x00FFFFFEu},
      {"2^-70 * 2^-70 = 2^-140: normal operands, subnormal result",
       {0x1C800000u, 0, 0, 0}, {0x1C800000u, 0, 0, 0}, 0x00000200u},
      {"-2^-70 * 2^-70 = -2^-140: the sign survives, not -0",
       {0x9C800000u, 0, 0, 0}, {0x1C800000u, 0, 0, 0}, 0x80000200u},
      {"3*2^-75 * 2^-75 = 1.5*2^-149: gradual underflow rounds the tie to even, 2*2^-149",
       {0x1AC00000u, 0, 0, 0}, {0x1A000000u, 0, 0, 0}, 0x00000002u},
      {"2^-140 + 2^-149 + 3*2^-149: sums of subnormals are exact",
       {0x1C800000u, 0x00000001u, 0x00000003u, 0}, {0x1C800000u, 0x3F800000u, 0x3F800000u, 0},
       0x00000204u},
  };
  expect_products(cases, std::size(cases));
}

TEST(TargetArithmetic, ProductRoundsEveryProductBeforeAdding) {
  // Fused, the tie of a*a is never rounded and a 2^-24 (0x33800000) or a
  // value rounded the other way survives.
  const DotCase cases[] = {
      {"a*a + (-a)*a = 0, whichever of the two products a compiler fuses (+-2^-24)",
       {0x3F800800u, 0xBF800800u, 0, 0}, {0x3F800800u, 0x3F800800u, 0, 0}, 0x00000000u},
      {"-(1+2^-11) + 0 + a*a + 0 = 0: third product fused into the running sum gives 2^-24",
       {0xBF801000u, 0, 0x3F800800u, 0}, {0x3F800000u, 0, 0x3F800800u, 0}, 0x00000000u},
      {"-(1+2^-11) + 0 + 0 + a*a = 0: fourth product fused gives 2^-24",
       {0xBF801000u, 0, 0, 0x3F800800u}, {0x3F800000u, 0, 0, 0x3F800800u}, 0x00000000u},
      {"a*a + 2^-70 = 1+2^-11: fused, the 2^-70 tips the tie up to 1+2^-11+2^-23 (0x3F801001)",
       {0x3F800800u, 0x3F800000u, 0, 0}, {0x3F800800u, 0x1C800000u, 0, 0}, 0x3F801000u},
  };
  expect_products(cases, std::size(cases));
}

TEST(TargetArithmetic, ProductRoundsEverySumToSinglePrecisionAndRange) {
  // All products here are exact, so fusing changes nothing; only evaluating
  // the sum wider than single does.
  const DotCase cases[] = {
      {"1 + 2^-24 + 2^-47: the tie 1 + 2^-24 rounds to 1 first; kept wide, the sum rounds up "
       "to 1+2^-23 (0x3F800001)",
       {0x3F800000u, 0x39800000u, 0x33800000u, 0}, {0x3F800000u, 0x39800000u, 0x34000000u, 0},
       0x3F800000u},
      {"2^100*2^100 - 2^100*2^100: both products overflow, inf - inf is NaN, not the wide 0",
       {0x71800000u, 0xF1800000u, 0, 0}, {0x71800000u, 0x71800000u, 0, 0}, kAnyNaN},
      {"2^-75*2^-75 + 2^-75*2^-75: each product is the tie 2^-150 and rounds to 0; wide, the "
       "sum is 2^-149 (0x00000001)",
       {0x1A000000u, 0x1A000000u, 0, 0}, {0x1A000000u, 0x1A000000u, 0, 0}, 0x00000000u},
  };
  expect_products(cases, std::size(cases));
}

TEST(TargetArithmetic, TranslateRoundsAndKeepsSubnormalsThroughTheProduct) {
  // Columns hold one value each, in every row. matrix * T: column 3 becomes
  // ((m0*tx + m1*ty) + m2*tz) + m3, the others m0, m1, m2 plus zero terms.
  Matrix m;
  for (int i = 0; i < 4; ++i) {
    m[i] = from_bits(0x3F800800u);       // a
    m[4 + i] = from_bits(0xBF800800u);   // -a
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
    m[i] = from_bits(0x00000001u);       // 2^-149
    m[4 + i] = from_bits(0x1C800000u);   // 2^-70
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
}

}  // namespace
