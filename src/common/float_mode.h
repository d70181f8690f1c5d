// The floating-point mode the library's arithmetic runs in, whatever the
// calling thread has set.
//
// Rounding direction, flush-to-zero and denormals-are-zero live in a
// per-thread control register that the caller owns: x86 MXCSR (RC, FTZ,
// DAZ), 32-bit ARM FPSCR (RMode, FZ, DN, AHP) and AArch64 FPCR (RMode, FZ,
// DN, AHP, FZ16, and AH, FIZ, NEP where the core has them). A program
// linked with -ffast-math starts with FTZ and DAZ set, engines set FZ on
// their threads, and a directed rounding mode changes nearly every result.
// The documented bits are those of round to nearest with none of these set
// (each of these bits is zero then), so an export that computes with
// floats runs its arithmetic as
//
//     tarn::in_default_float_mode([=](auto mode) TARN_ALWAYS_INLINE_LAMBDA {
//       float x = sx, y = sy, z = sz;
//       mode.hold(x, y, z);  // its by-value float arguments
//       ...
//     });
//
// It first asks whether the thread is in the default mode (a register read
// on ARM, one vector addition on x86, where reading MXCSR is slow). Only if
// not does it write the register with the mode bits cleared (exception
// masks, trap enables and everything else as the caller had them), run the
// body, and write the caller's control bits back exactly, keeping the
// sticky exception flags the body raised. So the flags a call leaves are
// those its arithmetic raises in the default mode (plus, on x86, those of
// the check itself: see thread_is_in_default_mode), added to the caller's.
//
// GCC does not implement FENV_ACCESS, so nothing in the language keeps float
// arithmetic between the switch and the restore. Data dependences do:
//   - the register writes are volatile asm with a "memory" clobber, so no
//     load of an operand from memory moves above the switch and no store of
//     a result moves below the restore (and with the stores, the arithmetic
//     that feeds them);
//   - a value the export already holds in a register (a by-value argument)
//     would have no such dependence, so after a switch it goes through
//     mode.hold, an empty volatile asm that the compiler must assume changes
//     it: nothing computed from it can be hoisted above the switch. The
//     pointer form does the same for pointers the compiler could follow to
//     values it already holds.
//
// Identity, copy and the half packing need none of this: they store
// constants, move bytes, or compute in integer registers, which no mode bit
// affects.
//
// No state: the caller's value lives in a local of the call, on the stack.
#ifndef TARN_COMMON_FLOAT_MODE_H
#define TARN_COMMON_FLOAT_MODE_H

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#  include <emmintrin.h>
#endif

// Everything here is inlined, and so are the bodies given to
// in_default_float_mode, on both of its paths (Clang otherwise keeps a
// lambda out of line and spills its captures).
#define TARN_MODE_INLINE inline __attribute__((always_inline))
#define TARN_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))

