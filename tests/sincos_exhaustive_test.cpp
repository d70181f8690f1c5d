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
//
// The C library's side of the walk is the same for every build of one CI
// run that runs against the same C library (the host's builds; under qemu
// the builds of one target triple) with the same stride, and much of the
// walk's time. So with TARN_WALK_LEDGER set (.ci/run), the first such walk
// records a digest of the C library's results for each block of patterns,
// and a later walk of another compiled form compares the digest of its own
// results with that instead of asking the C library again; only a block
// whose digest differs is checked pattern by pattern, and reported so. The
// kernel still runs on every pattern in every form.
//
// Beyond the kernel's range (above 2^20, short of infinity) every form does
// the same: it hands the angle to the C library and rounds the double it
// gets back once (x87 aside, see kCLibraryRoundsOnce). Those patterns are
// two fifths of all, and their C library calls (large arguments, the slow
// reduction) most of a later form's walk. So a later full walk takes every
// 32nd pattern of each such block, at an offset that moves from block to
// block, against the C library itself; the first walk of a run and every
// block at an edge of that range are walked pattern by pattern.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "float_sincos.h"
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

// Where the C library's double comes back in a register of its own width,
// a form's only step of its own beyond the kernel's range is one conversion
// to float. From x87's st(0) a compiler may narrow it in one rounding where
// C has two (c_library_result in sincos_kernel.h), a fault that shows on
// about one pattern in 2^29: there the later walks take every pattern.
#if defined(__i386__)
constexpr bool kCLibraryRoundsOnce = false;
#else
constexpr bool kCLibraryRoundsOnce = true;
#endif
constexpr std::uint32_t kSampledStep = 32;

// A block a later full walk samples: every pattern beyond the kernel's range,
// none in the block at its upper edge or in the block before infinity.
bool sampled_beyond_kernel(const tarn_test::PatternWalk::Block& block) {
  const std::uint32_t first = block.first & 0x7FFFFFFFu;
  const std::uint32_t last = first + (block.count - 1u) * block.step;
  return kCLibraryRoundsOnce && first > tarn::trig::kKernelHighest &&
         last < 0x7F800000u - tarn_test::PatternWalk::kBlockSize;
}

