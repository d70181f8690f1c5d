// Every export called from inside each floating-point mode a calling thread
// may set (tests/caller_mode.h: each rounding direction, the target's flush
// controls, combinations): the results are the default-mode bits of the
// plain formulas (reference.h, evaluated in the default mode), the caller's
// control bits come back exactly, and the sticky exception flags a call
// leaves are those its arithmetic raises in the default mode, on top of
// those the caller had. The rotation is taken through the C library's
// cos/sin too: at the listed fallback angles and beyond the kernel's range.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "caller_mode.h"
#include "exports.h"
#include "sincos_fallbacks.h"
#include "test_support.h"

namespace {

using tarn_test::bits;
using tarn_test::from_bits;
using tarn_test::hex;
using tarn_test::Matrix;

// One call of an export: it writes its result words into `out`.
struct Call {
  tarn_test::ExportAddress function;  // the export the call makes
  std::string what;
  std::function<void(std::vector<std::uint32_t>& out)> run;
  std::vector<std::uint32_t> expected;  // from reference.h, default mode
  bool computed;                        // any NaN matches any NaN
};

std::vector<std::uint32_t> words(const Matrix& m) {
  std::vector<std::uint32_t> w(16);
  for (int k = 0; k < 16; ++k) w[k] = bits(m[k]);
  return w;
}

// Rotations at the edges of the bands inside which a flush-to-zero caller's
// mode is left as it is (src/matrix/flush_proof.h): each just inside and one
// binade outside, so that both the unswitched and the switched run are
// checked; and two rotations whose R has elements of 2^-52, which R's test
// must send to the switch. p is 2^-52, q is 2^-52 (1 + 2^-23).
struct RotationCase {
  std::string what;
  Matrix m;
  float angle, x, y, z;
  // Of the arithmetic in the default mode, worked out by hand: each case
  // divides by a rounded length, so inexact; even the exact subnormal
  // 2^-127 raises nothing more (a flush would add underflow).
  int flags = FE_INEXACT;
};

std::vector<RotationCase> rotation_band_cases() {
  const float p = 0x1p-52f, q = 0x1.000002p-52f;
  const Matrix plain = tarn_test::identity();
  // With angle -0x1.6eb168p-46 about (1, 0, 1), theta is below 2^-26, so s is
  // theta, c is 1 and k is 0: R[1] is s * (1/sqrt 2) = 0x1.21a186p-52 = r and
  // R[9] is -r. In the element of row 1, column 0, r * q - r * p, the product
  // r * q = r p + 1.13 * 2^-127 rounds to r p + 2^-127, so the element is the
  // subnormal 2^-127, exact in the default mode and flushed to zero by FTZ:
  // with R and the matrix one binade below the product's band, the tight
  // case. Half the angle halves r, and twice p and q make the same 2^-127
  // with the matrix inside the band: only R's own test switches that call.
  Matrix column_of_p = plain;
  column_of_p[0] = q;
  column_of_p[2] = p;
  Matrix column_of_2p = plain;
  column_of_2p[0] = 2.0f * q;
  column_of_2p[2] = 2.0f * p;
  Matrix at_product_band = plain;
  at_product_band[6] = 0x1p-51f;
  Matrix below_product_band = plain;
  below_product_band[6] = p;
  return {
      {"angle at 2^-100", plain, 0x1p-100f, 1.0f, 2.0f, 3.0f},
      {"angle at 2^-101", plain, 0x1p-101f, 1.0f, 2.0f, 3.0f},
      // theta in [2^-69, 2^-68), then [2^-70, 2^-69): the sine's band.
      {"angle at 2^-63", plain, 0x1p-63f, 1.0f, 2.0f, 3.0f},
      {"angle at 2^-64", plain, 0x1p-64f, 1.0f, 2.0f, 3.0f},
      {"axis component at 2^-16", plain, 30.0f, 0x1p-16f, 1.0f, 1.0f},
      {"axis component at 2^-17", plain, 30.0f, 1.0f, 0x1p-17f, 1.0f},
      {"axis component below 2^16", plain, 30.0f, 1.0f, 1.0f, 0x1.fffffep15f},
      {"axis component at 2^16", plain, 30.0f, 0x1p16f, 1.0f, 1.0f},
      // Its square underflows to zero.
      {"subnormal axis component", plain, 30.0f, 1.0f, 1e-40f, 1.0f, FE_UNDERFLOW | FE_INEXACT},
      {"matrix element at 2^-51", at_product_band, 30.0f, 1.0f, 2.0f, 3.0f},
      {"matrix element at 2^-52", below_product_band, 30.0f, 1.0f, 2.0f, 3.0f},
      {"R with elements of 2^-52 meeting a matrix of 2^-52", column_of_p, -0x1.6eb168p-46f, 1.0f,
       0.0f, 1.0f},
      {"R with elements of 2^-53 meeting a matrix of 2^-51", column_of_2p, -0x1.6eb168p-47f, 1.0f,
       0.0f, 1.0f},
      // theta just below pi/2: c is 0x1.4442d2p-24, s is -1 and k is 1 - 2^-24;
      // the unit axis is (2^-28, 2^-28, 1), and R[2] = k * 2^-28 + s * 2^-28
      // cancels to -2^-52.
      {"R cancelling to -2^-52", column_of_p, -89.99999f, 0x1p-16f, 0x1p-16f, 0x1p12f},
      // theta about 2^-11 rad, under 45 degrees: c is 1 - 2^-23, k is
      // 2^-23, and the unit axis is about (1, 0, 2^-32), so R[2] and R[8],
      // k * (x * z), are about 2^-55: below the product's band, which sends
      // the call to the switch.
      {"R below the product's band under 45 degrees", plain, 0.028f, 0x1.fffffep15f, 0.0f,
       0x1p-16f},
      {"angle the C library settles", plain, from_bits(tarn_test::kSinFallbackDegrees[0]), 1.0f,
       2.0f, 3.0f},
  };
}

// The calls, each with its expected words computed here, in the default
// mode: random operands rich in subnormals and specials, the product whose
// result is subnormal, and rotations whose cos or sin the C library gives.
std::vector<Call> calls_to_make() {
  std::vector<Call> calls;
  tarn_test::FloatSource source(0xF10A7u);
  for (int trial = 0; trial < 48; ++trial) {
    const bool special = trial % 2;
    const Matrix a = special ? source.matrix() : source.finite_matrix();
    const Matrix b = special ? source.matrix() : source.finite_matrix();
    const float s[4] = {source.next(), source.next(), source.next(),
                        special ? source.next() : 30.0f + static_cast<float>(trial)};
    const std::string n = " #" + std::to_string(trial);
    calls.push_back({tarn_test::export_address(&tarn_matrix_multiply), "multiply" + n,
                     [a, b](std::vector<std::uint32_t>& out) {
                       Matrix r;
                       tarn_matrix_multiply(r.data(), a.data(), b.data());
                       out = words(r);
                     },
                     words(tarn_test::reference_product(a, b)), true});
    calls.push_back({tarn_test::export_address(&tarn_matrix_translate), "translate" + n,
                     [a, s](std::vector<std::uint32_t>& out) {
                       Matrix r = a;
                       tarn_matrix_translate(r.data(), s[0], s[1], s[2]);
                       out = words(r);
                     },
                     words(tarn_test::reference_translate(a, s[0], s[1], s[2])), true});
    calls.push_back({tarn_test::export_address(&tarn_matrix_scale), "scale" + n,
                     [a, s](std::vector<std::uint32_t>& out) {
                       Matrix r = a;
                       tarn_matrix_scale(r.data(), s[0], s[1], s[2]);
                       out = words(r);
                     },
                     words(tarn_test::reference_scale(a, s[0], s[1], s[2])), true});
    calls.push_back({tarn_test::export_address(&tarn_matrix_copy), "copy" + n,
                     [a](std::vector<std::uint32_t>& out) {
                       Matrix r;
                       tarn_matrix_copy(r.data(), a.data());
                       out = words(r);
                     },
                     words(a), false});
  }
  // Angles in degrees (bit patterns): the C library's sine or cosine, a huge
  // and a non-finite angle (all C library), a tiny one (no trigonometry).
  std::vector<std::uint32_t> angles(std::begin(tarn_test::kSinFallbackDegrees),
                                    std::end(tarn_test::kSinFallbackDegrees));
  angles.insert(angles.end(), std::begin(tarn_test::kCosFallbackDegrees),
                std::end(tarn_test::kCosFallbackDegrees));
  angles.insert(angles.end(), {0x7149F2CAu /* 1e30 */, 0xFF800000u, 0x7FC00000u,
                               0x2F800000u /* 2^-32 */, 0x41F00000u /* 30 */});
  const Matrix m = source.finite_matrix();
  for (const std::uint32_t angle_bits : angles) {
    const float angle = from_bits(angle_bits);
    calls.push_back({tarn_test::export_address(&tarn_matrix_rotate), "rotate " + hex(angle_bits),
                     [m, angle](std::vector<std::uint32_t>& out) {
                       Matrix r = m;
                       tarn_matrix_rotate(r.data(), angle, 1.0f, 2.0f, 3.0f);
                       out = words(r);
                     },
                     words(tarn_test::reference_rotate(m, angle, 1.0f, 2.0f, 3.0f)), true});
  }
  // The operand bands inside which a flush-to-zero caller's mode is left as
  // it is (src/matrix/flush_proof.h), at their edges: just inside, where
  // nothing is tiny, and one binade below, where a sum or product of
  // in-band-looking operands is the subnormal 2^-127 that flushing loses.
  // p is 2^e, q is 2^e (1 + 2^-23).
  for (const int e : {-51, -52}) {
    const float p = std::ldexp(1.0f, e), q = std::ldexp(1.0f + 0x1p-23f, e);
    const std::string at = " at 2^" + std::to_string(e);
    // p * q - p * p in element 0.
    Matrix lhs = tarn_test::identity(), rhs = tarn_test::identity();
    lhs[0] = q;
    lhs[4] = -p;
    rhs[0] = p;
    rhs[1] = p;
    calls.push_back({tarn_test::export_address(&tarn_matrix_multiply),
                     "multiply, product band" + at,
                     [lhs, rhs](std::vector<std::uint32_t>& out) {
                       Matrix r;
                       tarn_matrix_multiply(r.data(), lhs.data(), rhs.data());
                       out = words(r);
                     },
                     words(tarn_test::reference_product(lhs, rhs)), true});
    // The same sum in element 12, from the translation: q and -p as each
    // pair of tx, ty, tz in turn (the test takes them as one vector), with
    // p in the elements of row 0 they multiply.
    for (const auto& [i, j] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 0}}) {
      Matrix m = tarn_test::identity();
      float t[3] = {0.0f, 0.0f, 0.0f};
      m[4 * i] = p;
      m[4 * j] = p;
      t[i] = q;
      t[j] = -p;
      calls.push_back({tarn_test::export_address(&tarn_matrix_translate),
                       "translate, product band" + at + ", scalars " + std::to_string(i) + " and " +
                           std::to_string(j),
                       [m, t](std::vector<std::uint32_t>& out) {
                         Matrix r = m;
                         tarn_matrix_translate(r.data(), t[0], t[1], t[2]);
                         out = words(r);
                       },
                       words(tarn_test::reference_translate(m, t[0], t[1], t[2])), true});
    }
  }
  for (const RotationCase& c : rotation_band_cases()) {
    calls.push_back({tarn_test::export_address(&tarn_matrix_rotate), "rotate, " + c.what,
                     [c](std::vector<std::uint32_t>& out) {
                       Matrix r = c.m;
                       tarn_matrix_rotate(r.data(), c.angle, c.x, c.y, c.z);
                       out = words(r);
                     },
                     words(tarn_test::reference_rotate(c.m, c.angle, c.x, c.y, c.z)), true});
  }
  calls.push_back({tarn_test::export_address(&tarn_matrix_rotate), "rotate about no axis",
                   [](std::vector<std::uint32_t>& out) {
                     Matrix r = tarn_test::identity();
                     r[1] = 1e-40f;
                     tarn_matrix_rotate(r.data(), 30.0f, 0.0f, -0.0f, 0.0f);
                     out = words(r);
                   },
                   [] {
                     Matrix r = tarn_test::identity();
                     r[1] = 1e-40f;
                     return words(r);
                   }(),
                   true});
  // 2^-63 * 2^-63 is 2^-126, normal; 2^-64 * 2^-63 is 2^-127. In each row,
  // so with each factor (the test takes the three as one vector), with 2^e
  // as the element and then as the factor, of either sign (the test's key
  // shifts the sign out).
  for (const int e : {-63, -64}) {
    for (int row = 0; row < 3; ++row) {
      for (const bool small_factor : {false, true}) {
        for (const float sign : {1.0f, -1.0f}) {
          Matrix m = tarn_test::identity();
          float f[3] = {1.0f, 1.0f, 1.0f};
          m[4 + row] = small_factor ? 0x1p-63f : sign * std::ldexp(1.0f, e);
          f[row] = small_factor ? sign * std::ldexp(1.0f, e) : 0x1p-63f;
          calls.push_back({tarn_test::export_address(&tarn_matrix_scale),
                           "scale, scale band at " + std::string(sign < 0 ? "-" : "") + "2^" +
                               std::to_string(e) + " in row " + std::to_string(row) +
                               (small_factor ? ", factor" : ", element"),
                           [m, f](std::vector<std::uint32_t>& out) {
                             Matrix r = m;
                             tarn_matrix_scale(r.data(), f[0], f[1], f[2]);
                             out = words(r);
                           },
                           words(tarn_test::reference_scale(m, f[0], f[1], f[2])), true});
        }
      }
    }
  }
  // Inside the band everywhere, so a caller that only flushes keeps its
  // mode: every element of rows 0-2 its own value, with -0, an infinity and
  // a quiet NaN with a payload among them, and row 3 holding a signalling
  // NaN, 2^-60, -0 and a negative NaN, which no multiply may reach. Each product
  // has one NaN operand at most, so its payload is fixed (the element's,
  // quieted) and every word is compared exactly.
  const Matrix in_band = [] {
    Matrix m;
    const std::uint32_t words_in_band[16] = {
        0x3FC00000u, 0xC0100000u, 0x2FA4E8A5u, 0x7F800001u,  // 1.5, -2.25, 3e-10, sNaN
        0x80000000u, 0x7F800000u, 0x40E00000u, 0x21800000u,  // -0, +inf, 7, 2^-60
        0x20000000u, 0xC0B00000u, 0x7FC12345u, 0x80000000u,  // 2^-63, -5.5, qNaN, -0
        0x42C80000u, 0x60AD78EBu, 0xBE000000u, 0xFFC00001u,  // 100, 1e20, -0.125, -qNaN
    };
    for (int k = 0; k < 16; ++k) m[k] = from_bits(words_in_band[k]);
    return m;
  }();
  calls.push_back({tarn_test::export_address(&tarn_matrix_scale),
                   "scale, every element in the band",
                   [in_band](std::vector<std::uint32_t>& out) {
                     Matrix r = in_band;
                     tarn_matrix_scale(r.data(), 3.0f, -0.5f, 0x1p-62f);
                     out = words(r);
                   },
                   words(tarn_test::reference_scale(in_band, 3.0f, -0.5f, 0x1p-62f)), false});
  // Row 3, which the scale never multiplies, is in the test's vectors: a
  // subnormal there sends the call to the switch, which leaves it as it was.
  Matrix subnormal_row_3 = tarn_test::identity();
  subnormal_row_3[7] = 1e-40f;
  calls.push_back({tarn_test::export_address(&tarn_matrix_scale), "scale, subnormal in row 3",
                   [subnormal_row_3](std::vector<std::uint32_t>& out) {
                     Matrix r = subnormal_row_3;
                     tarn_matrix_scale(r.data(), 2.0f, 0.5f, -3.0f);
                     out = words(r);
                   },
                   words(tarn_test::reference_scale(subnormal_row_3, 2.0f, 0.5f, -3.0f)), true});
  // 1e-20 * 1e-20 = 1e-40, a subnormal that flush-to-zero would lose.
  Matrix tiny = tarn_test::identity();
  tiny[0] = 1e-20f;
  calls.push_back({tarn_test::export_address(&tarn_matrix_multiply), "multiply to a subnormal",
                   [tiny](std::vector<std::uint32_t>& out) {
                     Matrix r;
                     tarn_matrix_multiply(r.data(), tiny.data(), tiny.data());
                     out = words(r);
                   },
                   words(tarn_test::reference_product(tiny, tiny)), true});
  calls.push_back({tarn_test::export_address(&tarn_matrix_identity), "identity",
                   [](std::vector<std::uint32_t>& out) {
                     Matrix r;
                     tarn_matrix_identity(r.data());
                     out = words(r);
                   },
                   words(tarn_test::identity()), false});
  std::vector<float> floats(256);
  std::vector<std::uint32_t> halves(floats.size());
  for (std::size_t k = 0; k < floats.size(); ++k) {
    floats[k] = source.next();
    halves[k] = tarn_test::reference_half(bits(floats[k]));
  }
  calls.push_back({tarn_test::export_address(&tarn_float_to_half), "float_to_half",
                   [floats](std::vector<std::uint32_t>& out) {
                     std::vector<std::uint16_t> h(floats.size());
                     tarn_float_to_half(h.data(), floats.data(), floats.size());
                     out.assign(h.begin(), h.end());
                   },
                   halves, false});
  return calls;
}

