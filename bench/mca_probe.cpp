// Calls every traced function once, with in-band arguments, so that an
// instruction trace of this program under qemu-user shows the exact path a
// typical call takes through the built code. bench/arm_mca.py compiles it
// with the library build's own compiler and flags, links it to the built
// libtarn_math.so, runs it under qemu with one instruction per translation
// block and hands the traced path of each function to llvm-mca.
//
// The peers live in this program, built for the same target with the same
// flags: the plain product with restrict operands (the same formula and
// bits as tarn's), cglm (NEON where __ARM_NEON is defined) and glm (plain
// code), and on AArch64 a plain fcvtn loop, the packing's hardware limit.
// They are cost references, not the same functions.
//
// Each call goes through a volatile function pointer so that nothing is
// inlined into main and every argument is opaque: the traced code is the
// out-of-line function a client calls.
#include <dlfcn.h>
#if defined(__aarch64__)
#  include <arm_neon.h>
#endif

#include <cglm/cglm.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "tarn_math.h"

extern "C" {

// result = lhs * rhs, the library's formula and bracketing, operands that
// never overlap: what a compiler makes of the definition with no aliasing
// to honour.
__attribute__((noinline)) void peer_reference_product(float* __restrict result,
                                                      const float* __restrict lhs,
                                                      const float* __restrict rhs) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      result[4 * j + i] =
          ((lhs[i] * rhs[4 * j] + lhs[4 + i] * rhs[4 * j + 1]) + lhs[8 + i] * rhs[4 * j + 2]) +
          lhs[12 + i] * rhs[4 * j + 3];
    }
  }
}

__attribute__((noinline)) void peer_cglm_product(mat4 lhs, mat4 rhs, mat4 result) {
  glm_mat4_mul(lhs, rhs, result);
}
__attribute__((noinline)) void peer_cglm_translate(mat4 m, float x, float y, float z) {
  vec3 v = {x, y, z};
  glm_translate(m, v);
}
__attribute__((noinline)) void peer_cglm_rotate(mat4 m, float degrees, float x, float y, float z) {
  vec3 axis = {x, y, z};
  glm_rotate(m, glm_rad(degrees), axis);
}
__attribute__((noinline)) void peer_cglm_scale(mat4 m, float x, float y, float z) {
  vec3 v = {x, y, z};
  glm_scale(m, v);
}

__attribute__((noinline)) void peer_glm_product(glm::mat4* result, const glm::mat4* lhs,
                                                const glm::mat4* rhs) {
  *result = *lhs * *rhs;
}
__attribute__((noinline)) void peer_glm_translate(glm::mat4* m, float x, float y, float z) {
  *m = glm::translate(*m, glm::vec3(x, y, z));
}
__attribute__((noinline)) void peer_glm_rotate(glm::mat4* m, float degrees, float x, float y,
                                               float z) {
  *m = glm::rotate(*m, glm::radians(degrees), glm::vec3(x, y, z));
}
__attribute__((noinline)) void peer_glm_scale(glm::mat4* m, float x, float y, float z) {
  *m = glm::scale(*m, glm::vec3(x, y, z));
}

// The rotation as its definition reads: cosine and sine from the C library
// in double, the axis normalised by a square root and three divisions, R,
// and the product of R with a saved copy. The same bits as tarn's rotation
// wherever the C library's results are correctly rounded to float (the
// probe checks them at its angle): the yardstick for tarn's own cosine and
// sine. Traced with the C library's code included.
__attribute__((noinline)) void peer_double_libm_rotate(float* m, float degrees, float x, float y,
                                                       float z) {
  const float theta = degrees * -3.14159274f / 180.0f;
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const float n = (x * x + y * y) + z * z;
  if (n == 0.0f) return;
  float saved[16];
  std::memcpy(saved, m, sizeof saved);
  if (n != 1.0f) {
    const float l = std::sqrt(n);
    x = x / l;
    y = y / l;
    z = z / l;
  }
  const float k = 1.0f - c;
  const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z;
  const float r[16] = {
      c + k * xx,     s * z + k * xy, k * xz - s * y, 0.0f,  //
      k * xy - s * z, c + k * yy,     k * yz + s * x, 0.0f,  //
      s * y + k * xz, k * yz - s * x, c + k * zz,     0.0f,  //
      0.0f,           0.0f,           0.0f,           1.0f,
  };
  peer_reference_product(m, r, saved);
}

#if defined(__aarch64__)
// The hardware limit for the packing on AArch64: fcvtn on eight floats per
// turn, rounding as FPCR says, with none of the packing's rules.
__attribute__((noinline)) void peer_fcvtn_pack(std::uint16_t* dst, const float* src, int count) {
  for (int i = 0; i + 8 <= count; i += 8) {
    const float16x4_t low = vcvt_f16_f32(vld1q_f32(src + i));
    vst1q_u16(dst + i, vreinterpretq_u16_f16(vcvt_high_f16_f32(low, vld1q_f32(src + i + 4))));
  }
}
#endif

}  // extern "C"

