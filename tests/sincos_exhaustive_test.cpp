// Every one of the 2^32 float patterns of theta through the rotation's
// cos/sin (src/matrix/sincos_kernel.h, the kernel and its fallback decision
// as the library compiles them), against this program's own
// (float)cos((double)theta) and (float)sin((double)theta) from the C
// library. Also checks that the kernel hands exactly the listed angles
// (sincos_fallbacks.h) to the C library.
//
// Under an emulator or a sanitizer the full walk is too slow.
// TARN_EXHAUSTIVE_STRIDE=n checks every n-th pattern instead, plus every
// listed fallback and window-edge angle with its neighbours, and a band
// around each edge of the kernel's range, of either sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "matrix/sincos_kernel.h"
#include "pattern_walk.h"
#include "sincos_fallbacks.h"
#include "test_support.h"

namespace {

using tarn_test::from_bits;
using tarn_test::hex;

constexpr std::uint32_t kBandHalfWidth = 0x1000u;

// Positive patterns: the ends of the kernel's range and of the finite floats.
constexpr std::uint32_t kRangeEdges[] = {
    0x00000000u,  // zero
    0x32800000u,  // 2^-26, the kernel's lowest
    0x49800000u,  // 2^20, the kernel's highest
    0x7F800000u,  // infinity, NaNs above
};

// What a sampled walk adds: the range edges, and every listed angle with
// its neighbours.
void add_edges_and_listed_angles(tarn_test::PatternWalk& walk) {
  for (const std::uint32_t b : kRangeEdges) walk.add_band(b, kBandHalfWidth);
  auto with_neighbours = [&](const auto& table) {
    for (const std::uint32_t p : table) walk.add_run(p - 1u, 3u);
  };
  with_neighbours(tarn_test::kSinFallbackAngles);
  with_neighbours(tarn_test::kCosFallbackAngles);
  with_neighbours(tarn_test::kWindowEdgeAngles);
}

bool same(float got, float want) {
  return tarn::float_bits(got) == tarn::float_bits(want) || (std::isnan(got) && std::isnan(want));
}

std::vector<std::uint32_t> sorted(const std::uint32_t* first, const std::uint32_t* last) {
  std::vector<std::uint32_t> v(first, last);
  std::sort(v.begin(), v.end());
  return v;
}

std::string listed(const std::vector<std::uint32_t>& v) {
  std::string text;
  for (std::size_t i = 0; i < v.size() && i < 20; ++i) text += " " + hex(v[i]);
  if (v.size() > 20) text += " ...";
  return text;
}

TEST(SinCosExhaustive, EveryFloatAngleGivesTheCLibraryBits) {
  const std::uint64_t stride = tarn_test::exhaustive_stride();
  ASSERT_NE(stride, 0u) << "TARN_EXHAUSTIVE_STRIDE must be a whole number from 1 to 2^32-1, not '"
                        << std::getenv("TARN_EXHAUSTIVE_STRIDE") << "'";
  tarn_test::PatternWalk walk(stride);
  add_edges_and_listed_angles(walk);

  std::atomic<std::uint64_t> failures{0};
  std::mutex mutex;
  std::vector<std::string> reports;
  std::vector<std::uint32_t> sin_fallbacks, cos_fallbacks;
  std::uint64_t kernel_disagrees[2] = {0, 0};  // fallbacks where the kernel's float differs
  auto worker = [&] {
    std::vector<std::uint32_t> sin_mine, cos_mine;
    std::uint64_t disagree[2] = {0, 0};
    tarn_test::PatternWalk::Block block;
    while (walk.next(block)) {
      for (std::uint32_t i = 0; i < block.count; ++i) {
        const std::uint32_t pattern = block.first + i * block.step;
        const float theta = from_bits(pattern);
        const tarn::FloatSinCos got = tarn::float_sincos(theta);
        const double x = theta;
        const float want_sin = static_cast<float>(std::sin(x));
        const float want_cos = static_cast<float>(std::cos(x));
        if (!same(got.sin, want_sin) || !same(got.cos, want_cos)) {
          if (failures++ < 20) {
            const std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(hex(pattern) + ": sin " + hex(tarn::float_bits(got.sin)) + " want " +
                              hex(tarn::float_bits(want_sin)) + ", cos " +
                              hex(tarn::float_bits(got.cos)) + " want " +
                              hex(tarn::float_bits(want_cos)));
          }
        }
        if (!tarn::in_sincos_kernel_range(theta)) continue;
        const tarn::SinCos kernel = tarn::sincos_kernel(theta);
        if (!tarn::far_from_float_midpoint(kernel.sin)) {
          sin_mine.push_back(pattern);
          disagree[0] += static_cast<float>(kernel.sin) != want_sin;
        }
        if (!tarn::far_from_float_midpoint(kernel.cos)) {
          cos_mine.push_back(pattern);
          disagree[1] += static_cast<float>(kernel.cos) != want_cos;
        }
      }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    sin_fallbacks.insert(sin_fallbacks.end(), sin_mine.begin(), sin_mine.end());
    cos_fallbacks.insert(cos_fallbacks.end(), cos_mine.begin(), cos_mine.end());
    kernel_disagrees[0] += disagree[0];
    kernel_disagrees[1] += disagree[1];
  };
  const std::string on = walk.run(worker);
  const std::uint64_t total = walk.total();

  for (auto* v : {&sin_fallbacks, &cos_fallbacks}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  if (stride == 1) {
    std::printf("checked all %" PRIu64 " float patterns on %s\n", total, on.c_str());
  } else {
    std::printf("checked %" PRIu64 " float patterns on %s: the multiples of %" PRIu64
                ", the listed angles and their neighbours, and bands of 0x%X around the range"
                " edges\n",
                total, on.c_str(), stride, kBandHalfWidth);
  }
  std::printf(
      "fallbacks to the C library: sin %zu, cos %zu; where the kernel's own float would"
      " have differed: sin %" PRIu64 ", cos %" PRIu64 "\n",
      sin_fallbacks.size(), cos_fallbacks.size(), kernel_disagrees[0], kernel_disagrees[1]);
  EXPECT_EQ(failures.load(), 0u) << "first failures:\n"
                                 << [&] {
                                      std::string all;
                                      for (const std::string& r : reports) all += "  " + r + "\n";
                                      return all;
                                    }();
  // Every listed angle was visited, so the fallbacks met are exactly the
  // lists whatever the stride.
  EXPECT_EQ(sin_fallbacks, sorted(std::begin(tarn_test::kSinFallbackAngles),
                                  std::end(tarn_test::kSinFallbackAngles)))
      << "met:" << listed(sin_fallbacks);
  EXPECT_EQ(cos_fallbacks, sorted(std::begin(tarn_test::kCosFallbackAngles),
                                  std::end(tarn_test::kCosFallbackAngles)))
      << "met:" << listed(cos_fallbacks);
}

}  // namespace
