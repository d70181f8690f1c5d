// The one 4x4 product every matrix operation goes through.
#ifndef TARN_MATRIX_PRODUCT_H
#define TARN_MATRIX_PRODUCT_H

namespace tarn {

// result = lhs * rhs, column-major, each element summed strictly left to
// right: ((l0*r0 + l1*r1) + l2*r2) + l3*r3. result may be lhs and/or rhs.
void multiply_matrices(float* result, const float* lhs, const float* rhs);

// The same product when result shares no storage with lhs or rhs: written
// straight into result. Callers whose operands are their own locals use it,
// so that no room for an aliasing temporary is reserved beneath them.
void multiply_distinct(float* result, const float* lhs, const float* rhs);

// Same arithmetic, plain scalar code, always built: the reference the vector
// forms must match bit for bit. result must not alias lhs or rhs.
void multiply_scalar(float* result, const float* lhs, const float* rhs);

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_H