namespace {

// The floating-point control register's flush-to-zero bit (FPSCR.FZ on
// ARMv7, FPCR.FZ on AArch64, bit 24 of both): set, with round to nearest,
// in every thread of a program linked with -ffast-math on AArch64 Linux and
// by engines that flush for speed.
constexpr unsigned long kFlushToZero = 1ul << 24;

unsigned long fp_control() {
  unsigned long value;
#if defined(__aarch64__)
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
#else
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(value));
#endif
  return value;
}

void set_fp_control(unsigned long value) {
#if defined(__aarch64__)
  __asm__ __volatile__("msr fpcr, %0" : : "r"(value) : "memory");
#else
  __asm__ __volatile__("vmsr fpscr, %0" : : "r"(value) : "memory");
#endif
}

template <typename F>
F opaque(F f) {
  F volatile p = f;
  return p;
}

// An ordinary transform: every element live, nothing special-cased, and
// full fractions, so that products round and a fused or reordered sum would
// show in the bits.
void fill(float* m, float seed) {
  for (int k = 0; k < 16; ++k)
    m[k] = seed + 0.3f * static_cast<float>(k) - 0.7f * static_cast<float>(k % 3);
}

void print_object(const char* role, const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    std::fprintf(stderr, "mca_probe: dladdr failed for the %s\n", role);
    return;
  }
  std::printf("object %s %p %s\n", role, info.dli_fbase, info.dli_fname);
}

}  // namespace

