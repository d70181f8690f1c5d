// Cosine and sine of a float angle, with the bits of (float)cos((double)theta)
// and (float)sin((double)theta) from any C library whose double cos and sin
// are within kPlatformErrorBound double ulps of the true values.
//
// The library evaluates both in double itself: a reduction by pi/2 and two
// polynomials on [-pi/4, pi/4], at most kKernelErrorBound double ulps from
// the true value over every float angle it takes (measured, all of them, by
// tools/trig/sincos_error.cpp against an independent reference of 64-bit
// precision). A double that lies more than kMidpointMargin ulps from every
// float rounding boundary (a midpoint between two adjacent floats) then
// rounds to the same float as every value within kMidpointMargin ulps of it,
// among them the true value and the C library's result when
// kKernelErrorBound + kPlatformErrorBound <= kMidpointMargin. A result
// closer to a boundary than that cannot be settled here: that angle's cosine
// and sine are then both taken from the C library (the one the kernel did
// settle comes out the same float), as are angles outside the kernel's range.
//
// Plain double arithmetic, each operation rounded once in the written order
// (the build forbids contraction, and 32-bit x86 uses SSE2): the kernel's
// double results are the same bits on every target. No state, and no
// table but the two coefficient sets the reduced path picks from. Round to
// nearest is assumed, which the exports set around it (common/float_mode.h),
// and the C library is called in the default x87 mode too.
#ifndef TARN_MATRIX_SINCOS_KERNEL_H
#define TARN_MATRIX_SINCOS_KERNEL_H

#include <cmath>
#include <cstdint>

#include "../common/bits.h"
#include "../common/compiler_hints.h"
#include "../common/float_mode.h"
#include "../common/scalar_float.h"

