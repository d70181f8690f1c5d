// Lists where the rotation's cos/sin leave the kernel for the C library
// (src/matrix/sincos_kernel.h): every float theta in the kernel's range whose
// double result is within the rounding window, the settled results closest
// to the window, and the float angles in [-360, 360] degrees whose theta =
// (angle * -pi_f) / 180 falls back. Its output is the table of
// tests/sincos_test.cpp.
//
//   g++ -O2 -ffp-contract=off -std=c++17 -pthread -Isrc \
//       tools/trig/list_fallbacks.cpp -o build/list_fallbacks && build/list_fallbacks [threads]
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "matrix/sincos_kernel.h"

namespace {

// Distance, in double ulps, of a result's low 29 bits from the float midpoint.
std::uint64_t window_distance(double y) {
  const std::uint64_t low = tarn::double_bits(y) & ((std::uint64_t{1} << 29) - 1);
  const std::uint64_t mid = std::uint64_t{1} << 28;
  return low > mid ? low - mid : mid - low;
}

struct Found {
  std::vector<std::uint32_t> sin_fallback, cos_fallback;
  std::vector<std::uint32_t> edge;  // settled with the smallest distance, either function
  std::vector<std::uint32_t> angle_sin, angle_cos;  // angle patterns in [-360, 360]
};

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 4;
  if (argc > 1) {
    threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    if (threads == 0 || threads > 256) {
      std::fprintf(stderr, "list_fallbacks: thread count must be 1..256, not '%s'\n", argv[1]);
      return 2;
    }
  }
  // Settled results from the closest a settled result may be to 8 ulps more.
  constexpr std::uint64_t kEdge = tarn::trig::kMidpointMargin + 1;
  auto near_edge = [](double y) {
    const std::uint64_t d = window_distance(y);
    return d >= kEdge && d < kEdge + 8;
  };
  std::atomic<std::uint64_t> next{0};
  std::mutex mutex;
  Found all;
  constexpr std::uint64_t block = 1u << 22;
  auto worker = [&] {
    Found mine;
    for (std::uint64_t begin = next.fetch_add(block); begin < (std::uint64_t{1} << 32);
         begin = next.fetch_add(block)) {
      for (std::uint64_t p = begin; p < begin + block; ++p) {
        const auto bits = static_cast<std::uint32_t>(p);
        const float theta = tarn::bits_float(bits);
        if (tarn::in_sincos_kernel_range(theta)) {
          const tarn::SinCos k = tarn::sincos_kernel(theta);
          if (!tarn::far_from_float_midpoint(k.sin)) mine.sin_fallback.push_back(bits);
          if (!tarn::far_from_float_midpoint(k.cos)) mine.cos_fallback.push_back(bits);
          if (near_edge(k.sin) || near_edge(k.cos)) mine.edge.push_back(bits);
        }
        // The same pattern as an angle in degrees.
        const float angle = theta;
        if (!(angle >= -360.0f && angle <= 360.0f)) continue;
        const float t = (angle * -3.14159274f) / 180.0f;
        if (!tarn::in_sincos_kernel_range(t)) continue;
        const tarn::SinCos k = tarn::sincos_kernel(t);
        if (!tarn::far_from_float_midpoint(k.sin)) mine.angle_sin.push_back(bits);
        if (!tarn::far_from_float_midpoint(k.cos)) mine.angle_cos.push_back(bits);
      }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto [to, from] : {std::pair{&all.sin_fallback, &mine.sin_fallback},
                            {&all.cos_fallback, &mine.cos_fallback},
                            {&all.edge, &mine.edge},
                            {&all.angle_sin, &mine.angle_sin},
                            {&all.angle_cos, &mine.angle_cos}}) {
      to->insert(to->end(), from->begin(), from->end());
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
  for (auto& t : pool) t.join();

  auto print = [](const char* name, std::vector<std::uint32_t>& v) {
    std::sort(v.begin(), v.end());
    std::printf("// %s: %zu\n", name, v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      std::printf("0x%08" PRIX32 "u,%s", v[i], (i % 6 == 5 || i + 1 == v.size()) ? "\n" : " ");
  };
  print("theta whose sin falls back", all.sin_fallback);
  print("theta whose cos falls back", all.cos_fallback);
  print("theta with a result within 8 ulps outside the window", all.edge);
  print("angles in [-360, 360] whose sin falls back", all.angle_sin);
  print("angles in [-360, 360] whose cos falls back", all.angle_cos);
  return 0;
}
