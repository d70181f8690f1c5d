// Identity, copy and the product: exact bits, aliasing, and the IEEE
// behaviour of every term.
#include <gtest/gtest.h>

#include <limits>

#include "test_support.h"

namespace {

using tarn_test::bits;
using tarn_test::from_bits;
using tarn_test::Matrix;

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Identity, OverwritesArbitraryBitsWithExactOnesAndPositiveZeros) {
  Matrix m;
  for (int k = 0; k < 16; ++k) m[k] = from_bits(0xFFC00000u ^ (0x01010101u * static_cast<unsigned>(k)));
  tarn_matrix_identity(m.data());
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(bits(m[k]), (k % 5 == 0) ? 0x3F800000u : 0x00000000u) << "element " << k;
  }
}

TEST(Copy, MovesBitPatternsUnchanged) {
  // NaN payloads (quiet and signalling), signed zeros, subnormals, infinities.
  const Matrix src = tarn_test::matrix_from_bits(
      {0x7F800001u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0xFF800000u, 0x7FC12345u,
       0xFFBFFFFFu, 0x3F800000u, 0x00400000u, 0x7F7FFFFFu, 0x80000001u, 0x7F800000u,
       0x12345678u, 0xDEADBEEFu, 0x00000000u, 0xFFFFFFFFu});
  Matrix dst;
  dst.fill(1.0f);
  tarn_matrix_copy(dst.data(), src.data());
  EXPECT_TRUE(tarn_test::same_bits(dst, src));

  Matrix self = src;
  tarn_matrix_copy(self.data(), self.data());
  EXPECT_TRUE(tarn_test::same_bits(self, src));
}

TEST(Product, SumsLeftToRightWithEachStepRounded) {
  // 1e8 + 1 rounds back to 1e8 before -1e8 comes in: element 0 is 0, not 1.
  Matrix lhs{}, rhs{};
  lhs[0] = 1e8f;
  lhs[4] = 1.0f;
  lhs[8] = -1e8f;
  lhs[12] = 0.0f;
  rhs[0] = rhs[1] = rhs[2] = 1.0f;
  Matrix result;
  tarn_matrix_multiply(result.data(), lhs.data(), rhs.data());
  EXPECT_EQ(bits(result[0]), 0x00000000u);
}

TEST(Product, DoesNotFuseMultiplyAndAdd) {
  // a*a - 1 with a = 1 + 2^-12: rounded product gives 2^-11 exactly, a fused
  // form would keep the 2^-24 term and give 2^-11 + 2^-24.
  Matrix lhs{}, rhs{};
  lhs[0] = 1.0f + 0x1p-12f;
  lhs[4] = -1.0f;
  rhs[0] = 1.0f + 0x1p-12f;
  rhs[1] = 1.0f;
  Matrix result;
  tarn_matrix_multiply(result.data(), lhs.data(), rhs.data());
  EXPECT_EQ(bits(result[0]), bits(0x1p-11f));
}

TEST(Product, KeepsSubnormalOperandsAndResults) {
  Matrix lhs = tarn_test::identity(), rhs = tarn_test::identity();
  rhs[0] = from_bits(0x00000001u);  // smallest subnormal times 1
  rhs[5] = 0x1p-70f;
  lhs[5] = 0x1p-70f;  // product 2^-140: subnormal, not flushed
  rhs[10] = from_bits(0x807FFFFFu);
  Matrix result;
  tarn_matrix_multiply(result.data(), lhs.data(), rhs.data());
  EXPECT_EQ(bits(result[0]), 0x00000001u);
  EXPECT_EQ(bits(result[5]), bits(0x1p-140f));
  EXPECT_EQ(bits(result[10]), 0x807FFFFFu);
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
      {0x80000000u, 0x3F800000u, 0x00000001u, 0xC2F60000u, 0x807FFFFFu, 0x7F7FFFFFu,
       0xFF7FFFFFu, 0x00800000u, 0x3EAAAAABu, 0x80000000u, 0x4B000001u, 0xBF000000u,
       0x00000000u, 0x12345678u, 0x92345678u, 0x80000000u});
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

// Every way the three arguments may coincide gives the bits of the same
// product into a separate matrix.
enum class Alias { kNone, kResultIsLhs, kResultIsRhs, kLhsIsRhs, kAllThree };

std::string alias_name(const ::testing::TestParamInfo<Alias>& info) {
  static const char* const names[] = {"Separate", "ResultIsLhs", "ResultIsRhs", "LhsIsRhs",
                                      "AllThree"};
  return names[static_cast<int>(info.param)];
}

class ProductAliasing : public ::testing::TestWithParam<Alias> {};

TEST_P(ProductAliasing, MatchesProductIntoSeparateMatrix) {
  tarn_test::FloatSource source(1234u + static_cast<unsigned>(GetParam()));
  for (int trial = 0; trial < 2000; ++trial) {
    Matrix a = source.matrix();
    Matrix b = source.matrix();
    Matrix result;
    Matrix want;
    switch (GetParam()) {
      case Alias::kNone:
        want = tarn_test::reference_product(a, b);
        tarn_matrix_multiply(result.data(), a.data(), b.data());
        break;
      case Alias::kResultIsLhs:
        want = tarn_test::reference_product(a, b);
        tarn_matrix_multiply(a.data(), a.data(), b.data());
        result = a;
        break;
      case Alias::kResultIsRhs:
        want = tarn_test::reference_product(a, b);
        tarn_matrix_multiply(b.data(), a.data(), b.data());
        result = b;
        break;
      case Alias::kLhsIsRhs:
        want = tarn_test::reference_product(a, a);
        tarn_matrix_multiply(result.data(), a.data(), a.data());
        break;
      case Alias::kAllThree:
        want = tarn_test::reference_product(a, a);
        tarn_matrix_multiply(a.data(), a.data(), a.data());
        result = a;
        break;
    }
    ASSERT_TRUE(tarn_test::same_bits_or_both_nan(result, want)) << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(AllCombinations, ProductAliasing,
                         ::testing::Values(Alias::kNone, Alias::kResultIsLhs, Alias::kResultIsRhs,
                                           Alias::kLhsIsRhs, Alias::kAllThree),
                         alias_name);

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