bool same_words(const Call& call, const std::vector<std::uint32_t>& got, std::string& why) {
  for (std::size_t k = 0; k < got.size(); ++k) {
    const std::uint32_t want = call.expected[k];
    if (call.computed && tarn_test::is_nan_bits(got[k]) && tarn_test::is_nan_bits(want)) continue;
    if (got[k] != want) {
      why = call.what + ": word " + std::to_string(k) + ": got " + hex(got[k]) + ", want " +
            hex(want);
      return false;
    }
  }
  return true;
}

const tarn_caller_mode* modes_begin() { return tarn_caller_modes; }
const tarn_caller_mode* modes_end() { return tarn_caller_modes + TARN_CALLER_MODE_COUNT; }

TEST(FloatMode, EveryExportGivesDefaultBitsAndHandsTheControlBitsBack) {
  const std::vector<Call> calls = calls_to_make();
  std::vector<tarn_test::ExportAddress> called;
  for (const Call& call : calls) called.push_back(call.function);
  ASSERT_EQ(tarn_test::exports_without_a_case(called), "") << "exports with no case here";
  std::vector<std::vector<std::uint32_t>> got(calls.size());
  for (const tarn_caller_mode* mode = modes_begin(); mode != modes_end(); ++mode) {
    SCOPED_TRACE(mode->name);
    ASSERT_TRUE(tarn_enter_caller_mode(mode));
    const tarn_caller_state as_set = tarn_caller_state_now();
    // Only the calls run inside the mode: every check comes after it is left.
    std::size_t changed_at = calls.size();
    tarn_caller_state after{};
    for (std::size_t i = 0; i < calls.size(); ++i) {
      calls[i].run(got[i]);
      after = tarn_caller_state_now();
      if (!tarn_same_caller_state(after, as_set)) {
        changed_at = i;
        break;
      }
    }
    tarn_leave_caller_mode(mode);
    ASSERT_EQ(changed_at, calls.size())
        << calls[changed_at].what << " changed the control bits from " << hex(as_set.control)
        << " (x87 " << hex(as_set.x87) << ") to " << hex(after.control) << " (x87 "
        << hex(after.x87) << ")";
    for (std::size_t i = 0; i < calls.size(); ++i) {
      std::string why;
      EXPECT_TRUE(same_words(calls[i], got[i], why)) << why;
    }
  }
}