namespace tarn {

struct SinCos {
  double sin;
  double cos;
};

struct FloatSinCos {
  float sin;
  float cos;
};

namespace trig {

// Constants from tools/trig/fit_sincos.py. pi/2 = P1 + P2 + P3 + 1.0e-37:
// P1 has 31 significant bits and P2 32, so k * P1 and k * P2 are exact for
// |k| < 2^21, and theta - k * P1 is exact (a multiple of 2^-30 below 1).
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer
// (to nearest, ties to even) and leaves it in the low bits of the sum.
constexpr double kRoundShift = 0x1.8p52;

// sin r = r + r^3 * S(r^2), cos r = 1 - r^2/2 + r^4 * C(r^2), |r| <= pi/4:
// least-squares fits of the relative error, below 2^-57 of the result.
constexpr double kSin[6] = {-0x1.5555555555548p-3, 0x1.111111110f75ep-7,   -0x1.a01a019bf261ep-13,
                            0x1.71de355f53a42p-19, -0x1.ae5e54bf6ff96p-26, 0x1.5d8e4faa2b54cp-33};
constexpr double kCos[6] = {0x1.555555555554ap-5,   -0x1.6c16c16c14e4bp-10, 0x1.a01a019c68c81p-16,
                            -0x1.27e4f7d928562p-22, 0x1.1ee9ccea60a24p-29,  -0x1.8f9f7f1bf45c1p-37};

// The reduced kernel's polynomials, both in one shape (see sincos_kernel):
// f(r) = lead + (lead * u) * P(u), with lead r and P = S for sin r, and
// lead 1 and P(u) = -1/2 + u * C(u) for cos r, C here of degree 4 (a fit
// error of 1.0e-16 relative, within the kernel's bound).
constexpr double kReducedCos[5] = {0x1.5555555552c07p-5, -0x1.6c16c166faff7p-10,
                                   0x1.a019fa3ce8012p-16, -0x1.27dffdd6222f0p-22,
                                   0x1.1bbaab01f8a0bp-29};
constexpr double kReducedPolynomials[2][6] = {
    {kSin[0], kSin[1], kSin[2], kSin[3], kSin[4], kSin[5]},
    {-0.5, kReducedCos[0], kReducedCos[1], kReducedCos[2], kReducedCos[3], kReducedCos[4]},
};

// The float angles the kernel takes: 2^-26 <= |theta| <= 2^20, as bit
// patterns of the magnitude. Above, k would outgrow the exact products;
// below, the results are settled without it (see with_float_sincos).
constexpr std::uint32_t kKernelLowest = 0x32800000u;   // 2^-26
constexpr std::uint32_t kKernelHighest = 0x49800000u;  // 2^20
// The largest float below pi/4, as a magnitude pattern. Up to it, x * 2/pi
// rounds to at most 0.49999998, so k is 0 and the reduction would give r = x
// exactly, and quadrant 0: the polynomials of x are the results as they are.
constexpr std::uint32_t kUnreducedHighest = 0x3F490FDAu;

// Double ulps: how far from a float rounding boundary a result must lie, the
// kernel's measured bound, and what that leaves for the C library.
constexpr std::uint64_t kMidpointMargin = 64;
constexpr double kKernelErrorBound = 2.5;
constexpr double kPlatformErrorBound = 61.5;
static_assert(kKernelErrorBound + kPlatformErrorBound <= static_cast<double>(kMidpointMargin),
              "a settled result must round like every value within both error bounds of it");

}  // namespace trig

inline bool in_sincos_kernel_range(float theta) {
  const std::uint32_t magnitude = float_bits(theta) & 0x7FFFFFFFu;
  return magnitude - trig::kKernelLowest <= trig::kKernelHighest - trig::kKernelLowest;
}

// The usual angle: 2^-26 <= |theta| <= pi/4 (below 45 degrees), where the
// kernel needs no reduction (see kUnreducedHighest) and the polynomials of
// theta are the results as they are. In that range sin is at least 2^-27
// and cos above 0.7, both float-normal.
inline TARN_ALWAYS_INLINE bool in_unreduced_kernel_range(float theta) {
  using namespace trig;
  const std::uint32_t magnitude = float_bits(theta) & 0x7FFFFFFFu;
  return magnitude - kKernelLowest <= kUnreducedHighest - kKernelLowest;
}

// sin r and cos r for |r| <= pi/4, in double.
inline SinCos sincos_polynomials(double r) {
  using namespace trig;
  // Both polynomials in Estrin's order on the shared powers of u: three
  // independent chains instead of one of five steps.
  const double u = r * r;
  const double u2 = u * u;
  const double u4 = u2 * u2;
  const double s_poly =
      ((kSin[0] + u * kSin[1]) + u2 * (kSin[2] + u * kSin[3])) + u4 * (kSin[4] + u * kSin[5]);
  const double c_poly =
      ((kCos[0] + u * kCos[1]) + u2 * (kCos[2] + u * kCos[3])) + u4 * (kCos[4] + u * kCos[5]);
  // The small terms first, the leading 1 and r last, so that the final
  // rounding is the largest one.
  return {r + (r * u) * s_poly, 1.0 - (0.5 * u - u2 * c_poly)};
}

// The kernel is forced inline, as GCC inlines it unasked: Clang otherwise
// keeps it a function of its own. On 32-bit ARM the soft-float calling
// convention then returns its two doubles through a stack buffer, so that
// the call, its saved registers and that store and reload lie on the way
// from the angle to the matrix; on AArch64 the call would give the
// rotation's usual case a frame, which it otherwise does without
// (src/matrix/transform.cpp); on x86-64 the unit axis went through memory
// around the call, and the rotation took 5 to 10 percent longer (timed on
// an AMD EPYC, Zen 5).

// The work beside the kernel where a caller has none.
struct NoWork {
  void operator()() const {}
};

// sin and cos of a float theta with in_sincos_kernel_range(theta), in
// double, with beside() run once on the way: a caller's work that the
// results do not need, scheduled among the kernel's steps (see
// with_float_sincos).
template <typename Beside = NoWork>
inline TARN_ALWAYS_INLINE SinCos sincos_kernel(float theta, const Beside& beside = NoWork{}) {
  using namespace trig;
  const double x = theta;
  // Below pi/4 the reduction changes nothing, and the polynomials of x are
  // the results as they are. Skipping it, and the quadrant's picks, takes
  // their steps and constants off the way from the angle to the results; the
  // angles of a typical rotation (below 45 degrees) lie there.
  if (in_unreduced_kernel_range(theta)) {
    beside();
    return sincos_polynomials(x);
  }
  // The caller's work in the same run of code, scheduled among the steps
  // below that wait on each other.
  beside();
  // k = nearest integer to x * 2/pi (ties to even); its low two bits pick
  // the quadrant.
#if TARN_ARM_WIDTH == 64
  // One rounding instruction (frintn) where the target has it, one step
  // fewer on the way to r than the shift; the same k.
  const double k = __builtin_roundeven(x * kTwoOverPi);
  const std::uint64_t quadrant = static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) & 3u;
#else
  const double shifted = x * kTwoOverPi + kRoundShift;
  const double k = shifted - kRoundShift;
  const std::uint64_t quadrant = double_bits(shifted) & 3u;
#endif
  // r = x - k * pi/2 in three steps; the first is exact, the second loses at
  // most half an ulp of r (exact, by Sterbenz, when it cancels), the third
  // adds a part below 2^-48.
  const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;

