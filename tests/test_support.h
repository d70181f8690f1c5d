// GoogleTest helpers shared by the tests: hex-printing matrix comparisons and
// a random source of float bit patterns that favours the values arithmetic
// gets wrong (specials, subnormals, signed zeros). The references and bit
// casts are in reference.h.
#ifndef TARN_TESTS_TEST_SUPPORT_H
#define TARN_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "reference.h"
#include "tarn_math.h"

namespace tarn_test {

inline std::string hex(std::uint32_t u) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", u);
  return text;
}

inline Matrix matrix_from_bits(const std::array<std::uint32_t, 16>& b) {
  Matrix m;
  for (int k = 0; k < 16; ++k) m[k] = from_bits(b[k]);
  return m;
}

// Exact bit equality, except that any NaN matches any NaN: which payload
// arithmetic produces from NaN operands is the platform's choice.
inline ::testing::AssertionResult same_bits_or_both_nan(const Matrix& got, const Matrix& want) {
  for (int k = 0; k < 16; ++k) {
    const bool both_nan = std::isnan(got[k]) && std::isnan(want[k]);
    if (!both_nan && bits(got[k]) != bits(want[k])) {
      return ::testing::AssertionFailure()
             << "element " << k << ": got " << hex(bits(got[k])) << " (" << got[k] << "), want "
             << hex(bits(want[k])) << " (" << want[k] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Exact bit equality, NaN payloads included (data that is only moved).
inline ::testing::AssertionResult same_bits(const Matrix& got, const Matrix& want) {
  for (int k = 0; k < 16; ++k) {
    if (bits(got[k]) != bits(want[k])) {
      return ::testing::AssertionFailure()
             << "element " << k << ": got " << hex(bits(got[k])) << ", want " << hex(bits(want[k]));
    }
  }
  return ::testing::AssertionSuccess();
}

// Mostly ordinary magnitudes, with a steady share of the awkward values.
class FloatSource {
 public:
  explicit FloatSource(std::uint32_t seed) : rng_(seed) {}

  float next() {
    switch (pick_(rng_)) {
      case 0: return from_bits(rng_());                                // any pattern at all
      case 1: return from_bits((rng_() & 0x807FFFFFu));                // subnormal or zero
      case 2: return from_bits((rng_() & 0x80000000u) | 0x7F800000u);  // infinity
      case 3: return from_bits(0x7FC00000u | (rng_() & 0x803FFFFFu));  // NaN
      case 4: return (rng_() & 1u) ? 0.0f : -0.0f;
      case 5: return std::ldexp(uniform_(rng_), exponent_(rng_) * 3);  // wide range
      default: return uniform_(rng_);
    }
  }

  Matrix matrix() {
    Matrix m;
    for (float& f : m) f = next();
    return m;
  }

  // Finite values of moderate size only, for checks of ordinary arithmetic.
  Matrix finite_matrix() {
    Matrix m;
    for (float& f : m) f = std::ldexp(uniform_(rng_), exponent_(rng_) / 2);
    return m;
  }

 private:
  std::mt19937 rng_;
  std::uniform_int_distribution<int> pick_{0, 15};
  std::uniform_int_distribution<int> exponent_{-40, 40};
  std::uniform_real_distribution<float> uniform_{-4.0f, 4.0f};
};

// TARN_TEST_NO_THREADS=1, set by the build under an emulator that cannot
// start threads (tests/emulator_threads.cmake): the tests that use threads
// do their work on the calling thread instead.
inline bool threads_unavailable() {
  const char* text = std::getenv("TARN_TEST_NO_THREADS");
  return text != nullptr && *text != '\0' && std::strcmp(text, "0") != 0;
}

inline Matrix identity() {
  Matrix m{};
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

// An expected word meaning "any NaN": a computed NaN's payload is the
// platform's. Checked on the bits so that no compiler flag can fold it away.
constexpr std::uint32_t kAnyNaN = 0x7FC00000u;

// Element by element in hex against bits worked out by hand.
inline void expect_bits(const Matrix& got, const std::array<std::uint32_t, 16>& want) {
  for (int k = 0; k < 16; ++k) {
    const std::uint32_t g = bits(got[k]);
    if (want[k] == kAnyNaN) {
      EXPECT_TRUE(is_nan_bits(g)) << "element " << k << ": got " << hex(g) << ", want a NaN";
    } else {
      EXPECT_EQ(hex(g), hex(want[k])) << "element " << k;
    }
  }
}

// A form of the product under test, called as the library calls it.
using ProductForm = void (*)(float* result, const float* lhs, const float* rhs);

// One output element's inputs, a row of lhs and a column of rhs, and the
// bits they must give (kAnyNaN: any NaN), worked out by hand. The case is
// copied into every row of lhs and every column of rhs, so all 16 results
// (every vector lane, every column pass) must come out as `want`.
struct DotCase {
  const char* what;
  std::array<std::uint32_t, 4> row;
  std::array<std::uint32_t, 4> column;
  std::uint32_t want;

  Matrix lhs() const {
    Matrix m;
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 4; ++k) m[4 * k + i] = from_bits(row[k]);
    }
    return m;
  }
  Matrix rhs() const {
    Matrix m;
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) m[4 * j + k] = from_bits(column[k]);
    }
    return m;
  }
};

inline void expect_dot_case(ProductForm form, const DotCase& t) {
  const Matrix lhs = t.lhs();
  const Matrix rhs = t.rhs();
  Matrix result;
  form(result.data(), lhs.data(), rhs.data());
  std::array<std::uint32_t, 16> want;
  want.fill(t.want);
  expect_bits(result, want);
}

// Every way the three arguments may coincide (result is lhs, result is rhs,
// lhs is rhs, all three) gives the reference product's bits into a separate
// matrix.
inline void expect_product_in_every_alias_form(ProductForm form, const Matrix& a, const Matrix& b) {
  const Matrix ab = reference_product(a, b);
  const Matrix aa = reference_product(a, a);
  Matrix out;
  form(out.data(), a.data(), b.data());
  EXPECT_TRUE(same_bits_or_both_nan(out, ab)) << "separate";
  Matrix lhs = a;
  form(lhs.data(), lhs.data(), b.data());
  EXPECT_TRUE(same_bits_or_both_nan(lhs, ab)) << "result is lhs";
  Matrix rhs = b;
  form(rhs.data(), a.data(), rhs.data());
  EXPECT_TRUE(same_bits_or_both_nan(rhs, ab)) << "result is rhs";
  form(out.data(), a.data(), a.data());
  EXPECT_TRUE(same_bits_or_both_nan(out, aa)) << "lhs is rhs";
  Matrix all = a;
  form(all.data(), all.data(), all.data());
  EXPECT_TRUE(same_bits_or_both_nan(all, aa)) << "all three";
}

}  // namespace tarn_test

#endif  // TARN_TESTS_TEST_SUPPORT_H
