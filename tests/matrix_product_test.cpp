// Identity, copy and the product: exact bits, every way the arguments may
// alias, and the IEEE behaviour of every term, including the faults that the
// target, not the source, can put into the arithmetic, each invisible on a
// plain x86-64 build:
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
#include <limits>

#include "test_support.h"

namespace {

using tarn_test::bits;
using tarn_test::DotCase;
using tarn_test::from_bits;
using tarn_test::kAnyNaN;
using tarn_test::Matrix;

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Identity, OverwritesArbitraryBitsWithExactOnesAndPositiveZeros) {
  Matrix m;
  for (int k = 0; k < 16; ++k)
    m[k] = from_bits(0xFFC00000u ^ (0x01010101u * static_cast<unsigned>(k)));
  tarn_matrix_identity(m.data());
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(bits(m[k]), (k % 5 == 0) ? 0x3F800000u : 0x00000000u) << "element " << k;
  }
}

TEST(Copy, MovesBitPatternsUnchanged) {
  // NaN payloads (quiet and signalling), signed zeros, subnormals, infinities.
  const Matrix src = tarn_test::matrix_from_bits(
      {0x7F800001u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0xFF800000u, 0x7FC12345u, 0xFFBFFFFFu,
       0x3F800000u, 0x00400000u, 0x7F7FFFFFu, 0x80000001u, 0x7F800000u, 0x12345678u, 0xDEADBEEFu,
       0x00000000u, 0xFFFFFFFFu});
  Matrix dst;
  dst.fill(1.0f);
  tarn_matrix_copy(dst.data(), src.data());
  EXPECT_TRUE(tarn_test::same_bits(dst, src));

  Matrix self = src;
  tarn_matrix_copy(self.data(), self.data());
  EXPECT_TRUE(tarn_test::same_bits(self, src));
}

// src and dst at every float offset within 16 bytes of each other's
// alignment (the vector forms move 16-byte pieces), with guard words on both
// sides of dst: exactly the sixteen elements are written, and src is only
// read.
TEST(Copy, AnyFloatAlignmentWritesOnlyTheMatrix) {
  constexpr std::size_t kGuard = 8;
  for (std::size_t src_offset = 0; src_offset < 4; ++src_offset) {
    for (std::size_t dst_offset = 0; dst_offset < 4; ++dst_offset) {
      SCOPED_TRACE("src offset " + std::to_string(src_offset) + ", dst offset " +
                   std::to_string(dst_offset));
      alignas(16) float in[4 + 16];
      alignas(16) float out[kGuard + 4 + 16 + kGuard];
      for (std::size_t k = 0; k < 16; ++k) {
        in[src_offset + k] = from_bits(0x7F800001u + 0x01020304u * static_cast<std::uint32_t>(k));
      }
      for (float& f : out) f = from_bits(0xA5A5A5A5u);
      float* dst = out + kGuard + dst_offset;
      tarn_matrix_copy(dst, in + src_offset);
      for (std::size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(tarn_test::hex(bits(dst[k])), tarn_test::hex(bits(in[src_offset + k])))
            << "element " << k;
      }
      for (std::size_t k = 0; k < std::size(out); ++k) {
        if (k >= kGuard + dst_offset && k < kGuard + dst_offset + 16) continue;
        EXPECT_EQ(tarn_test::hex(bits(out[k])), "0xA5A5A5A5") << "guard word " << k;
      }
    }
  }
}

// Each case through the exported product, all 16 results checked.
template <std::size_t N>
void expect_products(const DotCase (&cases)[N]) {
  for (const DotCase& t : cases) {
    SCOPED_TRACE(t.what);
    tarn_test::expect_dot_case(tarn_matrix_multiply, t);
  }
}

