// Packing floats to binary16, against FP16 and Imath (both round to nearest,
// a different rule, so they are a cost reference), the raw F16C instruction
// (the hardware limit) and memcpy of the input bytes (the bandwidth limit).
//
// Three data sets: normal-range values; a vertex buffer as meshes fill one
// (vertex_buffer below); and a random mix of specials, subnormals, NaNs and
// out-of-range values that a branch predictor cannot learn. Figures are per
// element; the sizes run from L1 to main memory.
#include <benchmark/benchmark.h>
#include <fp16.h>

#include <Imath/half.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "reference.h"
#include "tarn_math.h"
#if defined(TARN_BENCH_F16C)
#  include "pack_f16c.h"
#endif

namespace {

constexpr std::int32_t kLargest = 16 << 20;

enum class DataSet { normal, vertex, mixed };

using tarn_test::from_bits;

// Sign, exponent and fraction drawn at random: normal holds exponents whose
// values are normal halves; mixed spreads across every class of input.
float draw(DataSet set, std::mt19937& rng) {
  const std::uint32_t sign = rng() & 0x80000000u;
  const std::uint32_t fraction = rng() & 0x7FFFFFu;
  std::uint32_t exponent = 0;
  if (set == DataSet::normal) {
    exponent = 113 + rng() % 30;  // 2^-14 .. below 2^16
  } else {
    switch (rng() % 8) {
      case 0: exponent = 0; break;                  // zero or single subnormal
      case 1: exponent = 1 + rng() % 112; break;    // flushed: below 2^-14
      case 2: exponent = 143 + rng() % 112; break;  // saturates: 2^16 and up
      case 3: exponent = 255; break;                // infinity or NaN
      default: exponent = 113 + rng() % 30; break;  // normal half
    }
  }
  return from_bits(sign | (exponent << 23) | fraction);
}

// Interleaved vertices of eight floats (position xyz, normal xyz, texture
// uv) in patches of 8 to 63 vertices. One patch in six is a flat face
// facing along an axis: its normals have two exact zeros each. Texture
// coordinates lie in [0, 1), one vertex in sixteen on a seam at u = 0. One
// vertex in three hundred of the other patches has a normal component of
// about 2^-17, a residue that should have been zero. About 5% of the values are exact
// zeros, in runs, and 0.04% are below 2^-14.
void fill_vertex_buffer(float* data, std::int32_t count, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
  std::int32_t i = 0;
  while (i < count) {
    const bool flat = rng() % 6 == 0;
    const std::uint32_t axis = rng() % 3;
    const float facing = rng() % 2 == 0 ? 1.0f : -1.0f;
    const float plane = coordinate(rng);
    const std::int32_t vertices = 8 + static_cast<std::int32_t>(rng() % 56);
    for (std::int32_t k = 0; k < vertices; ++k) {
      float vertex[8];
      for (int c = 0; c < 3; ++c) vertex[c] = coordinate(rng);
      if (flat) {
        vertex[axis] = plane;
        for (int c = 0; c < 3; ++c) vertex[3 + c] = c == static_cast<int>(axis) ? facing : 0.0f;
      } else {
        float n[3] = {unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) + 0.1f};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int c = 0; c < 3; ++c) vertex[3 + c] = n[c] / length;
        if (rng() % 300 == 0)
          vertex[3 + rng() % 3] = from_bits(0x37000000u | (rng() & 0x807FFFFFu));
      }
      vertex[6] = rng() % 16 == 0 ? 0.0f : unit(rng);
      vertex[7] = unit(rng);
      for (int c = 0; c < 8 && i < count; ++c) data[i++] = vertex[c];
    }
  }
}

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

template <typename T>
std::unique_ptr<T[], AlignedFree> allocate(std::size_t count) {
  const std::size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
  T* p = static_cast<T*>(std::aligned_alloc(64, bytes));
  if (p == nullptr) std::abort();
  std::memset(p, 0, bytes);  // fault the pages in before any timing
  return std::unique_ptr<T[], AlignedFree>(p);
}

