#include "pack_scalar.h"
#include "tarn_math.h"

extern "C" void tarn_float_to_half(uint16_t* dst, const float* src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = tarn::pack_one(tarn::load_bits(src + i));
}
