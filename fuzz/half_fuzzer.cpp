// tarn_float_to_half against a plain reference. The fuzzer picks the count
// (every length 0..64 often, longer runs, and counts <= 0), whether the
// output goes to a separate array or over its own source, the float offsets
// of both arrays (so vector blocks meet every alignment) and the inputs.
//
// Every output half must have the reference's exact bits, and every other
// byte (guards, the source, the untouched half of an in-place buffer) must be
// unchanged. Each array is its own heap block, sized exactly, so a write past
// the guards is also caught by AddressSanitizer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_values.h"
#include "reference.h"
#include "tarn_math.h"

namespace {

constexpr int kGuardWords = 4;  // 32-bit words on each side of every array
constexpr int kMaxOffset = 7;   // floats

using tarn_test::reference_half;  // the packing rule, field by field

std::int32_t pick_count(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return data.ConsumeIntegralInRange<std::int32_t>(65, 4200);
    case 1:
      return data.ConsumeBool() ? std::numeric_limits<std::int32_t>::min()
                                : data.ConsumeIntegralInRange<std::int32_t>(-64, -1);
    default: return data.ConsumeIntegralInRange<std::int32_t>(0, 64);
  }
}

[[noreturn]] void fail(const char* what, std::size_t index, unsigned got, unsigned want) {
  std::fprintf(stderr, "float_to_half: %s %zu is 0x%X, want 0x%X\n", what, index, got, want);
  std::abort();
}

// Compares two equally sized byte ranges, skipping [skip_begin, skip_end).
void check_unchanged(const char* what, const void* now, const void* before, std::size_t size,
                     std::size_t skip_begin, std::size_t skip_end) {
  const auto* a = static_cast<const unsigned char*>(now);
  const auto* b = static_cast<const unsigned char*>(before);
  for (std::size_t i = 0; i < size; ++i) {
    if ((i < skip_begin || i >= skip_end) && a[i] != b[i]) fail(what, i, a[i], b[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const std::int32_t count = pick_count(data);
  const bool in_place = data.ConsumeBool();
  const int src_offset = data.ConsumeIntegralInRange<int>(0, kMaxOffset);
  const int dst_offset = data.ConsumeIntegralInRange<int>(0, 2 * kMaxOffset + 1);  // halves
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;

  // Source words: guards, offset room, the inputs, guards. Inputs past the
  // fuzzer's bytes repeat a scrambled form of what came before.
  std::vector<std::uint32_t> src(2 * kGuardWords + kMaxOffset + n);
  std::uint32_t scramble = 0x9E3779B9u;
  for (std::uint32_t& w : src) {
    scramble ^= scramble << 13;
    scramble ^= scramble >> 17;
    scramble ^= scramble << 5;
    w = scramble;
  }
  std::uint32_t* inputs = src.data() + kGuardWords + src_offset;
  for (std::size_t i = 0; i < n && data.remaining_bytes() > 0; ++i) {
    inputs[i] = tarn_fuzz::value_bits(data);
  }
  const std::vector<std::uint32_t> src_before = src;

  std::vector<std::uint16_t> dst(2 * (2 * kGuardWords) + 2 * kMaxOffset + 1 + n, 0x5AA5u);
  const std::vector<std::uint16_t> dst_before = dst;
  std::uint16_t* out = dst.data() + 2 * kGuardWords + dst_offset;

  if (in_place) {
    // Bit patterns go in and out through memory the library reads with
    // memcpy; the caller hands it the same address twice.
    float* shared = reinterpret_cast<float*>(inputs);
    tarn_float_to_half(reinterpret_cast<std::uint16_t*>(shared), shared, count);
    std::vector<std::uint16_t> got(n);
    if (n > 0) std::memcpy(got.data(), inputs, n * sizeof(std::uint16_t));
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t want = reference_half(src_before[kGuardWords + src_offset + i]);
      if (got[i] != want) fail("in-place output", i, got[i], want);
    }
    const std::size_t first = (kGuardWords + src_offset) * sizeof(std::uint32_t);
    check_unchanged("in-place buffer byte", src.data(), src_before.data(),
                    src.size() * sizeof(std::uint32_t), first, first + n * sizeof(std::uint16_t));
  } else {
    tarn_float_to_half(out, reinterpret_cast<const float*>(inputs), count);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t want = reference_half(inputs[i]);
      if (out[i] != want) fail("output", i, out[i], want);
    }
    const std::size_t first = static_cast<std::size_t>(out - dst.data()) * sizeof(std::uint16_t);
    check_unchanged("output array byte", dst.data(), dst_before.data(),
                    dst.size() * sizeof(std::uint16_t), first, first + n * sizeof(std::uint16_t));
    check_unchanged("source byte", src.data(), src_before.data(),
                    src.size() * sizeof(std::uint32_t), 0, 0);
  }
  return 0;
}