// One input array per data set, one output array per element size, shared by
// every benchmark; smaller sizes use the start of them.
const float* source(DataSet set) {
  static const auto make = [](DataSet s) {
    auto data = allocate<float>(kLargest);
    std::mt19937 rng(s == DataSet::normal ? 1u : s == DataSet::mixed ? 2u : 3u);
    if (s == DataSet::vertex) {
      fill_vertex_buffer(data.get(), kLargest, rng);
    } else {
      for (std::int32_t i = 0; i < kLargest; ++i) data[i] = draw(s, rng);
    }
    return data;
  };
  static const auto normal = make(DataSet::normal);
  static const auto vertex = make(DataSet::vertex);
  static const auto mixed = make(DataSet::mixed);
  switch (set) {
    case DataSet::normal: return normal.get();
    case DataSet::vertex: return vertex.get();
    case DataSet::mixed: return mixed.get();
  }
  std::abort();
}

std::uint16_t* half_output() {
  static const auto out = allocate<std::uint16_t>(kLargest);
  return out.get();
}

float* copy_output() {
  static const auto out = allocate<float>(kLargest);
  return out.get();
}

using PackFunction = void (*)(std::uint16_t*, const float*, std::int32_t);

void pack_tarn(std::uint16_t* dst, const float* src, std::int32_t n) {
  tarn_float_to_half(dst, src, n);
}

void pack_fp16(std::uint16_t* dst, const float* src, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) dst[i] = fp16_ieee_from_fp32_value(src[i]);
}

void pack_imath(std::uint16_t* dst, const float* src, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) dst[i] = Imath::half(src[i]).bits();
}

void run_pack(benchmark::State& state, PackFunction pack, DataSet set) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const float* src = source(set);
  std::uint16_t* dst = half_output();
  for (auto _ : state) {
    pack(dst, src, n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(sizeof(float)));
}

void run_memcpy(benchmark::State& state, DataSet set) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const float* src = source(set);
  float* dst = copy_output();
  for (auto _ : state) {
    std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(sizeof(float)));
}

#if defined(TARN_BENCH_F16C)
void run_f16c(benchmark::State& state, DataSet set) {
  if (!tarn_bench::cpu_has_f16c()) {
    state.SkipWithError("this CPU has no F16C");
    return;
  }
  run_pack(state, tarn_bench::pack_f16c_raw, set);
}

void run_f16c_unrolled(benchmark::State& state, DataSet set) {
  if (!tarn_bench::cpu_has_f16c()) {
    state.SkipWithError("this CPU has no F16C");
    return;
  }
  run_pack(state, tarn_bench::pack_f16c_raw_unrolled, set);
}
#endif

void apply_sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {256, 4096, 65536, 16 << 20}) b->Arg(n);
}

const bool registered = [] {
  for (DataSet set : {DataSet::normal, DataSet::vertex, DataSet::mixed}) {
    const std::string tag = set == DataSet::normal   ? "normal"
                            : set == DataSet::vertex ? "vertex"
                                                     : "mixed";
    const std::string pack = "pack/";
    apply_sizes(
        benchmark::RegisterBenchmark((pack + "tarn/" + tag).c_str(), run_pack, pack_tarn, set));
    apply_sizes(
        benchmark::RegisterBenchmark((pack + "FP16/" + tag).c_str(), run_pack, pack_fp16, set));
    apply_sizes(
        benchmark::RegisterBenchmark((pack + "Imath/" + tag).c_str(), run_pack, pack_imath, set));
#if defined(TARN_BENCH_F16C)
    apply_sizes(benchmark::RegisterBenchmark((pack + "F16C-raw/" + tag).c_str(), run_f16c, set));
    apply_sizes(benchmark::RegisterBenchmark((pack + "F16C-raw-x4/" + tag).c_str(),
                                             run_f16c_unrolled, set));
#endif
    apply_sizes(benchmark::RegisterBenchmark((pack + "memcpy/" + tag).c_str(), run_memcpy, set));
  }
  return true;
}();

}  // namespace
