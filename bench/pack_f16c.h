// The conversion instruction alone, rounding toward zero like the library's
// truncation but with none of its flush, saturation or NaN rules: the
// hardware limit for packing, not an equivalent of it. Two loops: the plain
// one, eight elements per iteration, and the same unrolled four times, for
// cores where the plain loop is bound by its own loop overhead (a load, a
// conversion and a store per iteration, beside the counter and branch)
// rather than by the conversion.
#ifndef TARN_BENCH_PACK_F16C_H
#define TARN_BENCH_PACK_F16C_H

#include <cstdint>

namespace tarn_bench {

// False when the CPU lacks F16C; pack_f16c_raw must not be called then.
bool cpu_has_f16c();
void pack_f16c_raw(std::uint16_t* dst, const float* src, std::int32_t count);
void pack_f16c_raw_unrolled(std::uint16_t* dst, const float* src, std::int32_t count);

}  // namespace tarn_bench

#endif  // TARN_BENCH_PACK_F16C_H