TEST(TargetArithmetic, ProductKeepsSubnormalOperandsAndResults) {
  // Flushing turns every one of these into a zero.
  const DotCase cases[] = {
      {"2^-149 * 2^100 = 2^-49: subnormal operand, normal result",
       {0x00000001u, 0, 0, 0},
       {0x71800000u, 0, 0, 0},
       0x27000000u},
      {"largest subnormal * 2: shifts into the normal range",
       {0x007FFFFFu, 0, 0, 0},
       {0x40000000u, 0, 0, 0},
       0x00FFFFFEu},
      {"2^-70 * 2^-70 = 2^-140: normal operands, subnormal result",
       {0x1C800000u, 0, 0, 0},
       {0x1C800000u, 0, 0, 0},
       0x00000200u},
      {"-2^-70 * 2^-70 = -2^-140: the sign survives, not -0",
       {0x9C800000u, 0, 0, 0},
       {0x1C800000u, 0, 0, 0},
       0x80000200u},
      {"3*2^-75 * 2^-75 = 1.5*2^-149: gradual underflow rounds the tie to even, 2*2^-149",
       {0x1AC00000u, 0, 0, 0},
       {0x1A000000u, 0, 0, 0},
       0x00000002u},
      {"2^-149 * 1: the smallest subnormal times one is itself",
       {0x00000001u, 0, 0, 0},
       {0x3F800000u, 0, 0, 0},
       0x00000001u},
      {"-(2^-126 - 2^-149) * 1: the largest subnormal, negative, times one is itself",
       {0x807FFFFFu, 0, 0, 0},
       {0x3F800000u, 0, 0, 0},
       0x807FFFFFu},
      {"2^-140 + 2^-149 + 3*2^-149: sums of subnormals are exact",
       {0x1C800000u, 0x00000001u, 0x00000003u, 0},
       {0x1C800000u, 0x3F800000u, 0x3F800000u, 0},
       0x00000204u},
  };
  expect_products(cases);
}

TEST(TargetArithmetic, ProductRoundsEveryProductBeforeAdding) {
  // Fused, the tie of a*a is never rounded and a 2^-24 (0x33800000) or a
  // value rounded the other way survives.
  const DotCase cases[] = {
      {"a*a + (-a)*a = 0, whichever of the two products a compiler fuses (+-2^-24)",
       {0x3F800800u, 0xBF800800u, 0, 0},
       {0x3F800800u, 0x3F800800u, 0, 0},
       0x00000000u},
      {"-(1+2^-11) + 0 + a*a + 0 = 0: third product fused into the running sum gives 2^-24",
       {0xBF801000u, 0, 0x3F800800u, 0},
       {0x3F800000u, 0, 0x3F800800u, 0},
       0x00000000u},
      {"-(1+2^-11) + 0 + 0 + a*a = 0: fourth product fused gives 2^-24",
       {0xBF801000u, 0, 0, 0x3F800800u},
       {0x3F800000u, 0, 0, 0x3F800800u},
       0x00000000u},
      {"a*a - 1 = 2^-11: fused, the 2^-24 of the exact square survives (0x3A000400)",
       {0x3F800800u, 0xBF800000u, 0, 0},
       {0x3F800800u, 0x3F800000u, 0, 0},
       0x3A000000u},
      {"a*a + 2^-70 = 1+2^-11: fused, the 2^-70 tips the tie up to 1+2^-11+2^-23 (0x3F801001)",
       {0x3F800800u, 0x3F800000u, 0, 0},
       {0x3F800800u, 0x1C800000u, 0, 0},
       0x3F801000u},
  };
  expect_products(cases);
}

