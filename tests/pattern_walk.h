// The walk over float bit patterns that the exhaustive tests share: all 2^32
// of them, or under an emulator or sanitizer (TARN_EXHAUSTIVE_STRIDE=n) every
// n-th one plus the bands and runs a test names around the places where its
// rule changes. The patterns go out in blocks to up to eight threads.
#ifndef TARN_TESTS_PATTERN_WALK_H
#define TARN_TESTS_PATTERN_WALK_H

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tarn_test {

constexpr std::uint64_t kAllPatterns = std::uint64_t{1} << 32;

// TARN_EXHAUSTIVE_STRIDE: 1 when unset, 0 when it is not a whole number
// from 1 to 2^32-1.
inline std::uint64_t exhaustive_stride() {
  const char* text = std::getenv("TARN_EXHAUSTIVE_STRIDE");
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || n == 0 || n >= kAllPatterns) return 0;
  return n;
}

class PatternWalk {
 public:
  struct Block {
    std::uint32_t first;
    std::uint32_t step;
    std::uint32_t count;
  };
  static constexpr std::uint64_t kBlockSize = std::uint64_t{1} << 16;

  explicit PatternWalk(std::uint64_t stride) : sampled_(stride != 1) {
    if (sampled_) {
      add(0u, static_cast<std::uint32_t>(stride), (kAllPatterns + stride - 1) / stride);
    } else {
      add(0u, 1u, kAllPatterns);
    }
  }

  // Every pattern within half_width of centre and of its negative. Only a
  // sampled walk needs them: the full walk has every pattern already.
  void add_band(std::uint32_t centre, std::uint32_t half_width) {
    if (!sampled_) return;
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      add((centre | sign) - half_width, 1u, 2 * std::uint64_t{half_width});
    }
  }

  // `count` consecutive patterns from `first`, in a sampled walk.
  void add_run(std::uint32_t first, std::uint64_t count) {
    if (sampled_) add(first, 1u, count);
  }

  bool sampled() const { return sampled_; }
  std::uint64_t total() const { return total_; }

  // The next block not yet handed out, from any thread.
  bool next(Block& block) {
    const std::size_t b = next_++;
    if (b >= blocks_.size()) return false;
    block = blocks_[b];
    return true;
  }

  // worker() on up to eight threads, each taking blocks with next() until
  // none are left; under an emulator that cannot start threads, once on the
  // calling thread. Returns what it ran on, for the test's log.
  template <class Worker>
  std::string run(Worker worker) {
    const unsigned threads = threads_unavailable()
                                 ? 0u
                                 : std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    if (threads == 0) worker();
    return threads == 0 ? "the calling thread only (TARN_TEST_NO_THREADS)"
                        : std::to_string(threads) + " threads";
  }

 private:
  void add(std::uint32_t first, std::uint32_t step, std::uint64_t count) {
    for (std::uint64_t done = 0; done < count; done += kBlockSize) {
      blocks_.push_back({static_cast<std::uint32_t>(first + done * step), step,
                         static_cast<std::uint32_t>(std::min(kBlockSize, count - done))});
    }
    total_ += count;
  }

  bool sampled_;
  std::vector<Block> blocks_;
  std::atomic<std::size_t> next_{0};
  std::uint64_t total_ = 0;
};

}  // namespace tarn_test

#endif  // TARN_TESTS_PATTERN_WALK_H
