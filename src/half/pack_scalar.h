// Float to binary16 by bit manipulation alone: truncate the fraction, flush
// below 2^-14 to a signed zero, saturate from 2^16 to infinity. NaNs keep
// their top ten fraction bits; one whose surviving bits are all zero gets the
// lowest bit set so that it stays a NaN instead of becoming an infinity.
//
// Every vector form must give its bits; the tests hold them all to the rule
// as tests/reference.h writes it.
#ifndef TARN_HALF_PACK_SCALAR_H
#define TARN_HALF_PACK_SCALAR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn {

// Loads and stores go through memcpy so that packing in place (dst over src)
// is defined whatever the compiler assumes about float and uint16_t objects.
inline std::uint32_t load_bits(const float* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_half(std::uint16_t* p, std::uint16_t h) { std::memcpy(p, &h, sizeof h); }

inline std::uint16_t pack_one(std::uint32_t v) {
  const std::uint32_t sign = (v >> 16) & 0x8000u;
  const std::uint32_t e = (v >> 23) & 0xFFu;
  const std::uint32_t g = (v & 0x7FFFFFu) >> 13;
  std::uint32_t magnitude;
  if (e == 0xFFu) {
    const bool nan = (v & 0x7FFFFFu) != 0;
    magnitude = 0x7C00u | g | ((nan && g == 0) ? 1u : 0u);
  } else if (e <= 112u) {
    magnitude = 0;  // zero, single subnormal, or below the smallest normal half
  } else if (e >= 143u) {
    magnitude = 0x7C00u;  // 2^16 and up
  } else {
    magnitude = ((e - 112u) << 10) | g;
  }
  return static_cast<std::uint16_t>(sign | magnitude);
}

// Element by element, each input read before its output is written: output i
// covers bytes [2i, 2i+2), which no later input uses, so this is also the
// in-place tail of every vector form.
inline void pack_scalar(std::uint16_t* dst, const float* src, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) store_half(dst + i, pack_one(load_bits(src + i)));
}

// The kernel interface of every pack_*.h (float_to_half.cpp picks one):
// kBlock, pack_blocks for whole blocks and pack_part_block for fewer than
// kBlock elements. Here a block is one element.
namespace scalar {
constexpr std::size_t kBlock = 1;

inline std::size_t pack_blocks(std::uint16_t* dst, const float* src, std::size_t count) {
  pack_scalar(dst, src, count);
  return count;
}

inline void pack_part_block(std::uint16_t* dst, const float* src, std::size_t count) {
  pack_scalar(dst, src, count);
}
}  // namespace scalar

}  // namespace tarn

#endif  // TARN_HALF_PACK_SCALAR_H
