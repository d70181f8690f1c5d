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
//     tarn::run_in_default_float_mode<Kernel>(the export's arguments...);
//
// It first asks whether the thread is in the default mode (one read of the
// control register, which raises nothing). Only if not does it leave, by a
// tail call, for a function that writes the register with the mode bits
// cleared (exception masks, trap enables and everything else as the caller
// had them), runs the kernel, and writes the caller's control bits back
// exactly, keeping the sticky exception flags the kernel raised. So the
// flags a call leaves are those its arithmetic raises in the default mode,
// added to the caller's.
//
// GCC does not implement FENV_ACCESS, so nothing in the language keeps float
// arithmetic between the switch and the restore. Data dependences do:
//   - the register writes are volatile asm with a "memory" clobber, so no
//     load of an operand from memory moves above the switch and no store of
//     a result moves below the restore (and with the stores, the arithmetic
//     that feeds them);
//   - a value the export already holds in a register (a by-value argument)
//     would have no such dependence, so after a switch every argument goes
//     through float_mode::hold, an empty volatile asm that the compiler must
//     assume changes it: nothing computed from it can be hoisted above the
//     switch. The wrapper holds them itself, so a kernel cannot forget one.
//
// Identity, copy and the half packing need none of this: they store
// constants, move bytes, or compute in integer registers, which no mode bit
// affects.
//
// No state: the caller's value lives in a local of the call, on the stack.
#ifndef TARN_COMMON_FLOAT_MODE_H
#define TARN_COMMON_FLOAT_MODE_H

#include <cstdint>

#include "compiler_hints.h"
#include "isa.h"

