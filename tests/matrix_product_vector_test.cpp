// The library's product forms, called straight from its headers, against
// the documented formula written independently in tests/reference.h: the
// same operations in the same order must give the same bits. First the
// product the shared object exports, whichever form the build has; then the
// scalar form, which reads each operand once, in every alias form; on
// 32-bit ARM NEON builds the guarded vector form: its band test at the
// edges, and its results on either side of the band; and last the vector
// form's own entries, which a build without one (TARN_ISA=SCALAR, 32-bit ARM
// without NEON) skips.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "caller_mode.h"
#include "matrix/product.h"
#include "test_support.h"

namespace {

using tarn_test::DotCase;
using tarn_test::FloatSource;
using tarn_test::from_bits;
using tarn_test::hex;
using tarn_test::kAnyNaN;
using tarn_test::Matrix;
using tarn_test::ProductForm;

Matrix exported_product(const Matrix& lhs, const Matrix& rhs) {
  Matrix out;
  tarn_matrix_multiply(out.data(), lhs.data(), rhs.data());
  return out;
}

// Every input class at once: the source mixes infinities, NaNs, signed zeros,
// subnormals and values wide enough to overflow and underflow the products.
TEST(ProductExported, MatchesReferenceOnRandomMatricesWithSpecials) {
  FloatSource source(0x5EC7u);
  for (int trial = 0; trial < 20000; ++trial) {
    const Matrix lhs = source.matrix();
    const Matrix rhs = source.matrix();
    ASSERT_TRUE(tarn_test::same_bits_or_both_nan(exported_product(lhs, rhs),
                                                 tarn_test::reference_product(lhs, rhs)))
        << "trial " << trial;
  }
}

// Subnormal operands and results: a flush-to-zero mode or a vector unit that
// flushes would differ exactly here.
TEST(ProductExported, MatchesReferenceOnSubnormalProducts) {
  FloatSource source(0x0DE7u);
  for (int trial = 0; trial < 5000; ++trial) {
    Matrix lhs = source.finite_matrix();
    Matrix rhs = source.finite_matrix();
    for (float& f : lhs) f = std::ldexp(f, -70);
    for (float& f : rhs) f = std::ldexp(f, -70);
    lhs[trial % 16] = tarn_test::from_bits(0x00000001u);  // the smallest subnormal
    ASSERT_TRUE(
        tarn_test::same_bits(exported_product(lhs, rhs), tarn_test::reference_product(lhs, rhs)))
        << "trial " << trial;
  }
}

// --- Forms that must be alias-safe on their own -----------------------------

// The library's scalar form keeps each operand in registers instead of
// reading it afresh for every element: the reference's bits, in every alias
// form.
TEST(ProductScalarInRegisters, MatchesReferenceInEveryAliasForm) {
  FloatSource source(0x1E6Au);
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    const Matrix a = source.matrix();
    const Matrix b = source.matrix();
    tarn_test::expect_product_in_every_alias_form(tarn::multiply_scalar_in_registers, a, b);
    if (HasFailure()) return;
  }
}

// --- The guarded NEON form of 32-bit ARM -------------------------------------

