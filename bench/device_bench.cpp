// A self-contained timer for targets without Google Benchmark (cross builds,
// Android devices reached with adb): the library's functions and, where their
// headers were found at configure time, cglm and glm built for the same
// target. Nothing but the C++ standard library and the built libtarn_math.so.
//
//   tarn_bench_device [--min-time=SECONDS] [--runs=N] [--filter=TEXT]
//
// Each case runs back-to-back calls on a ring of 16 matrices (or one 4096
// element array) in L1, the way a client loop calls them: a run repeats the
// loop until at least --min-time seconds (default 0.5) have passed on
// steady_clock, and the figure printed is the median over --runs runs
// (default 5), in ns per call and, for the packing, per element. The peers
// are header code inlined into the loop; a compiler barrier after every call
// makes each implementation re-read its operands and store its result.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarn_math.h"

#if defined(TARN_BENCH_HAVE_CGLM)
#  include <cglm/cglm.h>
#endif
#if defined(TARN_BENCH_HAVE_GLM)
#  include <glm/glm.hpp>
#  include <glm/gtc/matrix_transform.hpp>
#endif

namespace {

constexpr int kRing = 16;
constexpr int kPackCount = 4096;

// Memory may have been read or written by anyone: nothing is kept in
// registers across it, nothing is merged across iterations.
inline void clobber_memory() { asm volatile("" : : : "memory"); }

struct Inputs {
  float lhs[kRing][16];
  float rhs[kRing][16];
  float degrees[kRing];
  float axis[kRing][3];
  float scale[kRing][3];
};

// A fixed linear congruential sequence: the same values on every target.
Inputs make_inputs() {
  Inputs in{};
  std::uint32_t state = 20240611u;
  auto uniform = [&state](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) * 0x1p-24f;
  };
  for (int r = 0; r < kRing; ++r) {
    for (int k = 0; k < 16; ++k) {
      in.lhs[r][k] = uniform(-2.0f, 2.0f);
      in.rhs[r][k] = uniform(-2.0f, 2.0f);
    }
    in.degrees[r] = uniform(-360.0f, 360.0f);
    for (float& a : in.axis[r]) a = uniform(-2.0f, 2.0f);
    for (float& s : in.scale[r]) s = uniform(0.5f, 2.0f);
  }
  return in;
}

const Inputs kInputs = make_inputs();

struct Case {
  const char* name;
  int elements;  // per call; 0 for matrix operations
  // Runs the operation `calls` times.
  void (*loop)(long calls);
};

void fill_ring(void* lhs, void* rhs, void* out, std::size_t bytes) {
  std::memcpy(lhs, kInputs.lhs, bytes);
  std::memcpy(rhs, kInputs.rhs, bytes);
  std::memcpy(out, kInputs.lhs, bytes);
}

template <typename Matrix>
struct Ring {
  Matrix lhs[kRing], rhs[kRing], out[kRing];
  Ring() { fill_ring(lhs, rhs, out, sizeof lhs); }
};

// Compositions start from ordinary transforms and are re-seeded now and then
// so that repeated scaling or rotation never drifts into infinities or
// subnormals, whose cost would be another function's.
template <typename R>
void reseed(R& ring, long i) {
  if ((i & 1023) == 1023) std::memcpy(static_cast<void*>(ring.out), kInputs.lhs, sizeof ring.out);
}