// What a call does to the sticky flags: in any mode, the flags it raises are
// those of its default-mode arithmetic (the mode is switched, the
// arithmetic is the same; recognising the mode raises nothing), and flags
// raised before the call stay raised.
TEST(FloatMode, StickyFlagsAreThoseOfTheDefaultModeArithmetic) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Matrix tiny = tarn_test::identity();
  tiny[0] = 1e-20f;
  Matrix zero_entry = tarn_test::identity();
  zero_entry[5] = 0.0f;
  const Matrix plain = tarn_test::identity();
  struct FlagCase {
    std::string what;
    std::function<void()> call;
    int flags;  // of the arithmetic in the default mode, worked out by hand
  };
  const FlagCase cases[] = {
      // 1e-40 is subnormal and inexact: underflow and inexact.
      {"multiply to a subnormal",
       [&] {
         Matrix r;
         tarn_matrix_multiply(r.data(), tiny.data(), tiny.data());
       },
       FE_UNDERFLOW | FE_INEXACT},
      // 0 * inf in row 1: invalid, nothing else rounds.
      {"scale 0 by infinity",
       [&] {
         Matrix r = zero_entry;
         tarn_matrix_scale(r.data(), 1.0f, kInf, 1.0f);
       },
       FE_INVALID},
      // Exact products of the identity by powers of two: nothing.
      {"translate the identity by 2, 4, 8",
       [&] {
         Matrix r = plain;
         tarn_matrix_translate(r.data(), 2.0f, 4.0f, 8.0f);
       },
       0},
      {"copy",
       [&] {
         Matrix r;
         tarn_matrix_copy(r.data(), tiny.data());
       },
       0},
  };
  std::vector<FlagCase> all(std::begin(cases), std::end(cases));
  for (const RotationCase& r : rotation_band_cases()) {
    all.push_back({"rotate, " + r.what,
                   [r] {
                     Matrix m = r.m;
                     tarn_matrix_rotate(m.data(), r.angle, r.x, r.y, r.z);
                   },
                   r.flags});
  }
  const int watched = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;
  for (const FlagCase& c : all) {
    SCOPED_TRACE(c.what);
    std::feclearexcept(FE_ALL_EXCEPT);
    c.call();
    const int in_default = std::fetestexcept(watched);
    EXPECT_EQ(in_default, c.flags);
    for (const tarn_caller_mode* mode = modes_begin(); mode != modes_end(); ++mode) {
      SCOPED_TRACE(mode->name);
      ASSERT_TRUE(tarn_enter_caller_mode(mode));
      std::feclearexcept(FE_ALL_EXCEPT);
      c.call();
      const int raised = std::fetestexcept(watched);
      // The caller's own flag survives the call.
      std::feclearexcept(FE_ALL_EXCEPT);
      std::feraiseexcept(FE_DIVBYZERO);
      c.call();
      const int kept = std::fetestexcept(FE_DIVBYZERO);
      tarn_leave_caller_mode(mode);
      EXPECT_EQ(raised, in_default);
      EXPECT_EQ(kept, FE_DIVBYZERO);
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