// Each placement of the rare path has its own order of folding the keys, so
// the guard and the product are tested in both; the inline one also takes a
// local lhs's values across its switch.
struct GuardedPlacement {
  const char* rare_path;
  ProductForm product;
  bool (*guard_passes)(const Matrix&, const Matrix&);
};
#if TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_GUARDED_VECTOR
constexpr bool kGuardedForm = true;
using tarn::RarePath;
void guarded_product_tail_call(float* result, const float* lhs, const float* rhs) {
  tarn::multiply_guarded_vector(result, lhs, rhs);
}
void guarded_product_local_lhs(float* result, const float* lhs, const float* rhs) {
  float local[16];
  for (int k = 0; k < 16; ++k) local[k] = lhs[k];
  tarn::multiply_guarded_with_local_lhs(result, local, rhs);
}
template <RarePath kRarePath>
bool guard_passes(const Matrix& lhs, const Matrix& rhs) {
  return tarn::neon_product_is_exact<kRarePath>(
      vld1q_f32(&lhs[0]), vld1q_f32(&lhs[4]), vld1q_f32(&lhs[8]), vld1q_f32(&lhs[12]),
      vld1q_f32(&rhs[0]), vld1q_f32(&rhs[4]), vld1q_f32(&rhs[8]), vld1q_f32(&rhs[12]));
}
const GuardedPlacement kGuardedPlacements[] = {
    {"tail call", &guarded_product_tail_call, &guard_passes<RarePath::kTailCall>},
    {"inline, local lhs", &guarded_product_local_lhs, &guard_passes<RarePath::kInline>},
};
#else
constexpr bool kGuardedForm = false;
const GuardedPlacement kGuardedPlacements[1] = {};
#endif

#define SKIP_WITHOUT_GUARDED_FORM()                                                         \
  if (!kGuardedForm) {                                                                      \
    GTEST_SKIP() << "this build has no guarded vector product (32-bit ARM with NEON only)"; \
  }

// The band, value by value: NEON's product is exact when every operand is
// +-0 or at least 2^-51 in magnitude (biased exponent 76), infinities and
// NaNs included. Each value sits in each of the 32 operand places in turn,
// among ones, so a test that skipped a place or a lane would show.
TEST(ProductGuardedVector, GuardAcceptsExactlyTheBandInEveryOperandPlace) {
  SKIP_WITHOUT_GUARDED_FORM();
  struct Case {
    std::uint32_t value;
    bool in_band;
  } const cases[] = {
      {0x00000000u, true},  {0x80000000u, true},   // signed zeros
      {0x00000001u, false}, {0x807FFFFFu, false},  // subnormals
      {0x00800000u, false},                        // 2^-126, normal but small
      {0x25FFFFFFu, false}, {0xA5FFFFFFu, false},  // just below 2^-51
      {0x26000000u, true},  {0xA6000000u, true},   // 2^-51
      {0x3F800000u, true},  {0x7F7FFFFFu, true},   // 1, the largest finite
      {0x7F800000u, true},  {0xFF800000u, true},   // infinities
      {0x7FC00000u, true},  {0xFF812345u, true},   // NaNs, one signalling
  };
  for (const GuardedPlacement& g : kGuardedPlacements) {
    SCOPED_TRACE(g.rare_path);
    for (const Case& c : cases) {
      for (int place = 0; place < 32; ++place) {
        Matrix lhs, rhs;
        lhs.fill(1.0f);
        rhs.fill(1.0f);
        (place < 16 ? lhs[place] : rhs[place - 16]) = from_bits(c.value);
        EXPECT_EQ(g.guard_passes(lhs, rhs), c.in_band) << hex(c.value) << " in place " << place;
      }
    }
  }
}