void product_tarn(long calls) {
  static Ring<tarn_matrix> ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    tarn_matrix_multiply(ring.out[r], ring.lhs[r], ring.rhs[r]);
    clobber_memory();
  }
}
void translate_tarn(long calls) {
  static Ring<tarn_matrix> ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    tarn_matrix_translate(ring.out[r], kInputs.axis[r][0], kInputs.axis[r][1], kInputs.axis[r][2]);
    clobber_memory();
    reseed(ring, i);
  }
}
void rotate_tarn(long calls) {
  static Ring<tarn_matrix> ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    tarn_matrix_rotate(ring.out[r], kInputs.degrees[r], kInputs.axis[r][0], kInputs.axis[r][1],
                       kInputs.axis[r][2]);
    clobber_memory();
    reseed(ring, i);
  }
}
void scale_tarn(long calls) {
  static Ring<tarn_matrix> ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    tarn_matrix_scale(ring.out[r], kInputs.scale[r][0], kInputs.scale[r][1], kInputs.scale[r][2]);
    clobber_memory();
    reseed(ring, i);
  }
}
void pack_tarn(long calls) {
  static std::vector<float> src = [] {
    std::vector<float> v(kPackCount);
    for (int i = 0; i < kPackCount; ++i) v[i] = 0.001f + 3.75f * static_cast<float>(i % 97);
    return v;
  }();
  static std::vector<std::uint16_t> dst(kPackCount);
  for (long i = 0; i < calls; ++i) {
    tarn_float_to_half(dst.data(), src.data(), kPackCount);
    clobber_memory();
  }
}

#if defined(TARN_BENCH_HAVE_CGLM)
// Declared with mat4 itself, not through a template argument, which would
// drop the 16-byte alignment cglm's vector loads rely on.
struct CglmRing {
  mat4 lhs[kRing], rhs[kRing], out[kRing];
  CglmRing() { fill_ring(lhs, rhs, out, sizeof lhs); }
};

void product_cglm(long calls) {
  static CglmRing ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    glm_mat4_mul(ring.lhs[r], ring.rhs[r], ring.out[r]);
    clobber_memory();
  }
}
void translate_cglm(long calls) {
  static CglmRing ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    vec3 v = {kInputs.axis[r][0], kInputs.axis[r][1], kInputs.axis[r][2]};
    glm_translate(ring.out[r], v);
    clobber_memory();
    reseed(ring, i);
  }
}
void rotate_cglm(long calls) {
  static CglmRing ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    vec3 axis = {kInputs.axis[r][0], kInputs.axis[r][1], kInputs.axis[r][2]};
    glm_rotate(ring.out[r], glm_rad(kInputs.degrees[r]), axis);
    clobber_memory();
    reseed(ring, i);
  }
}
void scale_cglm(long calls) {
  static CglmRing ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    vec3 v = {kInputs.scale[r][0], kInputs.scale[r][1], kInputs.scale[r][2]};
    glm_scale(ring.out[r], v);
    clobber_memory();
    reseed(ring, i);
  }
}
#endif

#if defined(TARN_BENCH_HAVE_GLM)
void product_glm(long calls) {
  static Ring<glm::mat4> ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    ring.out[r] = ring.lhs[r] * ring.rhs[r];
    clobber_memory();
  }
}
void translate_glm(long calls) {
  static Ring<glm::mat4> ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    ring.out[r] = glm::translate(
        ring.out[r], glm::vec3(kInputs.axis[r][0], kInputs.axis[r][1], kInputs.axis[r][2]));
    clobber_memory();
    reseed(ring, i);
  }
}
void rotate_glm(long calls) {
  static Ring<glm::mat4> ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    ring.out[r] =
        glm::rotate(ring.out[r], glm::radians(kInputs.degrees[r]),
                    glm::vec3(kInputs.axis[r][0], kInputs.axis[r][1], kInputs.axis[r][2]));
    clobber_memory();
    reseed(ring, i);
  }
}
void scale_glm(long calls) {
  static Ring<glm::mat4> ring;
  for (long i = 0; i < calls; ++i) {
    const int r = static_cast<int>(i % kRing);
    ring.out[r] = glm::scale(
        ring.out[r], glm::vec3(kInputs.scale[r][0], kInputs.scale[r][1], kInputs.scale[r][2]));
    clobber_memory();
    reseed(ring, i);
  }
}
#endif

