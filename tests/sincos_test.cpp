// The rotation's cos/sin (src/matrix/sincos_kernel.h) at the places that
// matter: the listed fallback angles and the settled results nearest the
// rounding window, the edges of the kernel's range, zeros, tiny angles and
// non-finite ones; the kernel's double bits, which must not move with the
// target or the compiler; and the same values seen through
// tarn_matrix_rotate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "float_sincos.h"
#include "matrix/sincos_kernel.h"
#include "sincos_fallbacks.h"
#include "test_support.h"

namespace {

using tarn_test::bits;
using tarn_test::from_bits;
using tarn_test::hex;

// (float)sin((double)theta) and (float)cos((double)theta) of this platform.
tarn::FloatSinCos c_library(float theta) {
  const double x = theta;
  return {static_cast<float>(std::sin(x)), static_cast<float>(std::cos(x))};
}

::testing::AssertionResult same_as_c_library(float theta) {
  const tarn::FloatSinCos got = tarn_test::float_sincos(theta);
  const tarn::FloatSinCos want = c_library(theta);
  auto same = [](float a, float b) {
    return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
  };
  if (same(got.sin, want.sin) && same(got.cos, want.cos)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "theta " << hex(bits(theta)) << ": sin " << hex(bits(got.sin)) << " want "
         << hex(bits(want.sin)) << ", cos " << hex(bits(got.cos)) << " want "
         << hex(bits(want.cos));
}

TEST(SinCos, ListedAnglesFallBackAndGiveTheCLibraryBits) {
  for (const std::uint32_t p : tarn_test::kSinFallbackAngles) {
    const float theta = from_bits(p);
    ASSERT_TRUE(tarn::in_sincos_kernel_range(theta)) << hex(p);
    EXPECT_FALSE(tarn::far_from_float_midpoint(tarn::sincos_kernel(theta).sin)) << hex(p);
    EXPECT_TRUE(same_as_c_library(theta));
  }
  for (const std::uint32_t p : tarn_test::kCosFallbackAngles) {
    const float theta = from_bits(p);
    ASSERT_TRUE(tarn::in_sincos_kernel_range(theta)) << hex(p);
    EXPECT_FALSE(tarn::far_from_float_midpoint(tarn::sincos_kernel(theta).cos)) << hex(p);
    EXPECT_TRUE(same_as_c_library(theta));
  }
  // Settled by at most 8 ulps: the kernel's own float must be the C library's.
  for (const std::uint32_t p : tarn_test::kWindowEdgeAngles) {
    const float theta = from_bits(p);
    const tarn::SinCos k = tarn::sincos_kernel(theta);
    const tarn::FloatSinCos want = c_library(theta);
    EXPECT_TRUE(tarn::far_from_float_midpoint(k.sin) && tarn::far_from_float_midpoint(k.cos))
        << hex(p);
    EXPECT_EQ(hex(bits(static_cast<float>(k.sin))), hex(bits(want.sin))) << hex(p);
    EXPECT_EQ(hex(bits(static_cast<float>(k.cos))), hex(bits(want.cos))) << hex(p);
  }
}

TEST(SinCos, RangeEdgesZerosTinyAndNonFiniteAngles) {
  // Below 2^-26: sin theta = theta and cos theta = 1 exactly as floats, by
  // the series (sin x within x^3/6 of x, cos x within x^2/2 of 1); these are
  // worked out by hand, not asked of the C library, and must agree with it.
  const struct {
    std::uint32_t theta, sin, cos;
  } tiny[] = {
      {0x00000000u, 0x00000000u, 0x3F800000u},  // +0
      {0x80000000u, 0x80000000u, 0x3F800000u},  // -0 keeps its sign in sin
      {0x00000001u, 0x00000001u, 0x3F800000u},  // smallest subnormal
      {0x807FFFFFu, 0x807FFFFFu, 0x3F800000u},  // largest subnormal, negative
      {0x00800000u, 0x00800000u, 0x3F800000u},  // smallest normal
      {0x32000000u, 0x32000000u, 0x3F800000u},  // 2^-27
      {0x327FFFFFu, 0x327FFFFFu, 0x3F800000u},  // just below 2^-26
      {0xB27FFFFFu, 0xB27FFFFFu, 0x3F800000u},
  };
  for (const auto& t : tiny) {
    const tarn::FloatSinCos got = tarn_test::float_sincos(from_bits(t.theta));
    EXPECT_EQ(hex(bits(got.sin)), hex(t.sin)) << "theta " << hex(t.theta);
    EXPECT_EQ(hex(bits(got.cos)), hex(t.cos)) << "theta " << hex(t.theta);
    EXPECT_TRUE(same_as_c_library(from_bits(t.theta)));
    EXPECT_FALSE(tarn::in_sincos_kernel_range(from_bits(t.theta))) << hex(t.theta);
  }
  // Either side of each edge of the kernel's range, and beyond it.
  const struct {
    std::uint32_t theta;
    bool in_kernel;
  } edges[] = {
      {0x32800000u, true},  {0xB2800000u, true},   // 2^-26
      {0x32800001u, true},  {0x3F490FDBu, true},   // pi/4 as a float
      {0x3FC90FDBu, true},  {0x40490FDBu, true},   // pi/2, pi
      {0x497FFFFFu, true},  {0x49800000u, true},   // below 2^20, 2^20
      {0xC9800000u, true},  {0x49800001u, false},  // -2^20, above 2^20
      {0xC9800001u, false}, {0x4B000000u, false},  // 2^23
      {0x7F7FFFFFu, false}, {0x7F800000u, false},  // largest finite, +inf
      {0xFF800000u, false}, {0x7FC00000u, false},  // -inf, quiet NaN
      {0xFFC12345u, false}, {0x7F800001u, false},  // NaNs, signalling
  };
  for (const auto& e : edges) {
    const float theta = from_bits(e.theta);
    EXPECT_EQ(tarn::in_sincos_kernel_range(theta), e.in_kernel) << hex(e.theta);
    EXPECT_TRUE(same_as_c_library(theta));
  }
  for (const std::uint32_t p : {0x7F800000u, 0xFF800000u, 0x7FC00000u}) {
    const tarn::FloatSinCos got = tarn_test::float_sincos(from_bits(p));
    EXPECT_TRUE(std::isnan(got.sin) && std::isnan(got.cos)) << hex(p);
  }
}

TEST(SinCos, FloatMidpointTestReadsTheBitsBelowTheFloat) {
  // A double's low 29 significand bits against 2^28, worked out by hand:
  // 1 + 2^-24 is the midpoint between 1 and the next float.
  const double midpoint = 1.0 + 0x1p-24;
  const double ulp = 0x1p-52;
  EXPECT_FALSE(tarn::far_from_float_midpoint(midpoint));
  EXPECT_FALSE(tarn::far_from_float_midpoint(midpoint + 64 * ulp));
  EXPECT_FALSE(tarn::far_from_float_midpoint(midpoint - 64 * ulp));
  EXPECT_TRUE(tarn::far_from_float_midpoint(midpoint + 65 * ulp));
  EXPECT_TRUE(tarn::far_from_float_midpoint(midpoint - 65 * ulp));
  EXPECT_TRUE(tarn::far_from_float_midpoint(1.0));
  EXPECT_TRUE(tarn::far_from_float_midpoint(-0.75));
  // Zeros and magnitudes below the smallest normal float never pass: the
  // float's last place is not bit 29 there.
  EXPECT_FALSE(tarn::far_from_float_midpoint(0.0));
  EXPECT_FALSE(tarn::far_from_float_midpoint(-0.0));
  EXPECT_FALSE(tarn::far_from_float_midpoint(0x1.0000001p-127));
  EXPECT_TRUE(tarn::far_from_float_midpoint(0x1p-126));
}

// A flow that asks for results of at least 2^-69 (the rotation's flush
// proof) settles only those: below 2^-26 it tests theta, past 45 degrees
// the kernel's doubles; worked out by hand, theta of 2^-69 and its
// neighbours, and about half of 2^-69 in the settlement test itself.
TEST(SinCos, AskedBoundLeavesSmallerResultsUnsettled) {
  const auto settles = [](float theta) {
    return tarn::with_float_sincos<-69>(
        theta, tarn::NoWork{}, [](tarn::FloatSinCos) { return true; },
        [](const auto&) { return false; });
  };
  EXPECT_TRUE(settles(0x1p-69f));
  EXPECT_TRUE(settles(-0x1p-69f));
  EXPECT_TRUE(settles(0.0f));
  EXPECT_TRUE(settles(-0.0f));
  EXPECT_FALSE(settles(0x1.fffffep-70f));
  EXPECT_FALSE(settles(-0x1p-149f));
  // Without a bound the tiny angle is settled as it is.
  EXPECT_TRUE(tarn::with_float_sincos(
      0x1p-149f, tarn::NoWork{}, [](tarn::FloatSinCos) { return true; },
      [](const auto&) { return false; }));
  // Past 45 degrees the same results as without a bound (every one there is
  // far above 2^-69): 137.5 degrees' theta and a large angle.
  for (const float theta : {2.3998277f, -1000.0f}) {
    const tarn::FloatSinCos bounded = tarn::with_float_sincos<-69>(
        theta, tarn::NoWork{}, [](tarn::FloatSinCos r) { return r; },
        [](const auto&) {
          return tarn::FloatSinCos{0.0f, 0.0f};
        });
    const tarn::FloatSinCos plain = tarn_test::float_sincos(theta);
    EXPECT_EQ(bits(bounded.sin), bits(plain.sin)) << theta;
    EXPECT_EQ(bits(bounded.cos), bits(plain.cos)) << theta;
  }
  const double far = 1.0 + 0x1p-30;  // far from a float midpoint
  EXPECT_TRUE(tarn::far_from_float_midpoint<-69>(far * 0x1p-69));
  EXPECT_FALSE(tarn::far_from_float_midpoint<-69>(far * 0x1p-70));
  EXPECT_TRUE(tarn::far_from_float_midpoint(far * 0x1p-70));
}

// FNV-1a over the bit patterns of the kernel's double results at 2^17
// angles spread over its range (either sign) and the listed ones. The
// constant was computed on x86-64; every target and flag set must give it,
// because the arithmetic is plain double in a fixed order.
TEST(SinCos, KernelDoubleBitsAreTheSameOnEveryTarget) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  auto mix = [&hash](double v) {
    const std::uint64_t b = tarn::double_bits(v);
    for (int i = 0; i < 8; ++i) {
      hash ^= (b >> (8 * i)) & 0xFFu;
      hash *= 0x100000001B3u;
    }
  };
  auto add = [&mix](std::uint32_t pattern) {
    const tarn::SinCos k = tarn::sincos_kernel(from_bits(pattern));
    mix(k.sin);
    mix(k.cos);
  };
  constexpr std::uint32_t lo = tarn::trig::kKernelLowest, hi = tarn::trig::kKernelHighest;
  constexpr std::uint32_t step = (hi - lo) / 65536;
  for (std::uint32_t i = 0; i <= 65536; ++i) {
    add(lo + i * step);
    add((lo + i * step) | 0x80000000u);
  }
  for (const std::uint32_t p : tarn_test::kSinFallbackAngles) add(p);
  for (const std::uint32_t p : tarn_test::kCosFallbackAngles) add(p);
  for (const std::uint32_t p : tarn_test::kWindowEdgeAngles) add(p);
  EXPECT_EQ(hash, 0x6E28AC2ECE6AA07Du) << std::hex << "hash 0x" << hash;
}

// Through the exported function: rotating the identity about (0, 0, 1)
// leaves c in element 0 and s + 0 in element 1.
TEST(SinCos, RotationCarriesTheCLibraryBits) {
  auto check = [](float angle) {
    tarn_test::Matrix m = tarn_test::identity();
    tarn_matrix_rotate(m.data(), angle, 0.0f, 0.0f, 1.0f);
    const float theta = (angle * -3.14159274f) / 180.0f;
    const tarn::FloatSinCos want = c_library(theta);
    const float want_sin = want.sin + 0.0f;
    const bool ok = (bits(m[0]) == bits(want.cos) || (std::isnan(m[0]) && std::isnan(want.cos))) &&
                    (bits(m[1]) == bits(want_sin) || (std::isnan(m[1]) && std::isnan(want_sin)));
    EXPECT_TRUE(ok) << "angle " << hex(bits(angle)) << " (" << angle << "): element 0 "
                    << hex(bits(m[0])) << " want " << hex(bits(want.cos)) << ", element 1 "
                    << hex(bits(m[1])) << " want " << hex(bits(want_sin));
  };
  for (const std::uint32_t p : tarn_test::kSinFallbackDegrees) check(from_bits(p));
  for (const std::uint32_t p : tarn_test::kCosFallbackDegrees) check(from_bits(p));
  for (int eighths = -8 * 720; eighths <= 8 * 720; ++eighths)
    check(static_cast<float>(eighths) / 8.0f);
  for (const float angle : {-0.0f, 1e-30f, 1e30f, -3e38f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
    check(angle);
  }
}

}  // namespace
