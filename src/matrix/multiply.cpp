#include "../common/exact_float.h"

#include "flush_proof.h"
#include "product.h"

#include "tarn_math.h"

extern "C" void tarn_matrix_multiply(tarn_matrix result, const tarn_matrix lhs,
                                     const tarn_matrix rhs) {
  // The operands are loaded after any switch (see common/float_mode.h).
  tarn::in_product_float_mode(
      [&]() TARN_ALWAYS_INLINE_LAMBDA {
        return tarn::matrices_clear_of_flush(tarn::kProductFlushExponent, lhs, rhs);
      },
      [&](auto) TARN_ALWAYS_INLINE_LAMBDA { tarn::multiply_matrices(result, lhs, rhs); });
}
