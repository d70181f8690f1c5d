/* One call of one export, named on the command line, for
   check_neon_float.cmake to trace under qemu-user. Each case also says
   whether NEON float arithmetic may run in it: only in a product whose
   operands all pass the guard, and only in a build that has the guarded
   NEON product. Everything else (a rejected operand anywhere, the functions
   with no guard) must stay in VFP, which keeps subnormals.

   Printed for the checker: where the library's code is mapped, the entry
   of the export called, and the expectation. */
#define _GNU_SOURCE
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "common/isa.h"
#include "tarn_math.h"

/* The product has its guarded NEON form exactly where the ISA switch picks
   NEON on 32-bit ARM; everywhere else no NEON float arithmetic may run. */
#if TARN_ISA == TARN_ISA_NEON && TARN_ARM_WIDTH == 32
#  define GUARDED_NEON_PRODUCT 1
#else
#  define GUARDED_NEON_PRODUCT 0
#endif

static int print_library_text(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  if (!strstr(info->dlpi_name, "libtarn_math.so")) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    if (ph->p_type == PT_LOAD && (ph->p_flags & PF_X)) {
      const uintptr_t start = info->dlpi_addr + ph->p_vaddr;
      printf("library 0x%08lx 0x%08lx\n", (unsigned long)start,
             (unsigned long)(start + ph->p_memsz));
    }
  }
  return 1;
}

/* The Thumb bit cleared: the address of the first instruction. */
static void print_entry(void (*function)(void)) {
  printf("entry 0x%08lx\n", (unsigned long)((uintptr_t)function & ~(uintptr_t)1));
}

static float from_bits(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/* Ordinary operands, every one inside the guard's band. */
static void fill(float* m, float first) {
  for (int k = 0; k < 16; ++k) m[k] = first + 0.25f * (float)k;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s CASE\n", argv[0]);
    return 2;
  }
  const char* name = argv[1];
  /* volatile: the compiler must not fold the inputs into the call. */
  static volatile float sink;
  tarn_matrix a, b, out;
  fill(a, 1.5f);
  fill(b, -2.0f);
  fill(out, 0.0f);
  const float subnormal = from_bits(0x00000003u);  /* 3 * 2^-149 */
  const float below_band = from_bits(0x25800000u); /* 2^-52, normal, under the guard's 2^-51 */
  int neon_allowed = 0;

  dl_iterate_phdr(print_library_text, NULL);
  if (!strcmp(name, "multiply.passed")) {
    print_entry((void (*)(void))tarn_matrix_multiply);
    tarn_matrix_multiply(out, a, b);
    neon_allowed = 1;
  } else if (!strcmp(name, "multiply.subnormal_lhs")) {
    a[5] = subnormal;
    print_entry((void (*)(void))tarn_matrix_multiply);
    tarn_matrix_multiply(out, a, b);
  } else if (!strcmp(name, "multiply.small_rhs")) {
    b[14] = below_band;
    print_entry((void (*)(void))tarn_matrix_multiply);
    tarn_matrix_multiply(out, a, b);
  } else if (!strcmp(name, "translate.passed")) {
    print_entry((void (*)(void))tarn_matrix_translate);
    tarn_matrix_translate(a, 0.5f, -3.0f, 7.0f);
    neon_allowed = 1;
  } else if (!strcmp(name, "translate.subnormal_matrix")) {
    a[2] = -subnormal;
    print_entry((void (*)(void))tarn_matrix_translate);
    tarn_matrix_translate(a, 0.5f, -3.0f, 7.0f);
  } else if (!strcmp(name, "translate.subnormal_offset")) {
    print_entry((void (*)(void))tarn_matrix_translate);
    tarn_matrix_translate(a, 0.5f, subnormal, 7.0f);
  } else if (!strcmp(name, "rotate.passed")) {
    print_entry((void (*)(void))tarn_matrix_rotate);
    tarn_matrix_rotate(a, 30.0f, 1.0f, 1.0f, 1.0f);
    neon_allowed = 1;
  } else if (!strcmp(name, "rotate.subnormal_matrix")) {
    a[9] = subnormal;
    print_entry((void (*)(void))tarn_matrix_rotate);
    tarn_matrix_rotate(a, 30.0f, 1.0f, 1.0f, 1.0f);
  } else if (!strcmp(name, "scale")) {
    a[4] = subnormal;
    print_entry((void (*)(void))tarn_matrix_scale);
    tarn_matrix_scale(a, 2.0f, 0.5f, -3.0f);
  } else if (!strcmp(name, "identity")) {
    print_entry((void (*)(void))tarn_matrix_identity);
    tarn_matrix_identity(a);
  } else if (!strcmp(name, "copy")) {
    print_entry((void (*)(void))tarn_matrix_copy);
    tarn_matrix_copy(out, a);
  } else if (!strcmp(name, "float_to_half")) {
    float src[40];
    uint16_t dst[40];
    for (int k = 0; k < 40; ++k) src[k] = (k % 3 == 0) ? subnormal * (float)k : 1.0f + (float)k;
    print_entry((void (*)(void))tarn_float_to_half);
    tarn_float_to_half(dst, src, 40);
    sink = (float)dst[7];
  } else {
    fprintf(stderr, "%s: unknown case '%s'\n", argv[0], name);
    return 2;
  }
  sink = out[3] + a[6];
  printf("expect %s\n", neon_allowed && GUARDED_NEON_PRODUCT ? "neon-float" : "none");
  return 0;
}
