// The product the shared object exports (the vector form on targets that
// have one) against the plain scalar form built here from its own source:
// the same operations in the same order must give the same bits. A build
// without a vector product (TARN_ISA=SCALAR, 32-bit ARM) skips: comparing the
// scalar form with itself would prove nothing.
#include <gtest/gtest.h>

#include "matrix/product.h"
#include "test_support.h"

namespace {

using tarn_test::FloatSource;
using tarn_test::Matrix;

Matrix scalar_product(const Matrix& lhs, const Matrix& rhs) {
  Matrix out;
  tarn::multiply_scalar(out.data(), lhs.data(), rhs.data());
  return out;
}

Matrix exported_product(const Matrix& lhs, const Matrix& rhs) {
  Matrix out;
  tarn_matrix_multiply(out.data(), lhs.data(), rhs.data());
  return out;
}

class ProductVectorForm : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(TARN_PRODUCT_VECTOR)
    GTEST_SKIP() << "this build has no vector product (TARN_ISA=SCALAR, or a target without "
                    "full-IEEE float vectors): the exported product is the scalar form itself";
#endif
  }
};

// Every input class at once: the source mixes infinities, NaNs, signed zeros,
// subnormals and values wide enough to overflow and underflow the products.
TEST_F(ProductVectorForm, MatchesScalarFormOnRandomMatricesWithSpecials) {
  FloatSource source(0x5EC7u);
  for (int trial = 0; trial < 20000; ++trial) {
    const Matrix lhs = source.matrix();
    const Matrix rhs = source.matrix();
    ASSERT_TRUE(tarn_test::same_bits_or_both_nan(exported_product(lhs, rhs), scalar_product(lhs, rhs)))
        << "trial " << trial;
  }
}

// Subnormal operands and results: a flush-to-zero mode or a vector unit that
// flushes would differ exactly here.
TEST_F(ProductVectorForm, MatchesScalarFormOnSubnormalProducts) {
  FloatSource source(0x0DE7u);
  for (int trial = 0; trial < 5000; ++trial) {
    Matrix lhs = source.finite_matrix();
    Matrix rhs = source.finite_matrix();
    for (float& f : lhs) f = std::ldexp(f, -70);
    for (float& f : rhs) f = std::ldexp(f, -70);
    lhs[trial % 16] = tarn_test::from_bits(0x00000001u);  // the smallest subnormal
    ASSERT_TRUE(tarn_test::same_bits(exported_product(lhs, rhs), scalar_product(lhs, rhs)))
        << "trial " << trial;
  }
}

}  // namespace
