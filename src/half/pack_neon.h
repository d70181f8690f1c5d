// NEON packing, eight floats to eight halves per step, integer operations
// only (32-bit ARM NEON float arithmetic flushes subnormals; integer lanes
// are exact on both ARM widths). The steps are those of the SSE2 form: the
// saturating narrow to 16 bits pins everything from 2^17 up at 0x7FFF, a
// 16-bit minimum saturates to infinity, a compare flushes below 2^-14, NaN
// lanes get their fraction back with the lowest bit forced on when the top
// ten are zero, and the sign is the top bit of each input's upper half.
#ifndef TARN_HALF_PACK_NEON_H
#define TARN_HALF_PACK_NEON_H

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn {

inline uint16x8_t pack8_neon(uint32x4_t v0, uint32x4_t v1) {
  const uint32x4_t magnitude_mask = vdupq_n_u32(0x7FFFFFFFu);
  const uint32x4_t infinity = vdupq_n_u32(0x7F800000u);
  const int32x4_t rebias = vdupq_n_s32(112 << 10);
  const uint32x4_t fraction_mask = vdupq_n_u32(0x3FFu);

  const uint32x4_t a0 = vandq_u32(v0, magnitude_mask);
  const uint32x4_t a1 = vandq_u32(v1, magnitude_mask);
  const uint32x4_t x0 = vshrq_n_u32(a0, 13);  // exponent and top ten fraction bits
  const uint32x4_t x1 = vshrq_n_u32(a1, 13);

  // (e - 112) << 10 | g, signed, narrowed with saturation.
  int16x8_t h = vcombine_s16(vqmovn_s32(vsubq_s32(vreinterpretq_s32_u32(x0), rebias)),
                             vqmovn_s32(vsubq_s32(vreinterpretq_s32_u32(x1), rebias)));
  h = vminq_s16(h, vdupq_n_s16(0x7C00));
  h = vandq_s16(h, vreinterpretq_s16_u16(vcgtq_s16(h, vdupq_n_s16(0x03FF))));

  const uint16x8_t nan =
      vcombine_u16(vmovn_u32(vcgtq_u32(a0, infinity)), vmovn_u32(vcgtq_u32(a1, infinity)));
  const int16x8_t fraction = vreinterpretq_s16_u16(vcombine_u16(
      vmovn_u32(vandq_u32(x0, fraction_mask)), vmovn_u32(vandq_u32(x1, fraction_mask))));
  const uint16x8_t nan_fraction =
      vandq_u16(nan, vreinterpretq_u16_s16(vmaxq_s16(fraction, vdupq_n_s16(1))));

  const uint16x8_t sign =
      vandq_u16(vcombine_u16(vshrn_n_u32(v0, 16), vshrn_n_u32(v1, 16)), vdupq_n_u16(0x8000u));
  return vorrq_u16(vorrq_u16(vreinterpretq_u16_s16(h), nan_fraction), sign);
}

// Whole blocks of eight; returns how many elements it packed. Loads and
// stores go through memcpy, which is defined for any alignment and aliasing
// and compiles to plain vector loads and stores. Each block is read before
// its outputs, which lie below its own inputs, are written.
inline std::size_t pack_blocks_neon(std::uint16_t* dst, const float* src, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint32x4_t v0;
    uint32x4_t v1;
    std::memcpy(&v0, src + i, sizeof v0);
    std::memcpy(&v1, src + i + 4, sizeof v1);
    const uint16x8_t h = pack8_neon(v0, v1);
    std::memcpy(dst + i, &h, sizeof h);
  }
  return i;
}

}  // namespace tarn

#endif  // TARN_HALF_PACK_NEON_H