const Case kCases[] = {
    {"product/tarn", 0, product_tarn},
#if defined(TARN_BENCH_HAVE_CGLM)
    {"product/cglm", 0, product_cglm},
#endif
#if defined(TARN_BENCH_HAVE_GLM)
    {"product/glm", 0, product_glm},
#endif
    {"translate/tarn", 0, translate_tarn},
#if defined(TARN_BENCH_HAVE_CGLM)
    {"translate/cglm", 0, translate_cglm},
#endif
#if defined(TARN_BENCH_HAVE_GLM)
    {"translate/glm", 0, translate_glm},
#endif
    {"rotate/tarn", 0, rotate_tarn},
#if defined(TARN_BENCH_HAVE_CGLM)
    {"rotate/cglm", 0, rotate_cglm},
#endif
#if defined(TARN_BENCH_HAVE_GLM)
    {"rotate/glm", 0, rotate_glm},
#endif
    {"scale/tarn", 0, scale_tarn},
#if defined(TARN_BENCH_HAVE_CGLM)
    {"scale/cglm", 0, scale_cglm},
#endif
#if defined(TARN_BENCH_HAVE_GLM)
    {"scale/glm", 0, scale_glm},
#endif
    {"pack/tarn/normal/4096", kPackCount, pack_tarn},
};

using Clock = std::chrono::steady_clock;

// One run: calls in growing batches until min_seconds have passed; ns per call.
double run_once(const Case& c, double min_seconds) {
  long batch = 1, total = 0;
  const auto start = Clock::now();
  double elapsed = 0.0;
  for (;;) {
    c.loop(batch);
    total += batch;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed >= min_seconds) break;
    if (batch < (1L << 24)) batch *= 2;
  }
  return elapsed * 1e9 / static_cast<double>(total);
}

[[noreturn]] void usage_error(const char* arg) {
  std::fprintf(stderr,
               "tarn_bench_device: error: unknown or malformed argument '%s'\n"
               "usage: tarn_bench_device [--min-time=SECONDS] [--runs=N] [--filter=TEXT]\n",
               arg);
  std::exit(2);
}

const char* target_name() {
#if defined(__aarch64__)
  return "AArch64";
#elif defined(__arm__) && (defined(__ARM_NEON) || defined(__ARM_NEON__))
  return "AArch32 with NEON";
#elif defined(__arm__)
  return "AArch32";
#elif defined(__x86_64__)
  return "x86-64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  double min_seconds = 0.5;
  int runs = 5;
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    char* end = nullptr;
    if (arg.rfind("--min-time=", 0) == 0) {
      min_seconds = std::strtod(arg.c_str() + 11, &end);
      if (*end != '\0' || !(min_seconds > 0.0)) usage_error(argv[i]);
    } else if (arg.rfind("--runs=", 0) == 0) {
      const long n = std::strtol(arg.c_str() + 7, &end, 10);
      if (*end != '\0' || n < 1 || n > 1000) usage_error(argv[i]);
      runs = static_cast<int>(n);
    } else if (arg.rfind("--filter=", 0) == 0) {
      filter = arg.substr(9);
    } else {
      usage_error(argv[i]);
    }
  }

  std::printf("tarn_bench_device: %s, compiler %s\n", target_name(), __VERSION__);
  std::printf("median of %d runs of at least %g s each (steady_clock)\n\n", runs, min_seconds);
  std::printf("%-24s %12s %14s\n", "case", "ns/call", "ns/element");
  int matched = 0;
  for (const Case& c : kCases) {
    if (!filter.empty() && std::string(c.name).find(filter) == std::string::npos) continue;
    ++matched;
    std::vector<double> ns;
    for (int r = 0; r < runs; ++r) ns.push_back(run_once(c, min_seconds));
    std::sort(ns.begin(), ns.end());
    const double median = runs % 2 ? ns[runs / 2] : 0.5 * (ns[runs / 2 - 1] + ns[runs / 2]);
    if (c.elements > 0) {
      std::printf("%-24s %12.1f %14.3f\n", c.name, median, median / c.elements);
    } else {
      std::printf("%-24s %12.2f %14s\n", c.name, median, "");
    }
    std::fflush(stdout);
  }
  if (matched == 0) {
    std::fprintf(stderr, "tarn_bench_device: error: no case matches --filter=%s\n", filter.c_str());
    return 2;
  }
  return 0;
}
