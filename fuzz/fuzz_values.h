// Turning fuzzer bytes into float bit patterns. Raw patterns alone are mostly
// huge, tiny or NaN, so part of the time the bytes pick a value arithmetic
// gets wrong (specials, boundaries) or one of ordinary size.
#ifndef TARN_FUZZ_FUZZ_VALUES_H
#define TARN_FUZZ_FUZZ_VALUES_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <iterator>

#include "reference.h"

namespace tarn_fuzz {

using tarn_test::bits;
using tarn_test::from_bits;
using tarn_test::is_nan_bits;

inline std::uint32_t value_bits(FuzzedDataProvider& data) {
  static constexpr std::uint32_t kSpecial[] = {
      0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x7F800000u, 0xFF800000u,
      0x7FC00000u, 0xFFC00001u, 0x7F800001u, 0x7F802000u, 0x00000001u, 0x807FFFFFu,
      0x00800000u, 0x7F7FFFFFu, 0x38800000u, 0x387FFFFFu, 0x477FE000u, 0x477FFFFFu,
      0x47800000u, 0x5F800000u, 0x1F800000u, 0x42B40000u, 0x43340000u, 0x3F7FFFFFu};
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return data.ConsumeIntegral<std::uint32_t>();
    case 1: return kSpecial[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
    case 2: {  // ordinary magnitude, 2^-8 .. 2^8, any sign and fraction
      const std::uint32_t u = data.ConsumeIntegral<std::uint32_t>();
      return (u & 0x807FFFFFu) | ((119u + (u >> 23) % 17u) << 23);
    }
    default: return bits(static_cast<float>(data.ConsumeIntegral<std::int8_t>()));
  }
}

inline float value(FuzzedDataProvider& data) { return from_bits(value_bits(data)); }

}  // namespace tarn_fuzz

#endif  // TARN_FUZZ_FUZZ_VALUES_H