TEST(TargetArithmetic, ProductRoundsEverySumToSinglePrecisionAndRange) {
  // All products here are exact, so fusing changes nothing; only evaluating
  // the sum wider than single does.
  const DotCase cases[] = {
      {"1e8 + 1 - 1e8 = 0: 1e8 + 1 rounds back to 1e8 before -1e8 comes in; kept wide, or "
       "summed as (1e8 - 1e8) + 1, it is 1",
       {0x4CBEBC20u, 0x3F800000u, 0xCCBEBC20u, 0},
       {0x3F800000u, 0x3F800000u, 0x3F800000u, 0},
       0x00000000u},
      {"1 + 2^-24 + 2^-47: the tie 1 + 2^-24 rounds to 1 first; kept wide, the sum rounds up "
       "to 1+2^-23 (0x3F800001)",
       {0x3F800000u, 0x39800000u, 0x33800000u, 0},
       {0x3F800000u, 0x39800000u, 0x34000000u, 0},
       0x3F800000u},
      {"2^100*2^100 - 2^100*2^100: both products overflow, inf - inf is NaN, not the wide 0",
       {0x71800000u, 0xF1800000u, 0, 0},
       {0x71800000u, 0x71800000u, 0, 0},
       kAnyNaN},
      {"2^-75*2^-75 + 2^-75*2^-75: each product is the tie 2^-150 and rounds to 0; wide, the "
       "sum is 2^-149 (0x00000001)",
       {0x1A000000u, 0x1A000000u, 0, 0},
       {0x1A000000u, 0x1A000000u, 0, 0},
       0x00000000u},
  };
  expect_products(cases);
}

TEST(Product, ZeroTimesInfinityTermsMakeNaN) {
  Matrix rhs = tarn_test::identity();
  rhs[1] = kInf;
  Matrix result;
  const Matrix lhs = tarn_test::identity();
  tarn_matrix_multiply(result.data(), lhs.data(), rhs.data());
  EXPECT_EQ(bits(result[1]), 0x7F800000u);
  EXPECT_TRUE(std::isnan(result[0]));
  EXPECT_TRUE(std::isnan(result[2]));
  EXPECT_TRUE(std::isnan(result[3]));
  for (int k = 4; k < 16; ++k) EXPECT_EQ(bits(result[k]), bits(rhs[k])) << "element " << k;
}

TEST(Product, IdentityReproducesFiniteMatrixButNegativeZeroBecomesPositive) {
  const Matrix m = tarn_test::matrix_from_bits(
      {0x80000000u, 0x3F800000u, 0x00000001u, 0xC2F60000u, 0x807FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu,
       0x00800000u, 0x3EAAAAABu, 0x80000000u, 0x4B000001u, 0xBF000000u, 0x00000000u, 0x12345678u,
       0x92345678u, 0x80000000u});
  const Matrix id = tarn_test::identity();
  for (const bool identity_on_left : {true, false}) {
    SCOPED_TRACE(identity_on_left ? "I * M" : "M * I");
    Matrix result;
    if (identity_on_left) {
      tarn_matrix_multiply(result.data(), id.data(), m.data());
    } else {
      tarn_matrix_multiply(result.data(), m.data(), id.data());
    }
    for (int k = 0; k < 16; ++k) {
      const std::uint32_t want = (bits(m[k]) == 0x80000000u) ? 0u : bits(m[k]);
      EXPECT_EQ(bits(result[k]), want) << "element " << k;
    }
  }
}

TEST(Product, EveryAliasFormMatchesProductIntoSeparateMatrix) {
  tarn_test::FloatSource source(1234u);
  for (int trial = 0; trial < 2000; ++trial) {
    SCOPED_TRACE(trial);
    const Matrix a = source.matrix();
    const Matrix b = source.matrix();
    tarn_test::expect_product_in_every_alias_form(tarn_matrix_multiply, a, b);
    if (HasFailure()) return;
  }
}

TEST(Product, MatchesPlainReferenceOnFiniteMatrices) {
  // Ordinary values, where every bit of every element is defined.
  tarn_test::FloatSource source(99u);
  for (int trial = 0; trial < 20000; ++trial) {
    const Matrix a = source.finite_matrix();
    const Matrix b = source.finite_matrix();
    Matrix result;
    tarn_matrix_multiply(result.data(), a.data(), b.data());
    ASSERT_TRUE(tarn_test::same_bits(result, tarn_test::reference_product(a, b)))
        << "trial " << trial;
  }
}

}  // namespace
