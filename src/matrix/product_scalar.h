// The product's scalar form, always built: the library's product where no
// vector form applies and the exact fall-back of the guarded one. Every
// vector form must give its bits; the tests hold them all to the documented
// formula as tests/reference.h writes it.
#ifndef TARN_MATRIX_PRODUCT_SCALAR_H
#define TARN_MATRIX_PRODUCT_SCALAR_H

#include "../common/compiler_hints.h"
#include "../common/scalar_float.h"

namespace tarn {

// The four rows of lhs, held as values: read once, before anything is stored.
struct RowsInRegisters {
  float l[16];
};

// Column j of the product from the lhs values and column j of rhs, the
// four rows in step. Each element is ((l0*r0 + l1*r1) + l2*r2) + l3*r3; with
// contraction off every product and every sum is rounded to single on its
// own.
inline TARN_ALWAYS_INLINE void store_column(float* out, const RowsInRegisters& m, float r0,
                                            float r1, float r2, float r3) {
  const float* l = m.l;
  float a0 = add(mul(l[0], r0), mul(l[4], r1));
  float a1 = add(mul(l[1], r0), mul(l[5], r1));
  float a2 = add(mul(l[2], r0), mul(l[6], r1));
  float a3 = add(mul(l[3], r0), mul(l[7], r1));
  keep_sums_in_flight(a0, a1, a2, a3);
  a0 = add(a0, mul(l[8], r2));
  a1 = add(a1, mul(l[9], r2));
  a2 = add(a2, mul(l[10], r2));
  a3 = add(a3, mul(l[11], r2));
  keep_sums_in_flight(a0, a1, a2, a3);
  out[0] = add(a0, mul(l[12], r3));
  out[1] = add(a1, mul(l[13], r3));
  out[2] = add(a2, mul(l[14], r3));
  out[3] = add(a3, mul(l[15], r3));
}

// The same elements in the same order, with each operand read once: all of
// lhs before the first store (result may be lhs), and column j of rhs
// before column j of result is written (result may be rhs; a later column
// of result never overlaps an earlier column of rhs). So it is alias-safe
// without a copy aside. A plain loop storing each element as soon as it is
// summed could not be, and since result may alias the operands the compiler
// would have to reload both after every store, 128 loads for 32 values.
// Sixteen lhs values, four of rhs and the sums fit the 32 single registers
// of VFPv3-D16. The element-by-element initialiser, not a loop, keeps GCC
// from turning the read into a block copy to the stack.
inline TARN_ALWAYS_INLINE void multiply_scalar_in_registers(float* result, const float* lhs,
                                                            const float* rhs) {
  const RowsInRegisters l = {{lhs[0], lhs[1], lhs[2], lhs[3], lhs[4], lhs[5], lhs[6], lhs[7],
                              lhs[8], lhs[9], lhs[10], lhs[11], lhs[12], lhs[13], lhs[14],
                              lhs[15]}};
  store_column(result, l, rhs[0], rhs[1], rhs[2], rhs[3]);
  store_column(result + 4, l, rhs[4], rhs[5], rhs[6], rhs[7]);
  store_column(result + 8, l, rhs[8], rhs[9], rhs[10], rhs[11]);
  store_column(result + 12, l, rhs[12], rhs[13], rhs[14], rhs[15]);
}

// use(T), T the translation by (tx, ty, tz) in a local array, written out
// whole: calling the exported identity would go through the PLT (a client's
// library may interpose it), and filling a zeroed array invites a memset
// call. An initialiser, not a returned or assigned array: for those GCC's
// x86-64-v3 and v4 code stores T in another way, which timed no faster on
// an AMD EPYC (Zen 5).
template <typename Use>
inline TARN_ALWAYS_INLINE void with_translation(float tx, float ty, float tz, const Use& use) {
  const float translation[16] = {
      1.0f, 0.0f, 0.0f, 0.0f,  //
      0.0f, 1.0f, 0.0f, 0.0f,  //
      0.0f, 0.0f, 1.0f, 0.0f,  //
      tx,   ty,   tz,   1.0f,
  };
  use(translation);
}

}  // namespace tarn

#endif  // TARN_MATRIX_PRODUCT_SCALAR_H