// The expected bits are worked out by hand.
const DotCase kGuardedCases[] = {
    // 2^-52(1+2^-23) * 2^-52 - 2^-52 * 2^-52 = 2^-127, a subnormal: below
    // the band, so the scalar path must keep it (NEON would flush it to 0).
    {"cancellation to a subnormal just below the band",
     {0x25800001u, 0xA5800000u, 0u, 0u},
     {0x25800000u, 0x25800000u, 0u, 0u},
     0x00400000u},
    // The same one binade up cancels to 2^-125, normal: in the band.
    {"cancellation at the band's edge",
     {0x26000001u, 0xA6000000u, 0u, 0u},
     {0x26000000u, 0x26000000u, 0u, 0u},
     0x01000000u},
    {"smallest product in the band, 2^-102",
     {0x26000000u, 0u, 0u, 0u},
     {0x26000000u, 0u, 0u, 0u},
     0x0C800000u},
    // 2^-149 * 2^62 = 2^-87: lost if the subnormal operand were flushed.
    {"subnormal operand", {0x00000001u, 0u, 0u, 0u}, {0x5E800000u, 0u, 0u, 0u}, 0x14000000u},
    // (1+2^-12)^2 rounds to 1+2^-11 before -(1+2^-11) is added: 0 when each
    // step rounds, 2^-24 (0x33800000) if a multiply-accumulate fused. In
    // the second, third and fourth terms: every accumulate the NEON form does.
    {"no fusing in the second term",
     {0xBF801000u, 0x3F800800u, 0u, 0u},
     {0x3F800000u, 0x3F800800u, 0u, 0u},
     0x00000000u},
    {"no fusing in the third term",
     {0xBF801000u, 0u, 0x3F800800u, 0u},
     {0x3F800000u, 0u, 0x3F800800u, 0u},
     0x00000000u},
    {"no fusing in the fourth term",
     {0xBF801000u, 0u, 0u, 0x3F800800u},
     {0x3F800000u, 0u, 0u, 0x3F800800u},
     0x00000000u},
    {"negative zeros sum to -0",
     {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u},
     {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u},
     0x80000000u},
    {"-0 plus +0 is +0", {0x80000000u, 0u, 0u, 0u}, {0x3F800000u, 0x3F800000u, 0u, 0u}, 0u},
    {"overflow to infinity", {0x7F000000u, 0u, 0u, 0u}, {0x7F000000u, 0u, 0u, 0u}, 0x7F800000u},
    {"infinity minus infinity",
     {0x7F000000u, 0x7F000000u, 0u, 0u},
     {0x7F000000u, 0xFF000000u, 0u, 0u},
     kAnyNaN},
    {"infinite operand times one",
     {0xFF800000u, 0u, 0u, 0u},
     {0x3F800000u, 0u, 0u, 0u},
     0xFF800000u},
    {"infinite operand times zero",
     {0x7F800000u, 0x3F800000u, 0u, 0u},
     {0u, 0x3F800000u, 0u, 0u},
     kAnyNaN},
    {"NaN operand",
     {0x7FC12345u, 0x3F800000u, 0u, 0u},
     {0x3F800000u, 0x3F800000u, 0u, 0u},
     kAnyNaN},
};

TEST(ProductGuardedVector, HandWorkedEdgesOnBothPathsInEveryAliasForm) {
  SKIP_WITHOUT_GUARDED_FORM();
  for (const DotCase& t : kGuardedCases) {
    SCOPED_TRACE(t.what);
    tarn_test::expect_dot_case(&tarn_matrix_multiply, t);
    for (const GuardedPlacement& g : kGuardedPlacements) {
      SCOPED_TRACE(g.rare_path);
      tarn_test::expect_dot_case(g.product, t);
      tarn_test::expect_product_in_every_alias_form(g.product, t.lhs(), t.rhs());
    }
  }
}

// From a caller in any mode each placement's rare path gives the default
// mode's bits, and the caller gets its mode back. The exports reach the
// inline placement only in the default mode (the rotation switches first),
// so only this test holds its own switch to that.
TEST(ProductGuardedVector, RarePathGivesDefaultBitsFromEveryCallerMode) {
  SKIP_WITHOUT_GUARDED_FORM();
  for (const tarn_caller_mode* mode = tarn_caller_modes;
       mode != tarn_caller_modes + TARN_CALLER_MODE_COUNT; ++mode) {
    SCOPED_TRACE(mode->name);
    for (const GuardedPlacement& g : kGuardedPlacements) {
      SCOPED_TRACE(g.rare_path);
      for (const DotCase& t : kGuardedCases) {
        SCOPED_TRACE(t.what);
        const Matrix lhs = t.lhs();
        const Matrix rhs = t.rhs();
        Matrix result;
        ASSERT_TRUE(tarn_enter_caller_mode(mode));
        const std::uint64_t before = tarn_read_control();
        g.product(result.data(), lhs.data(), rhs.data());
        const std::uint64_t after = tarn_read_control();
        tarn_leave_caller_mode(mode);
        EXPECT_EQ(before & ~std::uint64_t{TARN_STATUS_BITS},
                  after & ~std::uint64_t{TARN_STATUS_BITS});
        std::array<std::uint32_t, 16> want;
        want.fill(t.want);
        tarn_test::expect_bits(result, want);
      }
    }
  }
}

