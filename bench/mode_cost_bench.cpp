// What the floating-point mode guard costs: each export that computes with
// floats, from the library this tree builds and, in the same process, from
// an earlier build given by TARN_BENCH_PREVIOUS_LIBRARY (a libtarn_math.so
// loaded with dlopen, its functions taken with dlsym). Both are called
// through function pointers on the same data, in the same loop shape as
// tarn_bench, so their ratio is the cost of what changed.
// "current-caller-ftz-daz" runs the current library from a thread with
// flush-to-zero and denormals-are-zero set, as a -ffast-math program's are:
// operands (and rotations) that cannot meet a subnormal are computed in that
// mode, the rest switch to the default mode and back.
//
//   TARN_BENCH_PREVIOUS_LIBRARY=/path/to/old/libtarn_math.so \
//     taskset -c 2 tarn_bench_mode_cost --benchmark_repetitions=9 ...
//
// Without the variable only the current library is timed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tarn_math.h"

namespace {

constexpr int kRing = 16;  // a power of two

struct Exports {
  void (*multiply)(float*, const float*, const float*);
  void (*translate)(float*, float, float, float);
  void (*rotate)(float*, float, float, float, float);
  void (*scale)(float*, float, float, float);
};

struct Inputs {
  float lhs[kRing][16];
  float rhs[kRing][16];
  float degrees[kRing];
  float s[kRing][3];
};

const Inputs& inputs() {
  static const Inputs data = [] {
    Inputs in{};
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<float> element(-2.0f, 2.0f);
    std::uniform_real_distribution<float> angle(-360.0f, 360.0f);
    for (int r = 0; r < kRing; ++r) {
      for (int k = 0; k < 16; ++k) {
        in.lhs[r][k] = element(rng);
        in.rhs[r][k] = element(rng);
      }
      in.degrees[r] = angle(rng);
      for (float& a : in.s[r]) a = element(rng);
    }
    return in;
  }();
  return data;
}

// MXCSR flush-to-zero and denormals-are-zero, as every thread of a program
// linked with -ffast-math has them, for the timed loop only (x86; elsewhere
// nothing).
struct CallerFtz {
  explicit CallerFtz(bool on) : on_(on) {
#if defined(__x86_64__) || defined(__i386__)
    if (on_) {
      __asm__ __volatile__("stmxcsr %0" : "=m"(saved_));
      const unsigned ftz_daz = saved_ | 0x8040u;
      __asm__ __volatile__("ldmxcsr %0" : : "m"(ftz_daz));
    }
#endif
  }
  ~CallerFtz() {
#if defined(__x86_64__) || defined(__i386__)
    if (on_) __asm__ __volatile__("ldmxcsr %0" : : "m"(saved_));
#endif
  }
  bool on_;
  unsigned saved_ = 0;
};

// Products and transforms applied to a ring of matrices that stays in L1;
// the transforms compose in place, from an ordinary matrix, each undoing on
// one pass of the ring what it did on the pass before, so that no value
// drifts toward an overflow or a subnormal.
void time_multiply(benchmark::State& state, Exports f, bool ftz) {
  alignas(32) float lhs[kRing][16], rhs[kRing][16], out[kRing][16];
  std::memcpy(lhs, inputs().lhs, sizeof lhs);
  std::memcpy(rhs, inputs().rhs, sizeof rhs);
  const CallerFtz mode(ftz);
  unsigned r = 0;
  for (auto _ : state) {
    f.multiply(out[r], lhs[r], rhs[r]);
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(out);
}

template <typename Call>
void time_in_place(benchmark::State& state, bool ftz, Call call) {
  alignas(32) float m[kRing][16];
  std::memcpy(m, inputs().lhs, sizeof m);
  const CallerFtz mode(ftz);
  unsigned i = 0;
  for (auto _ : state) {
    call(m[i % kRing], i);
    benchmark::ClobberMemory();
    ++i;
  }
  benchmark::DoNotOptimize(m);
}

void register_all(const char* label, Exports f, bool ftz) {
  const std::string suffix = std::string("/") + label;
  benchmark::RegisterBenchmark(("mode-cost/multiply" + suffix).c_str(),
                               [f, ftz](benchmark::State& s) { time_multiply(s, f, ftz); });
  benchmark::RegisterBenchmark(("mode-cost/translate" + suffix).c_str(),
                               [f, ftz](benchmark::State& s) {
                                 time_in_place(s, ftz, [f](float* m, unsigned i) {
                                   const float* t = inputs().s[i % kRing];
                                   const float sign = (i / kRing) % 2 ? -1.0f : 1.0f;
                                   f.translate(m, sign * t[0], sign * t[1], sign * t[2]);
                                 });
                               });
  benchmark::RegisterBenchmark(("mode-cost/rotate" + suffix).c_str(),
                               [f, ftz](benchmark::State& s) {
                                 time_in_place(s, ftz, [f](float* m, unsigned i) {
                                   const float* a = inputs().s[i % kRing];
                                   f.rotate(m, inputs().degrees[i % kRing], a[0], a[1], a[2]);
                                 });
                               });
  benchmark::RegisterBenchmark(("mode-cost/scale" + suffix).c_str(), [f, ftz](benchmark::State& s) {
    time_in_place(s, ftz, [f](float* m, unsigned i) {
      const float k = (i / kRing) % 2 ? 0.5f : 2.0f;
      f.scale(m, k, k, k);
    });
  });
}

template <typename T>
T symbol(void* library, const char* path, const char* name) {
  void* address = dlsym(library, name);
  if (!address) {
    std::fprintf(stderr, "tarn_bench_mode_cost: %s has no %s: %s\n", path, name, dlerror());
    std::exit(2);
  }
  return reinterpret_cast<T>(address);
}

}  // namespace

int main(int argc, char** argv) {
  register_all("current",
               {tarn_matrix_multiply, tarn_matrix_translate, tarn_matrix_rotate, tarn_matrix_scale},
               false);
#if defined(__x86_64__) || defined(__i386__)
  register_all("current-caller-ftz-daz",
               {tarn_matrix_multiply, tarn_matrix_translate, tarn_matrix_rotate, tarn_matrix_scale},
               true);
#endif
  if (const char* path = std::getenv("TARN_BENCH_PREVIOUS_LIBRARY")) {
    // RTLD_LOCAL keeps its symbols out of the global scope: the current
    // library's stay the ones the names above resolve to.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::fprintf(stderr, "tarn_bench_mode_cost: cannot load %s: %s\n", path, dlerror());
      return 2;
    }
    using Multiply = void (*)(float*, const float*, const float*);
    using Translate = void (*)(float*, float, float, float);
    using Rotate = void (*)(float*, float, float, float, float);
    const Exports previous = {symbol<Multiply>(library, path, "tarn_matrix_multiply"),
                              symbol<Translate>(library, path, "tarn_matrix_translate"),
                              symbol<Rotate>(library, path, "tarn_matrix_rotate"),
                              symbol<Translate>(library, path, "tarn_matrix_scale")};
    register_all("previous", previous, false);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
