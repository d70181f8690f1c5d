// NEON packing, eight floats to eight halves per step. The integer form
// (32-bit ARM NEON float arithmetic flushes subnormals; integer lanes are
// exact on both ARM widths) packs everything on 32-bit ARM, and on AArch64
// the blocks that the conversion instruction cannot take exactly (see
// below). Its steps are those of the SSE2 form: the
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

#include "../common/isa.h"
#include "exact_range.h"
#include "pack_scalar.h"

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

#if TARN_HALF_CONVERSION
// AArch64: a block whose magnitudes are all zero or in (2^-14, 65536) goes
// through fcvtn with the low fraction bits cleared, which makes each value a
// zero or a normal half exactly. fcvtn follows FPCR, and that is why only
// such blocks take it: with nothing to round, the rounding mode cannot
// matter (a zero keeps its sign in every mode); with no subnormal input or
// result (a zero is neither), neither can FZ or FZ16; the alternative half
// format (AHP) encodes these values as IEEE does, since it differs only at
// the top exponent, which they never reach; and DN acts only on NaNs. Every
// other block, where some lane would be rounded into a subnormal, overflow
// (which directed rounding and AHP change) or be a NaN (whose quiet bit the
// conversion sets), takes the integer form.
//
// The range key of each lane (exact_range.h says which lanes it lets
// through, and why): the distance of the doubled pattern from 2^31, one
// absolute difference here.
inline int32x4_t range_key_neon(uint32x4_t v) {
  return vreinterpretq_s32_u32(vabdq_u32(vshlq_n_u32(v, 1), vdupq_n_u32(0x80000000u)));
}

// The compare's four 32-bit lanes, narrowed to halves, fit one 64-bit word.
inline bool all_in_exact_range_neon(int32x4_t largest_key) {
  const uint32x4_t outside = vcgtq_s32(largest_key, vdupq_n_s32(kExactRangeKeyLimit - 1));
  return vget_lane_u64(vreinterpret_u64_u16(vmovn_u32(outside)), 0) == 0;
}

inline uint16x8_t convert8_neon(uint32x4_t t0, uint32x4_t t1) {
  const float16x4_t low = vcvt_f16_f32(vreinterpretq_f32_u32(t0));
  return vreinterpretq_u16_f16(vcvt_high_f16_f32(low, vreinterpretq_f32_u32(t1)));
}

inline uint32x4_t load4_neon(const float* p) {
  uint32x4_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store8_neon(std::uint16_t* p, uint16x8_t h) { std::memcpy(p, &h, sizeof h); }

// Thirty-two floats per turn with one test: on an in-order core (Cortex-A53)
// the test's chain of dependent steps, ending in the branch, takes longer
// than the conversions, and one test over four blocks pays it once for all
// of them while their conversions overlap. As on x86 (pack_avx2.h), a turn
// that fails the test starts a run of the integer form in a loop of its own,
// which tests again only every fourth turn. Named values, not arrays: GCC
// keeps arrays of vectors on the stack. Returns how many it packed.
inline std::size_t pack_blocks32_convert_or_neon(std::uint16_t* dst, const float* src,
                                                 std::size_t count) {
  const uint32x4_t truncate = vdupq_n_u32(kTruncateToHalf);
  std::size_t i = 0;
  while (i + 32 <= count) {
    const uint32x4_t v0 = load4_neon(src + i), v1 = load4_neon(src + i + 4);
    const uint32x4_t v2 = load4_neon(src + i + 8), v3 = load4_neon(src + i + 12);
    const uint32x4_t v4 = load4_neon(src + i + 16), v5 = load4_neon(src + i + 20);
    const uint32x4_t v6 = load4_neon(src + i + 24), v7 = load4_neon(src + i + 28);
    const uint32x4_t t0 = vandq_u32(v0, truncate), t1 = vandq_u32(v1, truncate);
    const uint32x4_t t2 = vandq_u32(v2, truncate), t3 = vandq_u32(v3, truncate);
    const uint32x4_t t4 = vandq_u32(v4, truncate), t5 = vandq_u32(v5, truncate);
    const uint32x4_t t6 = vandq_u32(v6, truncate), t7 = vandq_u32(v7, truncate);
    const int32x4_t largest =
        vmaxq_s32(vmaxq_s32(vmaxq_s32(range_key_neon(v0), range_key_neon(v1)),
                            vmaxq_s32(range_key_neon(v2), range_key_neon(v3))),
                  vmaxq_s32(vmaxq_s32(range_key_neon(v4), range_key_neon(v5)),
                            vmaxq_s32(range_key_neon(v6), range_key_neon(v7))));
    // Expected: GCC otherwise computes the integer form before the branch too.
    if (__builtin_expect(all_in_exact_range_neon(largest), 1)) {
      // All four converted before any is stored: a store may overlap the
      // inputs (in place), so the compiler could not reuse loaded values
      // across it and would read them again.
      const uint16x8_t h0 = convert8_neon(t0, t1), h1 = convert8_neon(t2, t3);
      const uint16x8_t h2 = convert8_neon(t4, t5), h3 = convert8_neon(t6, t7);
      store8_neon(dst + i, h0);
      store8_neon(dst + i + 8, h1);
      store8_neon(dst + i + 16, h2);
      store8_neon(dst + i + 24, h3);
      i += 32;
      continue;
    }
    // Read again in the run: safe in place too, since each store ends below
    // the inputs that are read after it.
    const std::size_t run_end = count - i >= 4 * 32 ? i + 4 * 32 : count - count % 32;
    for (; i < run_end; i += 8) {
      store8_neon(dst + i, pack8_neon(load4_neon(src + i), load4_neon(src + i + 4)));
    }
  }
  return i;
}

// The same test and choice for one block of eight.
inline uint16x8_t pack8_convert_or_neon(uint32x4_t v0, uint32x4_t v1) {
  const uint32x4_t truncate = vdupq_n_u32(kTruncateToHalf);
  const uint32x4_t t0 = vandq_u32(v0, truncate);
  const uint32x4_t t1 = vandq_u32(v1, truncate);
  if (__builtin_expect(all_in_exact_range_neon(vmaxq_s32(range_key_neon(v0), range_key_neon(v1))),
                       1))
    return convert8_neon(t0, t1);
  return pack8_neon(v0, v1);
}
#endif

// Whole blocks of eight; returns how many elements it packed. Loads and
// stores go through memcpy, which is defined for any alignment and aliasing
// and compiles to plain vector loads and stores. Each block is read before
// its outputs, which lie below its own inputs, are written.
namespace neon {
constexpr std::size_t kBlock = 8;

inline std::size_t pack_blocks(std::uint16_t* dst, const float* src, std::size_t count) {
#if TARN_HALF_CONVERSION
  std::size_t i = pack_blocks32_convert_or_neon(dst, src, count);
#else
  std::size_t i = 0;
#endif
  for (; i + 8 <= count; i += 8) {
    uint32x4_t v0;
    uint32x4_t v1;
    std::memcpy(&v0, src + i, sizeof v0);
    std::memcpy(&v1, src + i + 4, sizeof v1);
#if TARN_HALF_CONVERSION
    const uint16x8_t h = pack8_convert_or_neon(v0, v1);
#else
    const uint16x8_t h = pack8_neon(v0, v1);
#endif
    std::memcpy(dst + i, &h, sizeof h);
  }
  return i;
}

inline void pack_part_block(std::uint16_t* dst, const float* src, std::size_t count) {
  pack_scalar(dst, src, count);
}
}  // namespace neon

}  // namespace tarn

#endif  // TARN_HALF_PACK_NEON_H