  // Quadrant q: sin x = (sin r, cos r, -sin r, -cos r)[q] and
  // cos x = (cos r, -sin r, -cos r, sin r)[q]. Each result is one polynomial
  // of the same shape, lead + (lead * u) * P(u) with lead = +-r or +-1 and
  // the coefficients of the one needed (kReducedPolynomials), both picked by
  // k alone: the quadrant adds no step after the polynomials, and no branch
  // on the angle. The leads are bit patterns, r's or 1's with the sign
  // flipped or not; negating the lead negates every step exactly.
  const std::uint64_t one = double_bits(1.0);
  const std::uint64_t odd = quadrant & 1u;
  const std::uint64_t even = odd - 1u;  // all ones for q = 0, 2
  const std::uint64_t sin_sign = (quadrant & 2u) << 62;
  const std::uint64_t cos_sign = ((quadrant + 1u) & 2u) << 62;
  const std::uint64_t r_bits = double_bits(r);
  const double sin_lead = bits_double(((r_bits & even) | (one & ~even)) ^ sin_sign);
  const double cos_lead = bits_double(((r_bits & ~even) | (one & even)) ^ cos_sign);
  const double* const sin_poly = kReducedPolynomials[odd];
  const double* const cos_poly = kReducedPolynomials[odd ^ 1u];
  const double u = r * r;
  const double u2 = u * u;
  const double u4 = u2 * u2;
  const auto evaluate = [&](double lead, const double* p) TARN_ALWAYS_INLINE {
    const double poly = ((p[0] + u * p[1]) + u2 * (p[2] + u * p[3])) + u4 * (p[4] + u * p[5]);
    return lead + (lead * u) * poly;
  };
  return {evaluate(sin_lead, sin_poly), evaluate(cos_lead, cos_poly)};
}

// Whether a float-normal double rounds to the float that every value
// within kMidpointMargin of its ulps rounds to. The low 29 bits of the
// significand are what lies below the float's last place; the rounding
// boundary is where they equal 2^28. Counted from the start of the window
// around it (modulo 2^29, so that values below the window wrap past it),
// they must lie beyond the window's width.
inline bool normal_far_from_float_midpoint(double value) {
  const std::uint64_t from_window =
      (double_bits(value) - ((std::uint64_t{1} << 28) - trig::kMidpointMargin)) &
      ((std::uint64_t{1} << 29) - 1);
  return from_window > 2 * trig::kMidpointMargin;
}

// The same for any double: only magnitudes of 2^kLowestPower and up pass,
// by default the float-normal ones (2^-126), where the window test holds (a
// zero or a float-subnormal result does not). Rounding to nearest never
// takes a value below a power of two it is at least, so a passing value's
// float is at least 2^kLowestPower too. The bound costs nothing: the test
// compares the exponent with one constant or another.
template <int kLowestPower = -126>
inline bool far_from_float_midpoint(double value) {
  static_assert(kLowestPower >= -126, "a float-subnormal result is not settled here");
  const std::uint64_t exponent = (double_bits(value) >> 52) & 0x7FFu;
  return normal_far_from_float_midpoint(value) && exponent >= 1023 + kLowestPower;
}

// A double result of the C library, as a double. On 32-bit x86 it comes
// back in st(0), which may hold more precision than a double; C rounds it
// to double on return, and the conversion to float comes after. Clang may
// narrow such a result to float with one store straight from st(0), a
// single rounding where C has two; GCC stores it as a double first. The
// empty asm wants the value in an SSE register, so every compiler must
// store it from st(0) as a double to get it there.
inline double c_library_result(double value) {
#if defined(__i386__) && defined(__SSE2__) && defined(__GNUC__)
  __asm__("" : "+x"(value));
#endif
  return value;
}

