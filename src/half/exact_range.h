// Which blocks the hardware conversion may pack (TARN_HALF_CONVERSION), and
// the one key every kernel tells them by.
//
// A block may be converted when every magnitude in it is zero or lies in
// (2^-14, 65536), open at both ends. AVX2 and AArch64 convert each value
// with its 13 low fraction bits cleared (kTruncateToHalf); AVX-512 converts
// the value itself, rounding toward zero with exceptions suppressed, which
// gives the same half. Cleared, such a value is a zero or a normal half
// exactly (from 65504 up to 65536 it is 65504, whose half is 0x7BFF, as the
// rule gives), so converting it rounds nothing, and no rounding, flush or
// exception control can change its result or raise a flag. A zero keeps its
// sign in every rounding mode and is no denormal. Zeros matter: vertex data
// holds them in runs, and one would otherwise send its whole block to the
// integer form.
//
// The key of a lane is the distance of the doubled pattern 2|x| (x + x,
// which drops the sign) from 2^31, in 32 bits. A block is taken when the
// signed maximum of its keys is below kExactRangeKeyLimit, 0x0F000000.
// Doubled, (2^-14, 65536) is the open interval from 0x71000000 to
// 0x8F000000, 2^31 - 0x0F000000 to 2^31 + 0x0F000000, so those lanes have
// keys below the limit. ±0 is as far from 2^31 as a pattern can be: its key,
// 2^31, is negative as signed. Every other lane's key is at least the limit
// and below 2^31: 2^-14 itself (key exactly the limit, as for 65536: it is
// left to the integer form, which packs it as well), the subnormals and the
// normals below 2^-14, 65536 and up, the infinities and every NaN (key at
// least 0x7F000000).
#ifndef TARN_HALF_EXACT_RANGE_H
#define TARN_HALF_EXACT_RANGE_H

#include <cstdint>

namespace tarn {

constexpr std::int32_t kExactRangeKeyLimit = 0x0F000000;

constexpr std::uint32_t kTruncateToHalf = 0xFFFFE000u;

}  // namespace tarn

#endif  // TARN_HALF_EXACT_RANGE_H