namespace tarn {

namespace float_mode {

#if defined(__x86_64__) || defined(__i386__)
// MXCSR: RC (bits 13-14), FTZ (15), DAZ (6); the flags are bits 0-5. SSE2
// arithmetic, which the library uses for float and double on both widths,
// follows only this register.
using Control = std::uint32_t;
constexpr Control kModeBits = 0xE040u;
constexpr Control kStatusBits = 0x3Fu;
inline Control read() {
  Control value;
  __asm__ __volatile__("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}
inline void write(Control value) { __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory"); }
// Reading MXCSR is slow on some cores (stmxcsr cost about 7 ns a call on
// AMD Zen 5, measured: more than the whole baseline product), so the
// default mode is recognised by arithmetic instead: one addition of four
// lanes whose sums differ from their default-mode bits under every other
// setting of RC, FTZ and DAZ.
//   - 1.5 * 2^-126 - 2^-126 is 2^-127, an exact subnormal: FTZ flushes it;
//   - 2^-149 (subnormal) + 2^-126 is 2^-126 + 2^-149: DAZ reads 2^-149 as 0;
//   - 1 + 0.75 * 2^-23 rounds away from zero to nearest, to 1 + 2^-23;
//     down and toward zero truncate it to 1;
//   - its negation likewise rounds away from zero; up truncates it.
// An addition, not a multiplication: on Zen 5 a multiplication with a
// subnormal result takes a slow path (about 1 ns more, measured), an
// addition does not. No serialising instruction, and the branch is
// predicted. In the default mode it raises inexact and MXCSR's
// denormal-operand flag (DE, which is not one of C's exceptions); in a
// flush-to-zero mode also underflow. So a thread that unmasks the inexact,
// underflow (which then signals on the exact subnormal sum) or
// denormal-operand exception traps here: the price of not reading MXCSR.
inline bool thread_is_in_default_mode() {
  __m128 lanes = _mm_castsi128_ps(
      _mm_set_epi32(static_cast<int>(0xBF800000u), 0x3F800000, 0x00000001, 0x00C00000));
  // Read by the addition straight from memory: one instruction fewer.
  alignas(16) static constexpr std::uint32_t kTerms[4] = {0x80800000u, 0x00800000u, 0x33C00000u,
                                                          0xB3C00000u};
#  if defined(__AVX__)
  __asm__ __volatile__("vaddps %1, %0, %0" : "+x"(lanes) : "m"(kTerms));
#  else
  __asm__ __volatile__("addps %1, %0" : "+x"(lanes) : "m"(kTerms));
#  endif
  const __m128i rounded =
      _mm_set_epi32(static_cast<int>(0xBF800001u), 0x3F800001, 0x00800001, 0x00400000);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(lanes), rounded)) == 0xFFFF;
}
#  define TARN_FLOAT_REGISTER "+x"
#elif defined(__aarch64__)
// FPCR: FIZ (bit 0), AH (1), NEP (2), FZ16 (19), RMode (22-23), FZ (24),
// DN (25), AHP (26). The flags are in FPSR, which the guard never writes.
// Bits a core lacks read as zero and are never set here.
using Control = std::uint64_t;
constexpr Control kModeBits = 0x07C80007u;
constexpr Control kStatusBits = 0;
inline Control read() {
  Control value;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(value) : : "memory");
  return value;
}
inline void write(Control value) { __asm__ __volatile__("msr fpcr, %0" : : "r"(value) : "memory"); }
// A thread that has set nothing has FPCR zero: its other bits are trap
// enables (read as zero on cores that cannot trap) and controls the library
// never meets (BFloat16). So the usual case is one read and one compare
// with zero, no mask; any other value takes the switch, which clears the
// mode bits only and is exact whatever the rest holds.
inline bool thread_is_in_default_mode() { return read() == 0; }
#  define TARN_FLOAT_REGISTER "+w"
#elif defined(__arm__) && defined(__ARM_FP)
// FPSCR: RMode (bits 22-23), FZ (24), DN (25), AHP (26) are the mode. The
// status bits (NZCV 28-31, QC 27, IDC 7, IXC..IOC 0-4) are not the caller's
// to keep across a call and take their value from the call. Len and Stride
// must be zero at any call boundary, so they are left alone. NEON float
// arithmetic ignores FPSCR and always runs in its own fixed mode (nearest,
// flush, default NaN); the guard matters for VFP.
using Control = std::uint32_t;
constexpr Control kModeBits = 0x07C00000u;
constexpr Control kStatusBits = 0xF800009Fu;
inline Control read() {
  Control value;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(value) : : "memory");
  return value;
}
inline void write(Control value) {
  __asm__ __volatile__("vmsr fpscr, %0" : : "r"(value) : "memory");
}
inline bool thread_is_in_default_mode() { return (read() & kModeBits) == 0; }
#  define TARN_FLOAT_REGISTER "+t"
#else
// The supported ABIs all have a floating-point unit whose mode the caller
// can set: x86 (SSE2 arithmetic), AArch64, and 32-bit ARM with VFP under
// -mfloat-abi=softfp (armeabi-v7a) or hard. A soft-float build would have no
// mode to guard, and another processor one this file does not know.
#  error "no floating-point mode register known for this target (soft float is not supported)"
#endif

}  // namespace float_mode

// What body(mode) is told about the mode it runs in. The usual case keeps
// the caller's mode, which is the default, and needs no ordering at all;
// after a switch, by-value arguments go through mode.hold (see the top of
// this file) before any arithmetic on them.
struct ModeKept {
  TARN_MODE_INLINE void hold(float&, float&, float&) const {}
  TARN_MODE_INLINE void hold(float&, float&, float&, float&) const {}
  template <typename T>
  TARN_MODE_INLINE void hold(const T*&, const T*&) const {}
};

struct ModeSwitched {
  TARN_MODE_INLINE void hold(float& a, float& b, float& c) const {
    __asm__ __volatile__(""
                         : TARN_FLOAT_REGISTER(a), TARN_FLOAT_REGISTER(b), TARN_FLOAT_REGISTER(c)
                         :
                         : "memory");
  }
  TARN_MODE_INLINE void hold(float& a, float& b, float& c, float& d) const {
    __asm__ __volatile__(""
                         : TARN_FLOAT_REGISTER(a), TARN_FLOAT_REGISTER(b), TARN_FLOAT_REGISTER(c),
                           TARN_FLOAT_REGISTER(d)
                         :
                         : "memory");
  }
  // Pointers the compiler could follow to values it already holds (a local
  // array, vectors loaded before the switch): loads through them then come
  // after the switch, from memory.
  template <typename T>
  TARN_MODE_INLINE void hold(const T*& a, const T*& b) const {
    __asm__ __volatile__("" : "+r"(a), "+r"(b) : : "memory");
  }
};