// (float)sin((double)theta) and (float)cos((double)theta), each as the C
// library would round it (see the top of this file), in one sequence of
// steps: the kernel, with beside() run on the way; one test of whether it
// settles both results; where it does not, the caller's fallback. The value
// of settled(FloatSinCos) where the library settles both, of
// unsettled(pending) where only the C library can (a result of the kernel
// too close to a rounding boundary, an angle beyond 2^20, an infinity or a
// NaN). beside() has run before either, except for an angle outside the
// kernel's range: unsettled gets it there as pending, to run if it needs it,
// and elsewhere a pending that does nothing. Were beside() on every path out
// of the range test, GCC would hoist its code above it, and then above the
// test for the usual angle too, into the usual angle's path.
//
// The usual angle takes the polynomials of theta alone, with beside() and
// them in one straight run of code up to the test: the compiler can
// interleave the caller's work (the rotation's axis divisions) with them,
// as an in-order core needs, instead of one waiting for the other across a
// branch. Each path calls settled on its own, so that a caller whose
// settled writes the rotation out has it scheduled on each. unsettled takes
// none of the kernel's values: kept for it, they held registers on the
// usual path that GCC's 32-bit ARM schedule needs.
//
// A caller may ask for a bound, kLowestPower above -126: then every result
// settled is ±0 or at least 2^kLowestPower in magnitude, and an angle whose
// results are not is left unsettled, as one near a rounding boundary is.
// Past 45 degrees the settlement test takes the bound in place of its own,
// float-normal one, at no cost; below 45 degrees the results are at least
// 2^-27, within any such bound; below 2^-26 they are theta and 1, and theta
// is tested. Without a bound a tiny theta is settled whatever it is.
template <int kLowestPower = -126, typename Beside, typename Settled, typename Unsettled>
inline TARN_ALWAYS_INLINE auto with_float_sincos(float theta, const Beside& beside,
                                                 const Settled& settled,
                                                 const Unsettled& unsettled) {
  if (in_unreduced_kernel_range(theta)) {
    beside();
    SinCos near = sincos_polynomials(theta);
#if defined(__clang__)
    // Clang otherwise evaluates the cosine only once the sine has passed its
    // test (GCC evaluates both first, and its schedule is worse with the hint
    // on 32-bit ARM).
    computed_here(near.sin, near.cos);
#endif
    // Both float-normal here, so the window test alone; one test for both,
    // almost always true.
    if (__builtin_expect(static_cast<int>(normal_far_from_float_midpoint(near.sin)) &
                             static_cast<int>(normal_far_from_float_midpoint(near.cos)),
                         1)) {
      return settled(FloatSinCos{static_cast<float>(near.sin), static_cast<float>(near.cos)});
    }
    return unsettled(NoWork{});
  }
  if (in_sincos_kernel_range(theta)) {
    SinCos near = sincos_kernel(theta, beside);
    // Both made before either is tested: otherwise GCC evaluates the cosine
    // only once the sine has passed (Clang, varying), which doubles the
    // length of the way from the angle to the results.
    computed_here(near.sin, near.cos);
    if (__builtin_expect(static_cast<int>(far_from_float_midpoint<kLowestPower>(near.sin)) &
                             static_cast<int>(far_from_float_midpoint<kLowestPower>(near.cos)),
                         1)) {
      return settled(FloatSinCos{static_cast<float>(near.sin), static_cast<float>(near.cos)});
    }
    return unsettled(NoWork{});
  }
  // |theta| < 2^-26, zeros included: sin x = x (1 - x^2/6 + ...) is within
  // 2^-54.5 of x relative and cos x within 2^-53 of 1, so both lie a
  // fraction of a double ulp from a float (theta and 1), about 2^28 ulps
  // from any rounding boundary: every accurate C library gives these.
  const std::uint32_t magnitude = float_bits(theta) & 0x7FFFFFFFu;
  if (magnitude < trig::kKernelLowest) {
    if constexpr (kLowestPower > -126) {
      static_assert(kLowestPower <= -27, "below 45 degrees the sine may be as small as 2^-27");
      const std::uint32_t lowest = static_cast<std::uint32_t>(127 + kLowestPower) << 23;
      if (magnitude != 0 && magnitude < lowest) return unsettled(beside);
    }
    beside();
    return settled(FloatSinCos{theta, 1.0f});
  }
  return unsettled(beside);
}

// The fallback's cosine and sine: both the C library's, called in its
// default x87 mode. Where the kernel settled one of the two, the C library
// gives the same float (see the top of this file); asking it for both keeps
// the kernel's values out of the fallback (see with_float_sincos).
inline TARN_ALWAYS_INLINE FloatSinCos c_library_sincos(float theta) {
  DefaultX87Mode c_library_mode;
  double sin = c_library_result(std::sin(static_cast<double>(theta)));
  // The cosine's argument hidden from the compiler as the sine's: one that
  // sees sin and cos of one value merges the two calls into one of sincos, a
  // different function of the C library, whose bits need not be those of sin
  // and cos. The interface test fails on an import of sincos on every target.
  double cos = c_library_result(std::cos(static_cast<double>(opaque(theta))));
  c_library_mode.restore(sin, cos);
  return {static_cast<float>(sin), static_cast<float>(cos)};
}

}  // namespace tarn

#endif  // TARN_MATRIX_SINCOS_KERNEL_H
