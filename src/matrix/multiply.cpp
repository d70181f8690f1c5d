/*
 * Exports the 4x4 product by handing a kernel of static functions to a wrapper that picks the
 * float mode.
 */
#include "../common/exact_float.h"

#include "flush_proof.h"
#include "product.h"

#include "tarn_math.h"

namespace {

struct Product {
  static TARN_ALWAYS_INLINE void run(float* result, const float* lhs, const float* rhs) {
    tarn::multiply_callers_matrices(result, lhs, rhs);
  }
  // Only the operands are tested; result is ignored because its old contents matter only where it
  // aliases one of them.
  static TARN_ALWAYS_INLINE bool clear_of_flush(float*, const float* lhs, const float* rhs) {
    return tarn::matrices_clear_of_flush(tarn::kProductFlushExponent, lhs, rhs);
  }
  static TARN_ALWAYS_INLINE void run_clear_of_flush(float* result, const float* lhs,
                                                    const float* rhs) {
    run(result, lhs, rhs);
  }
};

}  // namespace

extern "C" void tarn_matrix_multiply(tarn_matrix result, const tarn_matrix lhs,
                                     const tarn_matrix rhs) {
  // The guarded NEON form calls Product::run directly; other forms go through
  // run_in_default_float_mode.
  tarn::run_in_product_float_mode<Product>(result, lhs, rhs);
}
