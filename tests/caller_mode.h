/*
 * Floating-point modes a calling thread may set, for the tests that call the
 * library from inside them: each rounding direction (through fesetround,
 * which on 32-bit x86 sets the x87 control word as well) and the target's
 * flush controls, alone and combined. Plain C so that the conformance check
 * can be built to run in one of them (conformance/in_caller_mode.c); the
 * register access is this file's own, not the library's.
 */
#ifndef TARN_TESTS_CALLER_MODE_H
#define TARN_TESTS_CALLER_MODE_H

#include <fenv.h>
#include <stdint.h>
#include <string.h>

struct tarn_caller_mode {
  const char *name;
  int rounding;   /* for fesetround */
  uint64_t flush; /* control register bits set on top */
};

/* The control bits a call must hand back, and on 32-bit x86 the x87 word. */
struct tarn_caller_state {
  uint64_t control;
  uint32_t x87;
};

#if defined(__x86_64__) || defined(__i386__)
#  define TARN_FTZ 0x8000u /* MXCSR flush to zero */
#  define TARN_DAZ 0x0040u /* MXCSR denormals are zero */
#  define TARN_STATUS_BITS 0x3Fu
static inline uint64_t tarn_read_control(void) {
  uint32_t v;
  __asm__ __volatile__("stmxcsr %0" : "=m"(v) : : "memory");
  return v;
}
static inline void tarn_write_control(uint64_t value) {
  uint32_t v = (uint32_t)value;
  __asm__ __volatile__("ldmxcsr %0" : : "m"(v) : "memory");
}
static const struct tarn_caller_mode tarn_caller_modes[] = {
    {"downward", FE_DOWNWARD, 0},
    {"upward", FE_UPWARD, 0},
    {"toward-zero", FE_TOWARDZERO, 0},
    {"ftz", FE_TONEAREST, TARN_FTZ},
    {"daz", FE_TONEAREST, TARN_DAZ},
    {"ftz-daz", FE_TONEAREST, TARN_FTZ | TARN_DAZ},
    {"upward-ftz-daz", FE_UPWARD, TARN_FTZ | TARN_DAZ},
    {"toward-zero-daz", FE_TOWARDZERO, TARN_DAZ},
};
#elif defined(__aarch64__)
#  define TARN_FZ (1u << 24)
#  define TARN_DN (1u << 25)
#  define TARN_FZ16 (1u << 19)
#  define TARN_AH_FIZ 0x3u    /* ignored by cores without FEAT_AFP */
#  define TARN_STATUS_BITS 0u /* FPCR holds no flags */
static inline uint64_t tarn_read_control(void) {
  uint64_t v;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(v) : : "memory");
  return v;
}
static inline void tarn_write_control(uint64_t v) {
  __asm__ __volatile__("msr fpcr, %0" : : "r"(v) : "memory");
}
static const struct tarn_caller_mode tarn_caller_modes[] = {
    {"downward", FE_DOWNWARD, 0},
    {"upward", FE_UPWARD, 0},
    {"toward-zero", FE_TOWARDZERO, 0},
    {"fz", FE_TONEAREST, TARN_FZ},
    {"dn", FE_TONEAREST, TARN_DN},
    {"fz-dn", FE_TONEAREST, TARN_FZ | TARN_DN},
    {"fz16-ah-fiz", FE_TONEAREST, TARN_FZ16 | TARN_AH_FIZ},
    {"downward-fz-dn", FE_DOWNWARD, TARN_FZ | TARN_DN},
};
#elif defined(__arm__) && defined(__ARM_FP)
#  define TARN_FZ (1u << 24)
#  define TARN_DN (1u << 25)
#  define TARN_AHP (1u << 26)
#  define TARN_STATUS_BITS 0xF800009Fu /* NZCV, QC, cumulative flags */
static inline uint64_t tarn_read_control(void) {
  uint32_t v;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(v) : : "memory");
  return v;
}
static inline void tarn_write_control(uint64_t value) {
  uint32_t v = (uint32_t)value;
  __asm__ __volatile__("vmsr fpscr, %0" : : "r"(v) : "memory");
}
static const struct tarn_caller_mode tarn_caller_modes[] = {
    {"downward", FE_DOWNWARD, 0},      {"upward", FE_UPWARD, 0},
    {"toward-zero", FE_TOWARDZERO, 0}, {"fz", FE_TONEAREST, TARN_FZ},
    {"dn", FE_TONEAREST, TARN_DN},     {"fz-dn", FE_TONEAREST, TARN_FZ | TARN_DN},
    {"ahp", FE_TONEAREST, TARN_AHP},   {"upward-fz-dn", FE_UPWARD, TARN_FZ | TARN_DN},
};
#else
#  error "caller_mode.h: no floating-point control register known for this target"
#endif

enum { TARN_CALLER_MODE_COUNT = sizeof tarn_caller_modes / sizeof tarn_caller_modes[0] };

static inline struct tarn_caller_state tarn_caller_state_now(void) {
  struct tarn_caller_state s;
  s.control = tarn_read_control() & ~(uint64_t)TARN_STATUS_BITS;
  s.x87 = 0;
#if defined(__i386__)
  {
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    s.x87 = word;
  }
#endif
  return s;
}

static inline int tarn_same_caller_state(struct tarn_caller_state a, struct tarn_caller_state b) {
  return a.control == b.control && a.x87 == b.x87;
}

/* Enters a mode; returns 0 if fesetround refused its direction. */
static inline int tarn_enter_caller_mode(const struct tarn_caller_mode *mode) {
  if (fesetround(mode->rounding) != 0) return 0;
  tarn_write_control(tarn_read_control() | mode->flush);
  return 1;
}

/* Back to the default: nearest, no flush bits (every one of them is 0 then). */
static inline void tarn_leave_caller_mode(const struct tarn_caller_mode *mode) {
  tarn_write_control(tarn_read_control() & ~mode->flush);
  fesetround(FE_TONEAREST);
}

static inline const struct tarn_caller_mode *tarn_find_caller_mode(const char *name) {
  int i;
  for (i = 0; i < TARN_CALLER_MODE_COUNT; ++i) {
    if (strcmp(tarn_caller_modes[i].name, name) == 0) return &tarn_caller_modes[i];
  }
  return 0;
}

#endif /* TARN_TESTS_CALLER_MODE_H */