// Thumb-2 can predicate a whole straight-line block, and Clang does so with
// the usual case when the other one is a separate path: the body becomes
// IT blocks, a quarter more instructions, and the 32-bit ARM product's
// cycles on the llvm-mca models rise by half. An empty volatile asm is not
// predicable, so the usual case stays a plain branch target. No code.
TARN_MODE_INLINE void keep_usual_path_unpredicated() {
#if defined(__arm__) && !defined(__aarch64__)
  __asm__ __volatile__("");
#endif
}

// Runs body(mode) in the default mode. The usual case, a thread already in
// it, costs the test and one predicted branch: body is inlined twice, once
// as it always was and once between the switch and the restore, so that
// the usual case carries no state to the end of the call, tests nothing
// there, and is scheduled as if there were no switch.
template <typename Body>
TARN_MODE_INLINE void in_default_float_mode(const Body& body) {
  if (__builtin_expect(float_mode::thread_is_in_default_mode(), 1)) {
    keep_usual_path_unpredicated();
    body(ModeKept{});
    return;
  }
  const float_mode::Control caller = float_mode::read();
  float_mode::write(caller & ~float_mode::kModeBits);
  body(ModeSwitched{});
  const float_mode::Control now = float_mode::read();
  float_mode::write((caller & ~float_mode::kStatusBits) | (now & float_mode::kStatusBits));
}

// The same with body() inlined once, for a body too long to copy (the
// rotation: two copies deepen its frame past the stack budget on 32-bit ARM
// with NEON). The by-value arguments are held inside the switch, so that
// the usual case reaches the body with them untouched; the usual case then
// pays the test again at the end.
template <typename Body, typename... Floats>
TARN_MODE_INLINE void in_default_float_mode_inlined_once(const Body& body, Floats&... arguments) {
  const bool switched = !float_mode::thread_is_in_default_mode();
  float_mode::Control caller = 0;
  if (__builtin_expect(switched, 0)) {
    caller = float_mode::read();
    float_mode::write(caller & ~float_mode::kModeBits);
    ModeSwitched{}.hold(arguments...);
  }
  body();
  if (__builtin_expect(switched, 0)) {
    const float_mode::Control now = float_mode::read();
    float_mode::write((caller & ~float_mode::kStatusBits) | (now & float_mode::kStatusBits));
  }
}
#undef TARN_FLOAT_REGISTER

// Whether the thread already runs in the default mode: for an export whose
// usual case computes on without a switch and leaves for a general function
// (which switches itself) otherwise.
TARN_MODE_INLINE bool thread_in_default_float_mode() {
  return float_mode::thread_is_in_default_mode();
}

// body(mode) as the caller left the mode: for code whose arithmetic
// provably cannot depend on it, or which sets the default further in where
// it can.
template <typename Body>
TARN_MODE_INLINE void in_caller_float_mode(const Body& body) {
  body(ModeKept{});
}

// 32-bit x86 C libraries may compute double cos and sin with x87
// arithmetic, which follows the x87 control word's rounding (bits 10-11)
// and precision (bits 8-9) fields, not MXCSR: a caller's fesetround sets
// both. The library itself has no x87 arithmetic, so only its calls into the
// C library need the default word (nearest, 64-bit significand, as the
// process starts); masks are kept, the status word is never touched. The
// result is taken out of st(0) before the caller's word comes back, so the
// conversion to double that takes it is made in the default word too.
#if defined(__i386__)
class DefaultX87Mode {
 public:
  DefaultX87Mode() {
    __asm__ __volatile__("fnstcw %0" : "=m"(caller_) : : "memory");
    if (__builtin_expect((caller_ & kFields) != kDefault, 0)) {
      const std::uint16_t word = static_cast<std::uint16_t>((caller_ & ~kFields) | kDefault);
      __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
    }
  }
  // Restores the caller's word after the results are out of st(0).
  void restore(double& a, double& b) {
    __asm__ __volatile__("" : "+x"(a), "+x"(b) : : "memory");
    if (__builtin_expect((caller_ & kFields) != kDefault, 0)) {
      __asm__ __volatile__("fldcw %0" : : "m"(caller_) : "memory");
    }
  }
  DefaultX87Mode(const DefaultX87Mode&) = delete;
  DefaultX87Mode& operator=(const DefaultX87Mode&) = delete;

 private:
  static constexpr std::uint16_t kFields = 0x0F00u;
  static constexpr std::uint16_t kDefault = 0x0300u;
  std::uint16_t caller_;
};
#else
class DefaultX87Mode {
 public:
  DefaultX87Mode() {}
  void restore(double&, double&) {}
};
#endif

}  // namespace tarn

#endif  // TARN_COMMON_FLOAT_MODE_H
