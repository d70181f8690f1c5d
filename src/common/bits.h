// Bit casts through memcpy: defined for any alignment and any aliasing, and
// compiled to a plain register move.
#ifndef TARN_COMMON_BITS_H
#define TARN_COMMON_BITS_H

#include <cstdint>
#include <cstring>

namespace tarn {

inline std::uint32_t float_bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float bits_float(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline std::uint64_t double_bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double bits_double(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace tarn

#endif  // TARN_COMMON_BITS_H
