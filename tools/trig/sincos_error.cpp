// The error of the library's double sin/cos kernel (src/matrix/sincos_kernel.h)
// over every float angle it takes, in double ulps, against a reference of
// 64-bit precision that shares nothing with the kernel or any C library:
// x87 long double, pi/2 in four 40-bit parts (so k * part is exact), and
// the Taylor series to the 27th power (truncation below 2^-100 on
// |r| <= pi/4). It also prints the smallest reduced argument met and the
// worst angles, and checks the rounding argument on the reference itself.
//
// The error of a result y against the reference t is |y - t| / ulp, with
// ulp the double spacing at the smaller in magnitude of y and t: the
// conservative reading for the rounding argument in sincos_kernel.h.
//
// Build and run on x86 (long double must be the x87 64-bit format):
//   g++ -O2 -ffp-contract=off -std=c++17 -pthread -Isrc \
//       tools/trig/sincos_error.cpp -o build/sincos_error && build/sincos_error [threads]
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "matrix/sincos_kernel.h"

#if LDBL_MANT_DIG != 64
#  error "the reference needs the x87 long double (64-bit significand): build on x86"
#endif

namespace {

using ld = long double;

// pi/2 in four parts of 40 significant bits, each rounded from what is left
// (mpmath at 400 bits); the rest is -3.0e-50.
const ld kQ[4] = {0x1.921fb54442p+0L, 0x1.a308d3131ap-41L, -0x1.d747f23e32p-83L,
                  -0x1.dadfb63eeep-124L};

struct Reference {
  ld sin, cos, r;
};

Reference reference(float theta) {
  const ld x = theta;
  const ld k = std::nearbyint(x * (2.0L / 3.14159265358979323846264338327950288L));
  // x - k*Q0 is exact (a multiple of 2^-39 below 1); the later steps lose
  // at most a 2^-64 part of r or cancel exactly.
  const ld r = (((x - k * kQ[0]) - k * kQ[1]) - k * kQ[2]) - k * kQ[3];
  const ld u = r * r;
  static const struct Taylor {
    ld sin[14], cos[14];  // (-1)^n / (2n+1)! and (-1)^n / (2n)!
    Taylor() {
      ld f = 1.0L;
      for (int n = 0; n < 14; ++n) {
        if (n > 0) f *= 2 * n;
        cos[n] = ((n % 2) ? -1.0L : 1.0L) / f;
        f *= 2 * n + 1;
        sin[n] = ((n % 2) ? -1.0L : 1.0L) / f;
      }
    }
  } taylor;
  ld s = 0.0L, c = 0.0L;
  for (int n = 13; n >= 0; --n) {  // Horner from the 27th and 26th powers down
    s = s * u + taylor.sin[n];
    c = c * u + taylor.cos[n];
  }
  s *= r;
  const long q = static_cast<long>(k) & 3;
  const ld sr[4] = {s, c, -s, -c};
  const ld cr[4] = {c, -s, -c, s};
  return {sr[q], cr[q], r};
}

ld ulp_at(ld v) {
  int e;
  std::frexp(v, &e);  // |v| in [2^(e-1), 2^e)
  return std::ldexp(1.0L, e - 1 - 52);
}

ld error_ulps(double y, ld t) {
  return std::fabs(static_cast<ld>(y) - t) /
         ulp_at(std::min(std::fabs(static_cast<ld>(y)), std::fabs(t)));
}

struct Worst {
  ld error = 0.0L;
  float theta = 0.0f;
};

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 4;
  if (argc > 1) {
    threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    if (threads == 0 || threads > 256) {
      std::fprintf(stderr, "sincos_error: thread count must be 1..256, not '%s'\n", argv[1]);
      return 2;
    }
  }
  constexpr std::uint32_t first = tarn::trig::kKernelLowest, last = tarn::trig::kKernelHighest;
  constexpr std::uint32_t block = 1u << 20;
  std::atomic<std::uint32_t> next{first};
  std::mutex mutex;
  Worst worst_sin, worst_cos;
  ld smallest_r = 1.0L;
  float smallest_r_theta = 0.0f;
  std::uint64_t above_two[2] = {0, 0};       // results more than 2 ulps off
  std::uint64_t settled_misses[2] = {0, 0};  // far from a midpoint, yet the reference rounds apart

  auto worker = [&] {
    Worst ws, wc;
    ld rmin = 1.0L;
    float rmin_theta = 0.0f;
    std::uint64_t above[2] = {0, 0};
    std::uint64_t misses[2] = {0, 0};
    for (;;) {
      const std::uint32_t begin = next.fetch_add(block);
      if (begin > last || begin < first) break;
      const std::uint32_t end =
          std::min<std::uint64_t>(std::uint64_t{begin} + block, std::uint64_t{last} + 1);
      for (std::uint32_t b = begin; b < end; ++b) {
        const float t = tarn::bits_float(b);
        const Reference ref = reference(t);
        if (std::fabs(ref.r) < rmin && ref.r != 0.0L) {
          rmin = std::fabs(ref.r);
          rmin_theta = t;
        }
        for (const float theta : {t, -t}) {
          const tarn::SinCos k = tarn::sincos_kernel(theta);
          const ld ts = theta < 0 ? -ref.sin : ref.sin;
          const ld es = error_ulps(k.sin, ts), ec = error_ulps(k.cos, ref.cos);
          if (es > ws.error) ws = {es, theta};
          if (ec > wc.error) wc = {ec, theta};
          above[0] += es > 2.0L;
          above[1] += ec > 2.0L;
          // The rounding argument itself, on the true value: wherever the
          // kernel's result passes, the reference must round to its float.
          if (tarn::far_from_float_midpoint(k.sin) &&
              static_cast<float>(k.sin) != static_cast<float>(ts))
            ++misses[0];
          if (tarn::far_from_float_midpoint(k.cos) &&
              static_cast<float>(k.cos) != static_cast<float>(ref.cos))
            ++misses[1];
        }
      }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (ws.error > worst_sin.error) worst_sin = ws;
    if (wc.error > worst_cos.error) worst_cos = wc;
    if (rmin < smallest_r) {
      smallest_r = rmin;
      smallest_r_theta = rmin_theta;
    }
    above_two[0] += above[0];
    above_two[1] += above[1];
    settled_misses[0] += misses[0];
    settled_misses[1] += misses[1];
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
  for (auto& th : pool) th.join();

  std::printf("every float theta with 0x%08" PRIX32 " <= |theta| bits <= 0x%08" PRIX32
              ", both signs\n",
              first, last);
  std::printf("sin: max error %.4Lf ulp at theta = %a\n", worst_sin.error,
              static_cast<double>(worst_sin.theta));
  std::printf("cos: max error %.4Lf ulp at theta = %a\n", worst_cos.error,
              static_cast<double>(worst_cos.theta));
  std::printf("smallest |r| = %La at theta = %a\n", smallest_r,
              static_cast<double>(smallest_r_theta));
  std::printf("settled results whose reference rounds to another float: sin %" PRIu64
              ", cos %" PRIu64 "\n",
              settled_misses[0], settled_misses[1]);
  std::printf("results more than 2 ulps off: sin %" PRIu64 ", cos %" PRIu64 "\n", above_two[0],
              above_two[1]);
  const bool ok = worst_sin.error <= tarn::trig::kKernelErrorBound &&
                  worst_cos.error <= tarn::trig::kKernelErrorBound && settled_misses[0] == 0 &&
                  settled_misses[1] == 0;
  if (!ok) std::fprintf(stderr, "sincos_error: the kernel exceeds kKernelErrorBound\n");
  return ok ? 0 : 1;
}
