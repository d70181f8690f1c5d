// Every one of the 2^32 float patterns through tarn_float_to_half, checked
// against the packing rule stated on values rather than bits:
// - a NaN keeps its sign and its top ten fraction bits (1 if those are zero);
// - an infinity, or a magnitude of 65536 or more, becomes an infinity;
// - a magnitude below 2^-14 becomes a zero;
// - anything else becomes the largest normal half not above the magnitude;
// always with the input's sign.
//
// Under an emulator the full walk is too slow. TARN_EXHAUSTIVE_STRIDE=n
// (set by the build for cross builds) checks every n-th pattern instead,
// plus every pattern in a band around each boundary of the rule, of either
// sign. The test prints what it covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarn_math.h"
#include "test_support.h"

namespace {

struct Segment {
  std::uint32_t first;
  std::uint32_t step;
  std::uint64_t count;
};

constexpr std::uint64_t kAllPatterns = std::uint64_t{1} << 32;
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

std::vector<Segment> coverage(std::uint64_t stride) {
  if (stride == 1) return {{0u, 1u, kAllPatterns}};
  std::vector<Segment> segments{{0u, static_cast<std::uint32_t>(stride),
                                 (kAllPatterns + stride - 1) / stride}};
  for (const std::uint32_t b : kBoundaries) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      segments.push_back({(b | sign) - kBandHalfWidth, 1u, 2 * kBandHalfWidth});
    }
  }
  return segments;
}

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

std::uint64_t stride_from_environment() {
  const char* text = std::getenv("TARN_EXHAUSTIVE_STRIDE");
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || n == 0 || n >= kAllPatterns) return 0;
  return n;
}

TEST(HalfPackExhaustive, EveryPatternMeetsTheRule) {
  const std::uint64_t stride = stride_from_environment();
  ASSERT_NE(stride, 0u) << "TARN_EXHAUSTIVE_STRIDE must be a whole number from 1 to 2^32-1, not '"
                        << std::getenv("TARN_EXHAUSTIVE_STRIDE") << "'";
  const std::vector<Segment> segments = coverage(stride);
  const std::vector<double> value = half_values();

  // Blocks of up to 2^16 patterns, handed out to the threads in turn.
  constexpr std::uint64_t kBlock = 1u << 16;
  struct Block {
    std::uint32_t first;
    std::uint32_t step;
    std::uint32_t count;
  };
  std::vector<Block> blocks;
  std::uint64_t total = 0;
  for (const Segment& s : segments) {
    for (std::uint64_t done = 0; done < s.count; done += kBlock) {
      const auto first = static_cast<std::uint32_t>(s.first + done * s.step);
      blocks.push_back({first, s.step, static_cast<std::uint32_t>(std::min(kBlock, s.count - done))});
    }
    total += s.count;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> failures{0};
  std::mutex report_mutex;
  std::vector<std::string> reports;
  auto worker = [&] {
    std::vector<std::uint32_t> in(kBlock);
    std::vector<float> floats(kBlock);
    std::vector<std::uint16_t> out(kBlock);
    for (std::size_t b = next++; b < blocks.size(); b = next++) {
      const Block& block = blocks[b];
      for (std::uint32_t k = 0; k < block.count; ++k) in[k] = block.first + k * block.step;
      std::memcpy(floats.data(), in.data(), block.count * sizeof(float));
      tarn_float_to_half(out.data(), floats.data(), static_cast<std::int32_t>(block.count));
      for (std::uint32_t k = 0; k < block.count; ++k) {
        if (meets_rule(in[k], out[k], value.data())) continue;
        if (failures++ < 20) {
          char text[64];
          std::snprintf(text, sizeof text, "0x%08" PRIX32 " -> 0x%04X", in[k], out[k]);
          const std::lock_guard<std::mutex> lock(report_mutex);
          reports.emplace_back(text);
        }
      }
    }
  };
  // Under an emulator that cannot start threads the same blocks are
  // checked on the calling thread.
  const unsigned threads = tarn_test::threads_unavailable()
                               ? 0u
                               : std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  if (threads == 0) worker();
  const std::string on = threads == 0 ? "the calling thread only (TARN_TEST_NO_THREADS)"
                                      : std::to_string(threads) + " threads";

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