// Every kSampledStep-th pattern of block, from an offset that differs from
// one block to the next, so that the samples of all blocks together take
// every low-order mantissa pattern.
tarn_test::PatternWalk::Block sampled(const tarn_test::PatternWalk::Block& block) {
  const std::uint32_t offset = (block.first / tarn_test::PatternWalk::kBlockSize) % kSampledStep;
  return {block.first + offset, kSampledStep,
          (block.count - offset + kSampledStep - 1u) / kSampledStep};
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

// One step of a 64-bit running digest (the splitmix64 finaliser over the
// state and the next word): two sequences that differ anywhere give one
// digest by chance only (about 2^-64).
std::uint64_t digest_step(std::uint64_t state, std::uint64_t word) {
  std::uint64_t z = (state ^ word) + 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// A running digest of (sin, cos) pairs, every NaN counted as one value as
// same() counts it.
class PairDigest {
 public:
  void add(float sin, float cos) {
    state_ = digest_step(state_, std::uint64_t{canonical(sin)} << 32 | canonical(cos));
  }
  std::uint64_t value() const { return state_; }

 private:
  static std::uint32_t canonical(float f) {
    return std::isnan(f) ? 0x7FC00000u : tarn::float_bits(f);
  }
  std::uint64_t state_ = 0;
};

// The C library's digests of a walk, one per block, in TARN_WALK_LEDGER:
// loaded when an earlier walk of this run with the same C library (the same
// file, by content) and the same stride left them, else recorded by this
// walk and saved if it passes. Under qemu-user the builds of one target
// triple share their C library, as the host builds share the host's.
class CLibraryDigests {
 public:
  explicit CLibraryDigests(std::uint64_t stride) {
    const char* ledger = std::getenv("TARN_WALK_LEDGER");
    if (ledger == nullptr || *ledger == '\0') return;
    const std::string library = c_library_file();
    if (library.empty()) return;
    path_ =
        std::string(ledger) + "/sincos.c-library-" + library + "-stride-" + std::to_string(stride);
    std::ifstream in(path_, std::ios::binary);
    Record r;
    while (in.read(reinterpret_cast<char*>(&r), sizeof r)) digests_[key(r.block)] = r.digest;
    loaded_ = !digests_.empty();
  }
  bool loaded() const { return loaded_; }
  bool recording() const { return !path_.empty() && !loaded_; }
  // The digest recorded for block, false if there is none.
  bool find(const tarn_test::PatternWalk::Block& block, std::uint64_t& digest) const {
    const auto it = digests_.find(key(block));
    if (it == digests_.end()) return false;
    digest = it->second;
    return true;
  }
  void record(const tarn_test::PatternWalk::Block& block, std::uint64_t digest) {
    const std::lock_guard<std::mutex> lock(mutex_);
    digests_[key(block)] = digest;
  }
  std::string save() const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    for (const auto& [k, digest] : digests_) {
      const Record r{{k[0], k[1], k[2]}, digest};
      out.write(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return out.good() ? std::string() : "cannot write " + path_;
  }
  const std::string& path() const { return path_; }

 private:
  struct Record {
    tarn_test::PatternWalk::Block block;
    std::uint64_t digest;
  };
  using Key = std::array<std::uint32_t, 3>;
  static Key key(const tarn_test::PatternWalk::Block& b) { return {b.first, b.step, b.count}; }

  // The C library's file, named by a digest of its bytes; empty if the
  // program cannot say which file its sin comes from.
  static std::string c_library_file() {
    Dl_info info;
    double (*sin_function)(double) = &::sin;
    if (dladdr(reinterpret_cast<void*>(sin_function), &info) == 0 || info.dli_fname == nullptr) {
      return "";
    }
    std::ifstream in(info.dli_fname, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return "";
    std::uint64_t digest = bytes.size();
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, std::min<std::size_t>(8, bytes.size() - i));
      digest = digest_step(digest, word);
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016" PRIx64, digest);
    return name;
  }

  std::string path_;
  std::map<Key, std::uint64_t> digests_;
  std::mutex mutex_;
  bool loaded_ = false;
};

TEST(SinCosExhaustive, EveryFloatAngleGivesTheCLibraryBits) {
  const std::uint64_t stride = tarn_test::exhaustive_stride();
  ASSERT_NE(stride, 0u) << "TARN_EXHAUSTIVE_STRIDE must be a whole number from 1 to 2^32-1, not '"
                        << std::getenv("TARN_EXHAUSTIVE_STRIDE") << "'";
  tarn_test::PatternWalk walk(stride);
  add_edges_and_listed_angles(walk);

  CLibraryDigests c_library(stride);
  std::atomic<std::uint64_t> failures{0};
  std::atomic<std::uint64_t> blocks_rechecked{0};
  std::atomic<std::uint64_t> blocks_sampled{0};
  std::mutex mutex;
  std::vector<std::string> reports;
  std::vector<std::uint32_t> sin_fallbacks, cos_fallbacks;
  std::uint64_t kernel_disagrees[2] = {0, 0};  // fallbacks where the kernel's float differs
  // What one block found: the kernel's fallbacks and where its own float
  // would have differed from the C library's.
  struct BlockFindings {
    std::vector<std::uint32_t> sin, cos;
    std::uint64_t disagree[2] = {0, 0};
  };
  // One block, each result compared with the C library's (ask_c_library),
  // or only digested; returns the digest of the C library's results, or of
  // the library's own.
  auto walk_block = [&](const tarn_test::PatternWalk::Block& block, bool ask_c_library,
                        BlockFindings& found) {
    PairDigest digest;
    for (std::uint32_t i = 0; i < block.count; ++i) {
      const std::uint32_t pattern = block.first + i * block.step;
      const float theta = from_bits(pattern);
      const tarn::FloatSinCos got = tarn_test::float_sincos(theta);
      const double x = theta;
      auto want_sin = [&] { return static_cast<float>(std::sin(x)); };
      auto want_cos = [&] { return static_cast<float>(std::cos(x)); };
      if (ask_c_library) {
        const float s = want_sin(), c = want_cos();
        digest.add(s, c);
        if (!same(got.sin, s) || !same(got.cos, c)) {
          if (failures++ < 20) {
            const std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(hex(pattern) + ": sin " + hex(tarn::float_bits(got.sin)) + " want " +
                              hex(tarn::float_bits(s)) + ", cos " + hex(tarn::float_bits(got.cos)) +
                              " want " + hex(tarn::float_bits(c)));
          }
        }
      } else {
        digest.add(got.sin, got.cos);
      }
      if (!tarn::in_sincos_kernel_range(theta)) continue;
      const tarn::SinCos kernel = tarn::sincos_kernel(theta);
      if (!tarn::far_from_float_midpoint(kernel.sin)) {
        found.sin.push_back(pattern);
        found.disagree[0] += static_cast<float>(kernel.sin) != want_sin();
      }
      if (!tarn::far_from_float_midpoint(kernel.cos)) {
        found.cos.push_back(pattern);
        found.disagree[1] += static_cast<float>(kernel.cos) != want_cos();
      }
    }
    return digest.value();
  };
  auto worker = [&] {
    BlockFindings mine;
    auto keep = [&mine](const BlockFindings& found) {
      mine.sin.insert(mine.sin.end(), found.sin.begin(), found.sin.end());
      mine.cos.insert(mine.cos.end(), found.cos.begin(), found.cos.end());
      mine.disagree[0] += found.disagree[0];
      mine.disagree[1] += found.disagree[1];
    };
    tarn_test::PatternWalk::Block block;
    while (walk.next(block)) {
      BlockFindings found;
      if (c_library.loaded() && !walk.sampled() && sampled_beyond_kernel(block)) {
        walk_block(sampled(block), true, found);
        ++blocks_sampled;
        keep(found);
        continue;
      }
      std::uint64_t recorded = 0;
      if (c_library.loaded() && c_library.find(block, recorded)) {
        if (walk_block(block, false, found) == recorded) {
          keep(found);
          continue;
        }
        ++blocks_rechecked;
        found = BlockFindings();
      }
      const std::uint64_t digest = walk_block(block, true, found);
      if (c_library.recording()) c_library.record(block, digest);
      keep(found);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    sin_fallbacks.insert(sin_fallbacks.end(), mine.sin.begin(), mine.sin.end());
    cos_fallbacks.insert(cos_fallbacks.end(), mine.cos.begin(), mine.cos.end());
    kernel_disagrees[0] += mine.disagree[0];
    kernel_disagrees[1] += mine.disagree[1];
  };
  const std::string on = walk.run(worker);
  const std::uint64_t total = walk.total();

  for (auto* v : {&sin_fallbacks, &cos_fallbacks}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  if (stride == 1 && blocks_sampled.load() == 0) {
    std::printf("checked all %" PRIu64 " float patterns on %s\n", total, on.c_str());
  } else if (stride == 1) {
    std::printf("checked all %" PRIu64 " float patterns on %s, but in the %" PRIu64
                " blocks of 2^16 beyond the kernel's range only one pattern in %u\n",
                total, on.c_str(), blocks_sampled.load(), kSampledStep);
  } else {
    std::printf("checked %" PRIu64 " float patterns on %s: the multiples of %" PRIu64
                ", the listed angles and their neighbours, and bands of 0x%X around the range"
                " edges\n",
                total, on.c_str(), stride, kBandHalfWidth);
  }
  if (c_library.loaded()) {
    std::printf(
        "the C library's results taken from the digests in %s (an earlier walk of this"
        " run with the same C library and stride); blocks whose digest differed, checked"
        " pattern by pattern: %" PRIu64 "\n",
        c_library.path().c_str(), blocks_rechecked.load());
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
  // Digests of a passing walk only: a later walk trusts them.
  if (c_library.recording() && !HasFailure()) {
    const std::string error = c_library.save();
    EXPECT_EQ(error, "");
  }
}

}  // namespace
