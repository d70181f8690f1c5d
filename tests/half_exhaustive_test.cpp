// Every one of the 2^32 float patterns through tarn_float_to_half, checked
// against the packing rule stated on values rather than bits:
// - a NaN keeps its sign and its top ten fraction bits (1 if those are zero);
// - an infinity, or a magnitude of 65536 or more, becomes an infinity;
// - a magnitude below 2^-14 becomes a zero;
// - anything else becomes the largest normal half not above the magnitude;
// always with the input's sign.
//
// Where the library packs with the hardware conversion (blocks whose values
// all lie in the normal half range) and the integer form otherwise, every
// pattern is packed twice: once in order, where every block in range takes
// the conversion, and once with a NaN after every seven patterns, so that
// no block is in range and the integer form packs every pattern too.
//
// Under an emulator the full walk is too slow. TARN_EXHAUSTIVE_STRIDE=n
// (set by the build for cross builds) checks every n-th pattern instead,
// plus every pattern in a band around each boundary of the rule, of either
// sign. The test prints what it covered.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/isa.h"
#include "pattern_walk.h"
#include "tarn_math.h"
#include "test_support.h"

namespace {

constexpr std::uint32_t kBandHalfWidth = 0x8000u;

// Boundaries of the rule as positive patterns; each band is mirrored to the
// negative side.
constexpr std::uint32_t kBoundaries[] = {
    0x00000000u,  // zero
    0x00800000u,  // smallest normal float
    0x33800000u,  // 2^-24, smallest half subnormal (flushed here)
    0x38000000u,  // 2^-15
    0x38800000u,  // 2^-14, smallest normal half
    0x3F800000u,  // 1.0
    0x477FE000u,  // 65504, largest finite half
    0x477FF000u,  // 65520, where rounding to nearest would overflow
    0x47800000u,  // 65536, first infinity
    0x7F800000u,  // infinity, NaNs with low payloads above it
    0x7FC00000u,  // quiet NaN
};

// value[h] for the positive normal halves h = 0x0400..0x7BFF, and 65536 at
// 0x7C00 as the bound above the largest.
std::vector<double> half_values() {
  std::vector<double> value(0x7C01, 0.0);
  for (int h = 0x0400; h <= 0x7C00; ++h) {
    const int e = h >> 10;
    const int g = h & 0x3FF;
    value[static_cast<std::size_t>(h)] = std::ldexp(1024.0 + g, e - 25);
  }
  return value;
}

bool meets_rule(std::uint32_t input, std::uint16_t output, const double* value) {
  float x;
  std::memcpy(&x, &input, sizeof x);
  const unsigned sign = std::signbit(x) ? 0x8000u : 0u;
  if (std::isnan(x)) {
    const unsigned top_ten = (input >> 13) & 0x3FFu;
    return output == (sign | 0x7C00u | (top_ten != 0 ? top_ten : 1u));
  }
  if ((output & 0x8000u) != sign) return false;
  const unsigned magnitude = output & 0x7FFFu;
  const double m = std::fabs(static_cast<double>(x));
  if (std::isinf(x) || m >= 65536.0) return magnitude == 0x7C00u;
  if (m < 0x1p-14) return magnitude == 0;
  return magnitude >= 0x0400u && magnitude <= 0x7BFFu && value[magnitude] <= m &&
         m < value[magnitude + 1];
}

TEST(HalfPackExhaustive, EveryPatternMeetsTheRule) {
  const std::uint64_t stride = tarn_test::exhaustive_stride();
  ASSERT_NE(stride, 0u) << "TARN_EXHAUSTIVE_STRIDE must be a whole number from 1 to 2^32-1, not '"
                        << std::getenv("TARN_EXHAUSTIVE_STRIDE") << "'";
  tarn_test::PatternWalk walk(stride);
  for (const std::uint32_t b : kBoundaries) walk.add_band(b, kBandHalfWidth);
  const std::vector<double> value = half_values();

  std::atomic<std::uint64_t> failures{0};
  std::mutex report_mutex;
  std::vector<std::string> reports;
  constexpr std::uint32_t kBreaker = 0x7FC00000u;  // a NaN: never in range
  auto worker = [&] {
    constexpr std::size_t kBlock = tarn_test::PatternWalk::kBlockSize;
    std::vector<std::uint32_t> in(kBlock + kBlock / 7 + 1);
    std::vector<float> floats(in.size());
    std::vector<std::uint16_t> out(in.size());
    tarn_test::PatternWalk::Block block;
    // Packs in[0, count) and checks every element that is not a breaker.
    auto pack_and_check = [&](std::size_t count, bool broken) {
      std::memcpy(floats.data(), in.data(), count * sizeof(float));
      tarn_float_to_half(out.data(), floats.data(), static_cast<std::int32_t>(count));
      for (std::size_t k = 0; k < count; ++k) {
        if ((broken && k % 8 == 7) || meets_rule(in[k], out[k], value.data())) continue;
        if (failures++ < 20) {
          char text[80];
          std::snprintf(text, sizeof text, "0x%08" PRIX32 " -> 0x%04X%s", in[k], out[k],
                        broken ? " (among NaNs)" : "");
          const std::lock_guard<std::mutex> lock(report_mutex);
          reports.emplace_back(text);
        }
      }
    };
    while (walk.next(block)) {
      for (std::uint32_t k = 0; k < block.count; ++k) in[k] = block.first + k * block.step;
      pack_and_check(block.count, false);
      if (TARN_HALF_CONVERSION) {
        std::size_t n = 0;
        for (std::uint32_t k = 0; k < block.count; ++k) {
          in[n++] = block.first + k * block.step;
          if (n % 8 == 7) in[n++] = kBreaker;
        }
        pack_and_check(n, true);
      }
    }
  };
  const std::string on = walk.run(worker);
  const std::uint64_t total = walk.total();

  if (stride == 1) {
    std::printf("checked all %" PRIu64 " float patterns on %s\n", total, on.c_str());
  } else {
    std::printf("checked %" PRIu64 " float patterns on %s: the multiples of %" PRIu64
                ", plus all within 0x%X of each of these, either sign:",
                total, on.c_str(), stride, kBandHalfWidth);
    for (const std::uint32_t b : kBoundaries) std::printf(" 0x%08" PRIX32, b);
    std::printf("\n");
  }
  RecordProperty("patterns_checked", std::to_string(total));
  EXPECT_EQ(failures.load(), 0u) << "first failures (input -> output):\n"
                                 << [&] {
                                      std::string all;
                                      for (const std::string& r : reports) all += "  " + r + "\n";
                                      return all;
                                    }();
}

}  // namespace