// A float of the band, or not: random sign and fraction, exponent drawn
// from [low, high], with a share of signed zeros.
class BandSource {
 public:
  BandSource(std::uint32_t seed, int low, int high) : rng_(seed), exponent_(low, high) {}
  float next() {
    const std::uint32_t r = rng_();
    if (r % 8 == 0) return from_bits(r & 0x80000000u);
    const auto e = static_cast<std::uint32_t>(exponent_(rng_));
    return from_bits((r & 0x807FFFFFu) | (e << 23));
  }
  Matrix matrix() {
    Matrix m;
    for (float& f : m) f = next();
    return m;
  }

 private:
  std::mt19937 rng_;
  std::uniform_int_distribution<int> exponent_;
};

// In the band the vector path runs; its sums cancel and overflow freely.
// Just outside it (one stray operand from just below the band or
// subnormal) the scalar path must take over with the same bits.
TEST(ProductGuardedVector, MatchesReferenceInsideAndJustOutsideTheBand) {
  SKIP_WITHOUT_GUARDED_FORM();
  BandSource band(0xBA4Du, 76, 255);
  BandSource low_band(0x10Eu, 76, 80);
  BandSource below(0xB31u, 0, 75);
  for (int trial = 0; trial < 4000; ++trial) {
    SCOPED_TRACE(trial);
    Matrix a = (trial % 2) ? band.matrix() : low_band.matrix();
    Matrix b = (trial % 3) ? low_band.matrix() : band.matrix();
    Matrix a_out = a, b_out = b;
    (trial % 2 ? a_out[trial % 16] : b_out[trial % 16]) = below.next();
    for (const GuardedPlacement& g : kGuardedPlacements) {
      SCOPED_TRACE(g.rare_path);
      ASSERT_TRUE(g.guard_passes(a, b));
      tarn_test::expect_product_in_every_alias_form(g.product, a, b);
      tarn_test::expect_product_in_every_alias_form(g.product, a_out, b_out);
    }
    if (HasFailure()) return;
  }
}

// --- The vector form's own entries -------------------------------------------

// Called here straight, compiled with the library's target flags: the form
// itself (tarn_matrix_multiply may reach it through other code), and the
// rotation's entry, whose lhs is a local array. Every alias form the entries
// allow: with a local lhs, result may still be the matrix it was copied from.
class ProductVectorForm : public ::testing::Test {
 protected:
  void SetUp() override {
#if TARN_PRODUCT_FORM != TARN_PRODUCT_FORM_VECTOR
    GTEST_SKIP() << "this build has no vector product (TARN_ISA=SCALAR, or a target without "
                    "full-IEEE float vectors): the exported product is the scalar form itself";
#endif
  }
};

#if TARN_PRODUCT_FORM == TARN_PRODUCT_FORM_VECTOR
void vector_product(float* result, const float* lhs, const float* rhs) {
  tarn::multiply_columns_vector(result, lhs, rhs);
}
#else
void vector_product(float*, const float*, const float*) {}
#endif

void local_lhs_product(float* result, const float* lhs, const float* rhs) {
  float local[16];
  for (int k = 0; k < 16; ++k) local[k] = lhs[k];
  tarn::multiply_with_local_lhs(result, local, rhs);
}

TEST_F(ProductVectorForm, FormAndLocalLhsEntryMatchReferenceInEveryAliasForm) {
  FloatSource source(0x10CAu);
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    const Matrix a = source.matrix();
    const Matrix b = source.matrix();
    tarn_test::expect_product_in_every_alias_form(vector_product, a, b);
    tarn_test::expect_product_in_every_alias_form(local_lhs_product, a, b);
    if (HasFailure()) return;
  }
}

}  // namespace