int main(int argc, char** argv) {
  // Two packing lengths: the trace of the longer call minus the shorter one
  // is the block loop's steady state.
  int pack_short = 512, pack_long = 1024;
  if (argc == 3) {
    pack_short = std::atoi(argv[1]);
    pack_long = std::atoi(argv[2]);
  }
  print_object("library", reinterpret_cast<const void*>(&tarn_matrix_multiply));
  print_object("program", reinterpret_cast<const void*>(&peer_reference_product));
  // Where the C library's double cosine is defined: the peers' rotations
  // are traced into it.
  print_object("libm", dlsym(RTLD_DEFAULT, "cos"));
  std::fflush(stdout);

  alignas(16) float a[16], b[16], out[16], m[16];
  fill(a, 1.0f);
  fill(b, -0.75f);

  opaque(tarn_matrix_identity)(m);
  opaque(tarn_matrix_copy)(out, a);
  if (std::memcmp(out, a, sizeof out) != 0) {
    std::fprintf(stderr, "mca_probe: tarn_matrix_copy did not copy\n");
    return 3;
  }

  opaque(tarn_matrix_multiply)(out, a, b);
  fill(m, 0.5f);
  opaque(tarn_matrix_translate)(m, 0.5f, -1.25f, 2.0f);
  float translated[16];
  std::memcpy(translated, m, sizeof translated);
  fill(m, 0.5f);
  // An unnormalised axis, as in the typical call: 30 degrees about (1, 1, 1).
  opaque(tarn_matrix_rotate)(m, 30.0f, 1.0f, 1.0f, 1.0f);
  float rotated[16];
  std::memcpy(rotated, m, sizeof rotated);
  fill(m, 0.5f);
  opaque(tarn_matrix_scale)(m, 2.0f, 0.5f, -3.0f);
  float scaled[16];
  std::memcpy(scaled, m, sizeof scaled);

  alignas(16) float reference[16];
  opaque(peer_reference_product)(reference, a, b);
  // The reference stands for tarn's bits; if this build disagrees, its
  // figures would compare different functions.
  if (std::memcmp(reference, out, sizeof out) != 0) {
    std::fprintf(stderr,
                 "mca_probe: the plain product's bits differ from tarn_matrix_multiply's\n");
    return 3;
  }

  // The literal rotation stands for tarn's bits at this angle; if this
  // build disagrees, its figures would compare different functions.
  alignas(16) float dm[16];
  fill(dm, 0.5f);
  opaque(peer_double_libm_rotate)(dm, 30.0f, 1.0f, 1.0f, 1.0f);
  if (std::memcmp(dm, rotated, sizeof dm) != 0) {
    std::fprintf(stderr,
                 "mca_probe: the literal rotation's bits differ from tarn_matrix_rotate's\n");
    return 3;
  }

  alignas(16) mat4 ca, cb, cout, cm;
  std::memcpy(ca, a, sizeof ca);
  std::memcpy(cb, b, sizeof cb);
  opaque(peer_cglm_product)(ca, cb, cout);
  fill(&cm[0][0], 0.5f);
  opaque(peer_cglm_translate)(cm, 0.5f, -1.25f, 2.0f);
  fill(&cm[0][0], 0.5f);
  opaque(peer_cglm_rotate)(cm, 30.0f, 1.0f, 1.0f, 1.0f);
  fill(&cm[0][0], 0.5f);
  opaque(peer_cglm_scale)(cm, 2.0f, 0.5f, -3.0f);

  glm::mat4 ga, gb, gout, gm;
  std::memcpy(&ga, a, sizeof ga);
  std::memcpy(&gb, b, sizeof gb);
  opaque(peer_glm_product)(&gout, &ga, &gb);
  fill(&gm[0][0], 0.5f);
  opaque(peer_glm_translate)(&gm, 0.5f, -1.25f, 2.0f);
  fill(&gm[0][0], 0.5f);
  opaque(peer_glm_rotate)(&gm, 30.0f, 1.0f, 1.0f, 1.0f);
  fill(&gm[0][0], 0.5f);
  opaque(peer_glm_scale)(&gm, 2.0f, 0.5f, -3.0f);

  // An angle past 45 degrees, which needs the argument reduction: 137.5
  // degrees about (0.3, -0.5, 0.8), for each in the same order.
  fill(m, 0.5f);
  opaque(tarn_matrix_rotate)(m, 137.5f, 0.3f, -0.5f, 0.8f);
  fill(dm, 0.5f);
  opaque(peer_double_libm_rotate)(dm, 137.5f, 0.3f, -0.5f, 0.8f);
  if (std::memcmp(dm, m, sizeof dm) != 0) {
    std::fprintf(stderr,
                 "mca_probe: the literal rotation's bits differ from tarn_matrix_rotate's "
                 "at 137.5 degrees\n");
    return 3;
  }
  fill(&cm[0][0], 0.5f);
  opaque(peer_cglm_rotate)(cm, 137.5f, 0.3f, -0.5f, 0.8f);
  fill(&gm[0][0], 0.5f);
  opaque(peer_glm_rotate)(&gm, 137.5f, 0.3f, -0.5f, 0.8f);

  // The same calls from a thread that flushes to zero (the rotation at both
  // angles): the path such a caller takes, whether the call computes in that
  // mode or switches for it.
  // The same bits, or the figures would compare different functions.
  const unsigned long default_mode = fp_control();
  set_fp_control(default_mode | kFlushToZero);
  alignas(16) float flushing[5][16];
  opaque(tarn_matrix_multiply)(flushing[0], a, b);
  fill(flushing[1], 0.5f);
  opaque(tarn_matrix_translate)(flushing[1], 0.5f, -1.25f, 2.0f);
  fill(flushing[2], 0.5f);
  opaque(tarn_matrix_rotate)(flushing[2], 30.0f, 1.0f, 1.0f, 1.0f);
  fill(flushing[4], 0.5f);
  opaque(tarn_matrix_rotate)(flushing[4], 137.5f, 0.3f, -0.5f, 0.8f);
  fill(flushing[3], 0.5f);
  opaque(tarn_matrix_scale)(flushing[3], 2.0f, 0.5f, -3.0f);
  set_fp_control(default_mode);
  const float* const in_default_mode[5] = {out, translated, rotated, scaled, m};
  for (int f = 0; f < 5; ++f) {
    if (std::memcmp(flushing[f], in_default_mode[f], sizeof flushing[f]) != 0) {
      std::fprintf(stderr, "mca_probe: call %d gave other bits with flush-to-zero set\n", f);
      return 3;
    }
  }

  // Values in the normal half range, the common case of vertex data.
  static float src[1 << 16];
  static uint16_t dst[1 << 16];
  const int longest = pack_long > pack_short ? pack_long : pack_short;
  if (pack_short <= 0 || longest > (1 << 16)) {
    std::fprintf(stderr, "mca_probe: packing lengths must be in 1..65536\n");
    return 2;
  }
  for (int i = 0; i < longest; ++i) src[i] = 0.001f + 3.75f * static_cast<float>(i % 97);
  opaque(tarn_float_to_half)(dst, src, pack_short);
  opaque(tarn_float_to_half)(dst, src, pack_long);
#if defined(__aarch64__)
  opaque(peer_fcvtn_pack)(dst, src, pack_short);
  opaque(peer_fcvtn_pack)(dst, src, pack_long);
#endif

  // Keeps every result observable.
  float sum = out[5] + cout[1][1] + gout[1][1] + m[3] + cm[0][3] + gm[0][3] + dst[7];
  std::printf("checksum %g\n", static_cast<double>(sum));
  return 0;
}
