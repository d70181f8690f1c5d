// Which blocks the hardware conversion may pack (TARN_HALF_CONVERSION), and
// the one key every kernel tells them by.
//
// A block may be converted when the magnitude of every lane's pattern p is
// zero or lies in (2^-14, 65536), open at both ends. What is converted is t,
// the input with its 13 low fraction bits cleared (kTruncateToHalf), or on
// AVX-512 the input itself, rounded toward zero with exceptions suppressed,
// which gives t's half. Such a t is a zero or a normal half exactly, so
// converting it rounds nothing, and no rounding, flush or exception control
// can change its result or raise a flag. p is t on AVX2 (whose loads then
// feed the clearing alone) and the input on AVX-512 and AArch64; an input
// lane that passes also passes as t, so either is safe.
//
// The key of a lane is the distance of the doubled pattern 2|p| (p + p,
// which drops the sign) from 2^31, in 32 bits. A block is taken when the
// signed maximum of its keys is below kExactRangeKeyLimit, 0x0F000000.
// Doubled, (2^-14, 65536) is the open interval from 0x71000000 to 0x8F000000,
// 2^31 - 0x0F000000 to 2^31 + 0x0F000000, so the lanes taken are exactly:
//
// - |p| = 0, key 2^31, which is negative as signed: ±0, and for p = t also
//   the subnormals below 2^-136, whose bits all lie in the cleared part. The
//   rule packs both to the zero of the input's sign, which is what
//   converting t, that zero exactly, gives; t is no denormal, so
//   denormals-are-zero and the denormal flag are not touched. (A zero in a
//   block matters: vertex data holds them in runs, and one would otherwise
//   send its whole block to the integer form.)
// - |p| in (2^-14, 65536), key below the limit. For p = t these are the
//   magnitudes from 2^-14 + 2^-24 up to 65536 exclusive; from 65504 up, t is
//   65504, whose half is 0x7BFF, as the rule gives.
//
// Every other lane's key is at least the limit and below 2^31: 2^-14 itself
// (key exactly the limit, as for 65536: it is left to the integer form,
// which packs it as well), the subnormals and normals below 2^-14 not named
// above, 65536 and up, the infinities and every NaN (|p| of at least
// 0x7F800000, key at least 0x7F000000; a NaN whose payload lies only in the
// cleared bits has an infinity's pattern as t, and is not converted either).
#ifndef TARN_HALF_EXACT_RANGE_H
#define TARN_HALF_EXACT_RANGE_H

#include <cstdint>

namespace tarn {

constexpr std::int32_t kExactRangeKeyLimit = 0x0F000000;

constexpr std::uint32_t kTruncateToHalf = 0xFFFFE000u;

}  // namespace tarn

#endif  // TARN_HALF_EXACT_RANGE_H
