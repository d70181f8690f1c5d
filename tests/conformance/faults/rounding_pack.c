/* Packing that rounds the dropped fraction bits to nearest (ties to even)
 * instead of truncating them, as a hardware conversion would; everything
 * else follows the library's rule. */
#include <string.h>

#include "tarn_math.h"

void tarn_float_to_half(uint16_t *dst, const float *src, int32_t count) {
  int32_t i;
  for (i = 0; i < count; ++i) {
    uint32_t v, e, h;
    uint16_t out;
    memcpy(&v, src + i, sizeof v);
    e = (v >> 23) & 0xFFu;
    if (e == 0xFFu) {
      h = 0x7C00u | ((v & 0x7FFFFFu) >> 13);
      if ((v & 0x7FFFFFu) != 0 && (h & 0x3FFu) == 0) h |= 1u;
    } else if (e <= 112u) {
      h = 0;
    } else if (e >= 143u) {
      h = 0x7C00u;
    } else {
      uint32_t rest = v & 0x1FFFu;
      h = ((e - 112u) << 10) | ((v & 0x7FFFFFu) >> 13);
      if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h; /* may carry up to 0x7C00 */
    }
    out = (uint16_t)(((v >> 16) & 0x8000u) | h);
    memcpy(dst + i, &out, sizeof out);
  }
}
