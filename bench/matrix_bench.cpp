// The 4x4 product and the rotation, against cglm, glm and Eigen.
//
// Each iteration is one call on the next of a small ring of matrices that
// stays in L1, so the figure is the cost of the call as a client loop sees
// it (throughput, not latency). ClobberMemory makes every implementation
// re-read its operands and store its result each time, so nothing is hoisted
// out of the loop or merged across iterations.
#include <benchmark/benchmark.h>

#include <cglm/cglm.h>

#include <Eigen/Core>
#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <random>
#include <vector>

#include "float_sincos.h"
#include "tarn_math.h"

namespace {

constexpr int kRing = 16;  // a power of two

// The same values for every implementation, in each one's own type.
struct Inputs {
  float lhs[kRing][16];
  float rhs[kRing][16];
  float degrees[kRing];
  float radians[kRing];
  float axis[kRing][3];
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
      in.radians[r] = in.degrees[r] * (3.14159265358979f / 180.0f);
      for (float& a : in.axis[r]) a = element(rng);
    }
    return in;
  }();
  return data;
}

// Rotations start from an ordinary transform so that every element is live.
void start_matrix(float* m, int r) { std::memcpy(m, inputs().lhs[r], 16 * sizeof(float)); }

void product_tarn(benchmark::State& state) {
  alignas(32) float lhs[kRing][16], rhs[kRing][16], out[kRing][16];
  std::memcpy(lhs, inputs().lhs, sizeof lhs);
  std::memcpy(rhs, inputs().rhs, sizeof rhs);
  unsigned r = 0;
  for (auto _ : state) {
    tarn_matrix_multiply(out[r], lhs[r], rhs[r]);
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(out);
  state.SetItemsProcessed(state.iterations());
}

void product_cglm(benchmark::State& state) {
  mat4 lhs[kRing], rhs[kRing], out[kRing];  // cglm's aligned type
  std::memcpy(lhs, inputs().lhs, sizeof lhs);
  std::memcpy(rhs, inputs().rhs, sizeof rhs);
  unsigned r = 0;
  for (auto _ : state) {
    glm_mat4_mul(lhs[r], rhs[r], out[r]);
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(out);
  state.SetItemsProcessed(state.iterations());
}

void product_glm(benchmark::State& state) {
  glm::mat4 lhs[kRing], rhs[kRing], out[kRing];
  std::memcpy(lhs, inputs().lhs, sizeof lhs);
  std::memcpy(rhs, inputs().rhs, sizeof rhs);
  unsigned r = 0;
  for (auto _ : state) {
    out[r] = lhs[r] * rhs[r];
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(out);
  state.SetItemsProcessed(state.iterations());
}

void product_eigen(benchmark::State& state) {
  Eigen::Matrix4f lhs[kRing], rhs[kRing], out[kRing];  // column-major, aligned
  std::memcpy(static_cast<void*>(lhs), inputs().lhs, sizeof lhs);
  std::memcpy(static_cast<void*>(rhs), inputs().rhs, sizeof rhs);
  unsigned r = 0;
  for (auto _ : state) {
    out[r].noalias() = lhs[r] * rhs[r];
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(out);
  state.SetItemsProcessed(state.iterations());
}

// Rotations compose in place, as a client uses them. Every implementation gets
// the same angles in degrees; the peers convert with their own radians
// helper (one multiplication) and follow their own conventions: they are a
// cost reference, not the same function.
void rotate_tarn(benchmark::State& state) {
  float m[kRing][16];
  for (int r = 0; r < kRing; ++r) start_matrix(m[r], r);
  const Inputs& in = inputs();
  unsigned r = 0;
  for (auto _ : state) {
    tarn_matrix_rotate(m[r], in.degrees[r], in.axis[r][0], in.axis[r][1], in.axis[r][2]);
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(m);
  state.SetItemsProcessed(state.iterations());
}

void rotate_glm(benchmark::State& state) {
  glm::mat4 m[kRing];
  for (int r = 0; r < kRing; ++r) start_matrix(&m[r][0][0], r);
  const Inputs& in = inputs();
  unsigned r = 0;
  for (auto _ : state) {
    m[r] = glm::rotate(m[r], glm::radians(in.degrees[r]),
                       glm::vec3(in.axis[r][0], in.axis[r][1], in.axis[r][2]));
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(m);
  state.SetItemsProcessed(state.iterations());
}

void rotate_cglm(benchmark::State& state) {
  mat4 m[kRing];
  for (int r = 0; r < kRing; ++r) start_matrix(&m[r][0][0], r);
  const Inputs& in = inputs();
  unsigned r = 0;
  for (auto _ : state) {
    vec3 axis = {in.axis[r][0], in.axis[r][1], in.axis[r][2]};
    glm_rotate(m[r], glm_rad(in.degrees[r]), axis);
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(m);
  state.SetItemsProcessed(state.iterations());
}

// Distinct angles, as a client animating many objects sees them: a ring of
// 65,536 different angles (with the 16 matrices and axes above), so neither
// the branch predictor nor a cache of recent results in any C library can
// learn them. 256 KiB of angles stay in L2.
constexpr unsigned kAngleRing = 1u << 16;

const float* distinct_degrees() {
  static const std::vector<float> degrees = [] {
    std::vector<float> d(kAngleRing);
    std::mt19937 rng(20251224u);
    std::uniform_real_distribution<float> angle(-360.0f, 360.0f);
    for (float& a : d) a = angle(rng);
    return d;
  }();
  return degrees.data();
}

void rotate_tarn_distinct(benchmark::State& state) {
  float m[kRing][16];
  for (int r = 0; r < kRing; ++r) start_matrix(m[r], r);
  const Inputs& in = inputs();
  const float* degrees = distinct_degrees();
  unsigned i = 0;
  for (auto _ : state) {
    const unsigned r = i % kRing;
    tarn_matrix_rotate(m[r], degrees[i], in.axis[r][0], in.axis[r][1], in.axis[r][2]);
    benchmark::ClobberMemory();
    i = (i + 1) % kAngleRing;
  }
  benchmark::DoNotOptimize(m);
  state.SetItemsProcessed(state.iterations());
}

void rotate_glm_distinct(benchmark::State& state) {
  glm::mat4 m[kRing];
  for (int r = 0; r < kRing; ++r) start_matrix(&m[r][0][0], r);
  const Inputs& in = inputs();
  const float* degrees = distinct_degrees();
  unsigned i = 0;
  for (auto _ : state) {
    const unsigned r = i % kRing;
    m[r] = glm::rotate(m[r], glm::radians(degrees[i]),
                       glm::vec3(in.axis[r][0], in.axis[r][1], in.axis[r][2]));
    benchmark::ClobberMemory();
    i = (i + 1) % kAngleRing;
  }
  benchmark::DoNotOptimize(m);
  state.SetItemsProcessed(state.iterations());
}

// The C library's double cosine and sine of the same distinct angles: what
// the rotation paid for its trigonometry before it had its own.
void sincos_double_distinct(benchmark::State& state) {
  const float* degrees = distinct_degrees();
  unsigned i = 0;
  for (auto _ : state) {
    const double theta = static_cast<double>((degrees[i] * -3.14159274f) / 180.0f);
    double c = std::cos(theta);
    double s = std::sin(theta);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(s);
    i = (i + 1) % kAngleRing;
  }
  state.SetItemsProcessed(state.iterations());
}

// The library's own cos/sin of the same angles (inlined here from its
// header; the rotation inlines it the same way), settled results and rare
// fallbacks to the C library included.
void sincos_tarn_distinct(benchmark::State& state) {
  const float* degrees = distinct_degrees();
  unsigned i = 0;
  for (auto _ : state) {
    const tarn::FloatSinCos sc = tarn_test::float_sincos((degrees[i] * -3.14159274f) / 180.0f);
    benchmark::DoNotOptimize(sc);
    i = (i + 1) % kAngleRing;
  }
  state.SetItemsProcessed(state.iterations());
}

// The floor under the rotation: the double-precision cosine and sine of the
// same angles, and nothing else.
void sincos_double(benchmark::State& state) {
  const Inputs& in = inputs();
  unsigned r = 0;
  for (auto _ : state) {
    const double theta = static_cast<double>(in.radians[r]);  // tarn's own conversion aside
    double c = std::cos(theta);
    double s = std::sin(theta);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
    r = (r + 1) % kRing;
  }
  state.SetItemsProcessed(state.iterations());
}

// The same pair with each angle waiting on the previous results: the latency
// a rotation waits on from its angle to its first product. The client loop
// above overlaps independent calls, which one rotation, its work queued
// behind the trigonometry, largely cannot. The link adds one zero of the
// result's sign, which leaves the angle as it is.
void sincos_double_chained(benchmark::State& state) {
  const Inputs& in = inputs();
  unsigned r = 0;
  double link = 0.0;
  for (auto _ : state) {
    const double theta = static_cast<double>(in.radians[r]) + link;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    link = std::copysign(0.0, s);
    benchmark::DoNotOptimize(c);
    r = (r + 1) % kRing;
  }
  benchmark::DoNotOptimize(link);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(product_tarn)->Name("product/tarn");
BENCHMARK(product_cglm)->Name("product/cglm");
BENCHMARK(product_glm)->Name("product/glm");
BENCHMARK(product_eigen)->Name("product/Eigen");
BENCHMARK(rotate_tarn)->Name("rotate/tarn");
BENCHMARK(rotate_glm)->Name("rotate/glm");
BENCHMARK(rotate_cglm)->Name("rotate/cglm");
BENCHMARK(rotate_tarn_distinct)->Name("rotate-distinct/tarn");
BENCHMARK(rotate_glm_distinct)->Name("rotate-distinct/glm");
BENCHMARK(sincos_double)->Name("sincos/double");
BENCHMARK(sincos_double_distinct)->Name("sincos-distinct/double");
BENCHMARK(sincos_tarn_distinct)->Name("sincos-distinct/tarn");
BENCHMARK(sincos_double_chained)->Name("sincos/double-chained");

}  // namespace