namespace tarn {

namespace float_mode {

#if defined(__x86_64__) || defined(__i386__)
// MXCSR: RC (bits 13-14), FTZ (15), DAZ (6); the flags are bits 0-5. SSE2
// arithmetic, which the library uses for float and double on both widths,
// follows only this register.
using Control = std::uint32_t;
constexpr Control kModeBits = 0xE040u;
constexpr Control kFlushBits = 0x8040u;  // FTZ, DAZ
constexpr Control kStatusBits = 0x3Fu;
inline Control read() {
  Control value;
  __asm__ __volatile__("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}
inline void write(Control value) { __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory"); }
// The default mode is recognised by reading MXCSR and testing the mode bits,
// not by an arithmetic probe: any probe that tells flush-to-zero and
// denormals-are-zero apart must make a subnormal or read one, and so raises
// underflow, inexact or denormal-operand, which traps in a thread that
// unmasks them. The read has no "memory" clobber: in the usual case nothing
// needs ordering against it, so the compiler is free to issue it first and
// the predicted branch keeps it off the path of the arithmetic.
inline Control thread_control() {
  Control value;
  __asm__ __volatile__("stmxcsr %0" : "=m"(value));
  return value;
}
inline bool is_default(Control c) { return (c & kModeBits) == 0; }
#  define TARN_FLOAT_REGISTER "+x"
#elif TARN_ARM_WIDTH == 64
// FPCR: FIZ (bit 0), AH (1), NEP (2), FZ16 (19), RMode (22-23), FZ (24),
// DN (25), AHP (26). The flags are in FPSR, which the guard never writes.
// Bits a core lacks read as zero and are never set here.
using Control = std::uint64_t;
constexpr Control kModeBits = 0x07C80007u;
constexpr Control kFlushBits = 1u << 24;  // FZ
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
inline Control thread_control() { return read(); }
inline bool is_default(Control c) { return c == 0; }
#  define TARN_FLOAT_REGISTER "+w"
#elif TARN_ARM_WIDTH == 32 && defined(__ARM_FP)
// FPSCR: RMode (bits 22-23), FZ (24), DN (25), AHP (26) are the mode. The
// status bits (NZCV 28-31, QC 27, IDC 7, IXC..IOC 0-4) are not the caller's
// to keep across a call and take their value from the call. Len and Stride
// must be zero at any call boundary, so they are left alone. NEON float
// arithmetic ignores FPSCR and always runs in its own fixed mode (nearest,
// flush, default NaN); the guard matters for VFP.
using Control = std::uint32_t;
constexpr Control kModeBits = 0x07C00000u;
constexpr Control kFlushBits = 1u << 24;  // FZ
constexpr Control kStatusBits = 0xF800009Fu;
inline Control read() {
  Control value;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(value) : : "memory");
  return value;
}
inline void write(Control value) {
  __asm__ __volatile__("vmsr fpscr, %0" : : "r"(value) : "memory");
}
inline Control thread_control() { return read(); }
inline bool is_default(Control c) { return (c & kModeBits) == 0; }
#  define TARN_FLOAT_REGISTER "+t"
#else
// The supported ABIs all have a floating-point unit whose mode the caller
// can set: x86 (SSE2 arithmetic), AArch64, and 32-bit ARM with VFP under
// -mfloat-abi=softfp (armeabi-v7a) or hard. A soft-float build would have no
// mode to guard, and another processor one this file does not know.
#  error "no floating-point mode register known for this target (soft float is not supported)"
#endif

inline bool thread_is_in_default_mode() { return is_default(thread_control()); }
// A mode that differs from the default by flushing subnormals alone. On
// AArch64, whose default is FPCR zero, that is FPCR holding FZ and nothing
// else: one test with an immediate, where masking the other mode bits would
// take two more instructions to build the mask; FZ beside a trap enable is
// then switched, which is exact too.
#if TARN_ARM_WIDTH == 64
inline bool only_flushes(Control c) { return (c & ~kFlushBits) == 0; }
#else
inline bool only_flushes(Control c) { return (c & kModeBits & ~kFlushBits) == 0; }
#endif

// After a switch, each argument goes through an empty volatile asm that the
// compiler must assume changes it (see the top of this file): nothing
// computed from it can be hoisted above the switch, and loads through a
// pointer come after it, from memory.
inline TARN_ALWAYS_INLINE void hold(float& a) {
  __asm__ __volatile__("" : TARN_FLOAT_REGISTER(a) : : "memory");
}
template <typename T>
inline TARN_ALWAYS_INLINE void hold(T*& p) {
  __asm__ __volatile__("" : "+r"(p) : : "memory");
}

// The switch, in every placement: the default mode for the call (exception
// masks, trap enables and every other control bit as the caller had them),
// the call's arguments held after it, and at the end the caller's control
// bits written back exactly, with the sticky flags raised since.
template <typename... Args>
inline TARN_ALWAYS_INLINE void enter_default_mode(Control caller, Args&... args) {
  write(caller & ~kModeBits);
  (hold(args), ...);
}
inline TARN_ALWAYS_INLINE void leave_default_mode(Control caller) {
  const Control now = read();
  write((caller & ~kStatusBits) | (now & kStatusBits));
}
}  // namespace float_mode
#undef TARN_FLOAT_REGISTER

// Every call from a thread not in the default mode: out of line and reached
// by a tail call with the export's own arguments, so that the usual case
// keeps no frame, saves no register and is scheduled as if there were no
// switch. A thread that only flushes subnormals (a program linked with
// -ffast-math, an engine that sets flush-to-zero for speed) keeps its mode
// where Kernel::clear_of_flush proves that no subnormal can arise, since
// then the bits and the flags are the default mode's; every other mode is
// switched to the default for the call, the caller's control bits written
// back exactly after, with the sticky flags the arithmetic raised.
template <typename Kernel, typename... Args>
inline TARN_ALWAYS_INLINE void run_from_caller_mode(float_mode::Control caller, Args... args) {
  if (float_mode::only_flushes(caller) && Kernel::clear_of_flush(args...)) {
    Kernel::run_clear_of_flush(args...);
    return;
  }
  float_mode::enter_default_mode(caller, args...);
  Kernel::run(args...);
  float_mode::leave_default_mode(caller);
}

// The value the test read is handed on, in an argument register, rather
// than read again where the exports leave registers to spare for it: on
// x86-64, where reading MXCSR is slow on some cores (docs/benchmarks.md),
// and on AArch64 and 32-bit ARM with the hard-float calling convention,
// where a second read of FPCR or FPSCR is only more work (what a
// control-register read costs is beyond llvm-mca's models, which give it one
// cycle). With softfp (armeabi-v7a) a scale or translation takes all four
// argument registers, so the rare path reads FPSCR anew.
#if defined(__x86_64__) || TARN_ARM_WIDTH == 64 || (TARN_ARM_WIDTH == 32 && defined(__ARM_PCS_VFP))
#  define TARN_MODE_HANDS_ON_CONTROL 1
template <typename Kernel, typename... Args>
__attribute__((noinline)) void run_outside_default_float_mode(Args... args,
                                                              float_mode::Control caller) {
  run_from_caller_mode<Kernel>(caller, args...);
}
#else
#  define TARN_MODE_HANDS_ON_CONTROL 0
template <typename Kernel, typename... Args>
__attribute__((noinline)) void run_outside_default_float_mode(Args... args) {
  run_from_caller_mode<Kernel>(float_mode::read(), args...);
}
#endif

// Kernel::run(args...) in the default mode with the switch written out in
// place: the kernel is inlined twice, once as the usual case, which carries
// no state to the end of the call and tests nothing there, and once between
// the switch and the restore. No flush proof.
template <typename Kernel, typename... Args>
inline TARN_ALWAYS_INLINE void run_in_default_float_mode_inline(Args... args) {
  if (__builtin_expect(!float_mode::thread_is_in_default_mode(), 0)) {
    const float_mode::Control caller = float_mode::read();
    float_mode::enter_default_mode(caller, args...);
    Kernel::run(args...);
    float_mode::leave_default_mode(caller);
    return;
  }
  keep_usual_path_unpredicated();
  Kernel::run(args...);
}

// How every export that computes with floats runs: Kernel::run(args...) in
// the default mode, whatever the calling thread has set. Kernel is a type
// with
//   static void run(Args...);             the arithmetic;
//   static bool clear_of_flush(Args...);  true only where no subnormal can
//                                         arise (matrix/flush_proof.h);
//   static void run_clear_of_flush(Args...);  run's bits and flags, in a
//       mode that only flushes, where clear_of_flush has just held (the
//       form that reuses what the test loaded);
// all given the export's own arguments. The usual case, a thread already
// in the default mode, costs the test and one predicted branch.
template <typename Kernel, typename... Args>
inline TARN_ALWAYS_INLINE void run_in_default_float_mode(Args... args) {
#if TARN_ISA != TARN_ISA_SCALAR
  const float_mode::Control caller = float_mode::thread_control();
  if (__builtin_expect(!float_mode::is_default(caller), 0)) {
#  if TARN_MODE_HANDS_ON_CONTROL
    return run_outside_default_float_mode<Kernel, Args...>(args..., caller);
#  else
    return run_outside_default_float_mode<Kernel>(args...);
#  endif
  }
  keep_usual_path_unpredicated();
  Kernel::run(args...);
#else
  // Without vector integer instructions the flush proof costs about what it
  // saves, and GCC's 32-bit ARM code for the usual case keeps a frame for
  // the tail call (docs/benchmarks.md has the model estimates). So the
  // switch is written out here, without it.
  run_in_default_float_mode_inline<Kernel>(args...);
#endif
}

// The same with Kernel::run inlined once, for a kernel too long to copy (the
// rotation: a second copy, even out of line, deepens the deepest chain of
// frames past the stack budget on 32-bit ARM with NEON). The switch and the
// restore sit around the one copy, each behind the test. Its flush proof
// needs values the arithmetic computes (the rotation's cosine, sine and R),
// so it is a kernel of its own, tried first for a caller that only flushes:
//   static bool run_if_clear_of_flush(Args...);  Kernel::run's work, done
//       in the caller's mode where that provably changes nothing, and
//       true; or false with nothing written, having raised only flags that
//       Kernel::run raises too (so the switched run after leaves its own).
template <typename Kernel, typename... Args>
inline TARN_ALWAYS_INLINE void run_in_default_float_mode_inlined_once(Args... args) {
  // On ARM the caller's value is read again on the rare path rather than
  // kept from the test, so that the usual case holds nothing across the
  // kernel; on x86 the read is the slow part, and the value stays in the
  // stack slot the read wrote.
#if defined(__x86_64__) || defined(__i386__)
  float_mode::Control caller = float_mode::thread_control();
  const bool switched = !float_mode::is_default(caller);
#else
  const bool switched = !float_mode::thread_is_in_default_mode();
  float_mode::Control caller = 0;
#endif
  if (__builtin_expect(switched, 0)) {
#if !defined(__x86_64__) && !defined(__i386__)
    caller = float_mode::read();
#endif
#if TARN_ISA != TARN_ISA_SCALAR
    if (float_mode::only_flushes(caller) && Kernel::run_if_clear_of_flush(args...)) return;
#endif
    float_mode::enter_default_mode(caller, args...);
  }
  Kernel::run(args...);
  if (__builtin_expect(switched, 0)) float_mode::leave_default_mode(caller);
}

// Whether the thread already runs in the default mode: for an export whose
// usual case computes on without a switch and leaves for a general function
// (which switches itself) otherwise.
inline TARN_ALWAYS_INLINE bool thread_in_default_float_mode() {
  return float_mode::thread_is_in_default_mode();
}

// Kernel::run(args...) inlined once, switched as caller says: the general
// function's body, for a caller that has read the control value itself and
// tried any flush proof first. caller is the thread's value, read since the
// call began.
template <typename Kernel, typename... Args>
inline TARN_ALWAYS_INLINE void run_in_default_float_mode_from(float_mode::Control caller,
                                                              Args... args) {
  const bool switched = !float_mode::is_default(caller);
  if (__builtin_expect(switched, 0)) float_mode::enter_default_mode(caller, args...);
  Kernel::run(args...);
  if (__builtin_expect(switched, 0)) float_mode::leave_default_mode(caller);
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
