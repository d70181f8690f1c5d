// The rotation's angle in radians, product / 180 (src/matrix/angle.h, which
// computes it through a double multiplication), against the float division
// itself for every one of the 2^32 float products: the same bits, NaN
// payloads included. Strided under an emulator, with every product whose
// quotient is subnormal or near the smallest normal float kept, and the
// bands around infinity and the largest floats.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "matrix/angle.h"
#include "pattern_walk.h"
#include "test_support.h"

namespace {

TEST(AngleExhaustive, EveryProductOver180IsTheFloatDivision) {
  const std::uint64_t stride = tarn_test::exhaustive_stride();
  ASSERT_NE(stride, 0u) << "TARN_EXHAUSTIVE_STRIDE must be a whole number from 1 to 2^32-1, not '"
                        << std::getenv("TARN_EXHAUSTIVE_STRIDE") << "'";
  tarn_test::PatternWalk walk(stride);
  // Quotients below 2^-125 (subnormal, and ties between subnormals, where a
  // double product one rounding away from the quotient could break a tie
  // the other way): every product below 2^-117 of either sign.
  walk.add_band(0u, 0x05000000u);
  walk.add_band(0x7F800000u, 0x00100000u);  // the largest floats, infinity, NaNs

  std::atomic<std::uint64_t> failures{0};
  std::mutex report_mutex;
  std::vector<std::string> reports;
  auto worker = [&] {
    tarn_test::PatternWalk::Block block;
    while (walk.next(block)) {
      for (std::uint32_t k = 0; k < block.count; ++k) {
        const std::uint32_t bits = block.first + k * block.step;
        const float product = tarn_test::from_bits(bits);
        const float want = product / 180.0f;
        const float got = tarn::product_over_180(product);
        if (tarn::float_bits(got) == tarn::float_bits(want)) continue;
        if (failures++ < 20) {
          char text[96];
          std::snprintf(text, sizeof text,
                        "0x%08" PRIX32 " / 180: 0x%08" PRIX32
                        " where the division gives 0x%08" PRIX32,
                        bits, tarn::float_bits(got), tarn::float_bits(want));
          const std::lock_guard<std::mutex> lock(report_mutex);
          reports.emplace_back(text);
        }
      }
    }
  };
  const std::string ran_on = walk.run(worker);
  std::string listing;
  for (const std::string& r : reports) listing += "\n  " + r;
  EXPECT_EQ(failures.load(), 0u) << "of " << walk.total() << " products (" << ran_on << ")"
                                 << listing;
}

}  // namespace
