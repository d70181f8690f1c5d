// The floating-point exceptions a call raises are those of its own
// arithmetic on the values it was given, and nothing more: nothing for the
// mode check, nothing for lanes of the argument registers the caller never
// passed (called through tests/dirty_call.h with those lanes holding
// infinities, NaNs, huge, tiny and zero values), and so, in a thread that
// unmasks an exception, no trap for a flag the arithmetic does not raise.
// The flags each call must raise are worked out by hand below.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dirty_call.h"
#include "test_support.h"

namespace {

using tarn_test::bits;
using tarn_test::from_bits;
using tarn_test::hex;
using tarn_test::Matrix;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kWatched = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

// x86 also has the denormal-operand flag (MXCSR bit 1) and its mask (bit 8),
// which C's interface does not name: the library must not raise it either.
#if defined(__x86_64__) || defined(__i386__)
std::uint32_t mxcsr() {
  std::uint32_t v;
  __asm__ __volatile__("stmxcsr %0" : "=m"(v) : : "memory");
  return v;
}
void set_mxcsr(std::uint32_t v) { __asm__ __volatile__("ldmxcsr %0" : : "m"(v) : "memory"); }
bool denormal_operand_raised() { return (mxcsr() & 0x2u) != 0; }
void clear_denormal_operand() { set_mxcsr(mxcsr() & ~0x2u); }
void unmask_denormal_operand(bool on) { set_mxcsr(on ? (mxcsr() & ~0x100u) : (mxcsr() | 0x100u)); }
#else
bool denormal_operand_raised() { return false; }
void clear_denormal_operand() {}
void unmask_denormal_operand(bool) {}
#endif

void clear_flags() {
  std::feclearexcept(FE_ALL_EXCEPT);
  clear_denormal_operand();
}

// The flags raised since clear_flags(), as C names them.
int raised_flags() { return std::fetestexcept(kWatched); }

std::string flag_names(int flags) {
  std::string s;
  const std::pair<int, const char*> names[] = {{FE_INVALID, "invalid"},
                                               {FE_DIVBYZERO, "divide-by-zero"},
                                               {FE_OVERFLOW, "overflow"},
                                               {FE_UNDERFLOW, "underflow"},
                                               {FE_INEXACT, "inexact"}};
  for (const auto& [flag, name] : names) {
    if (flags & flag) s += std::string(s.empty() ? "" : "|") + name;
  }
  return s.empty() ? "none" : s;
}

enum class Export { kIdentity, kCopy, kMultiply, kTranslate, kRotate, kScale, kFloatToHalf };

// One call: the export, its matrix operands and float arguments, and the
// flags its arithmetic raises in the default mode.
struct Case {
  const char* what;
  Export fn;
  Matrix a, b;  // the matrix updated (or the left operand), the other operand
  std::array<float, 4> f;
  int flags;
  // Reads a subnormal operand in its own arithmetic (x86 raises
  // denormal-operand for it).
  bool reads_subnormal = false;
};

Matrix identity_with(int k, float v) {
  Matrix m = tarn_test::identity();
  m[k] = v;
  return m;
}

Matrix small_integers(int first) {
  Matrix m;
  for (int k = 0; k < 16; ++k) m[k] = static_cast<float>(first + k);
  return m;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    const Matrix i = tarn_test::identity();
    const Matrix zero_diagonal = identity_with(5, 0.0f);
    // Payload NaNs, infinities and a subnormal: only moved, never computed.
    Matrix specials = i;
    specials[1] = from_bits(0x7F800001u);
    specials[2] = from_bits(0xFFC00123u);
    specials[3] = kInf;
    specials[4] = from_bits(0x00000001u);
    return std::vector<Case>{
        {"identity", Export::kIdentity, specials, i, {}, 0},
        {"copy of NaNs, infinity and a subnormal", Export::kCopy, i, specials, {}, 0},
        {"identity times identity", Export::kMultiply, i, i, {}, 0},
        // Integers below 2^11: every product and sum is exact.
        {"small integers times small integers",
         Export::kMultiply,
         small_integers(1),
         small_integers(-8),
         {},
         0},
        // 1e-20 * 1e-20 = 1e-40: a subnormal, rounded.
        // The sum then adds zeros to it.
        {"product to a subnormal",
         Export::kMultiply,
         identity_with(0, 1e-20f),
         identity_with(0, 1e-20f),
         {},
         FE_UNDERFLOW | FE_INEXACT,
         true},
        // 0 * inf among the terms of column 0.
        {"identity times an infinity",
         Export::kMultiply,
         i,
         identity_with(1, kInf),
         {},
         FE_INVALID},
        // 3e38 * 3e38.
        {"product past the largest float",
         Export::kMultiply,
         identity_with(0, 3e38f),
         identity_with(0, 3e38f),
         {},
         FE_OVERFLOW | FE_INEXACT},
        {"translate the identity by (0, 0, 1)", Export::kTranslate, i, i, {0.0f, 0.0f, 1.0f}, 0},
        {"translate small integers by (1, 2, 3)",
         Export::kTranslate,
         small_integers(1),
         i,
         {1.0f, 2.0f, 3.0f},
         0},
        {"scale the identity by (1, 1, 1)", Export::kScale, i, i, {1.0f, 1.0f, 1.0f}, 0},
        {"scale small integers by (2, 3, 4)",
         Export::kScale,
         small_integers(1),
         i,
         {2.0f, 3.0f, 4.0f},
         0},
        // Row 1 holds 0 at element 5: 0 * inf.
        {"scale a zero by infinity",
         Export::kScale,
         zero_diagonal,
         i,
         {1.0f, kInf, 1.0f},
         FE_INVALID},
        // 1e30 * 1e30.
        {"scale past the largest float",
         Export::kScale,
         identity_with(0, 1e30f),
         i,
         {1e30f, 1.0f, 1.0f},
         FE_OVERFLOW | FE_INEXACT},
        // Angle 0 converts to -0 exactly; the axis is zero, so nothing else runs.
        {"rotate by 0 about no axis",
         Export::kRotate,
         small_integers(1),
         i,
         {0.0f, 0.0f, 0.0f, 0.0f},
         0},
        // A rounded angle and cosine: inexact, nothing else.
        {"rotate by 30 about (1, 1, 1)",
         Export::kRotate,
         i,
         i,
         {30.0f, 1.0f, 1.0f, 1.0f},
         FE_INEXACT},
        {"rotate by 90 about (0, 0, 2)",
         Export::kRotate,
         small_integers(1),
         i,
         {90.0f, 0.0f, 0.0f, 2.0f},
         FE_INEXACT},
        // Packing works on bit patterns, or converts values that are exact.
        {"pack NaNs, infinities, subnormals and overflows",
         Export::kFloatToHalf,
         specials,
         small_integers(65000),
         {},
         0},
    };
  }();
  return all;
}

// Runs the call on fresh copies of its operands and returns what it wrote:
// the matrix, or for the packing the halves of both operands' 32 floats.
std::vector<std::uint32_t> run(const Case& c, bool dirty, std::uint32_t garbage) {
  using tarn_test::call_dirty;
  using tarn_test::float_argument;
  using tarn_test::word_argument;
  Matrix a = c.a, r{};
  const Matrix b = c.b;
  std::vector<std::uint32_t> out;
  const auto f = c.f;
  switch (c.fn) {
    case Export::kIdentity:
      dirty ? call_dirty(&tarn_matrix_identity, garbage, {word_argument(a.data())})
            : tarn_matrix_identity(a.data());
      break;
    case Export::kCopy:
      dirty ? call_dirty(&tarn_matrix_copy, garbage,
                         {word_argument(a.data()), word_argument(b.data())})
            : tarn_matrix_copy(a.data(), b.data());
      break;
    case Export::kMultiply:
      dirty
          ? call_dirty(&tarn_matrix_multiply, garbage,
                       {word_argument(r.data()), word_argument(a.data()), word_argument(b.data())})
          : tarn_matrix_multiply(r.data(), a.data(), b.data());
      a = r;
      break;
    case Export::kTranslate:
      dirty ? call_dirty(&tarn_matrix_translate, garbage,
                         {word_argument(a.data()), float_argument(f[0]), float_argument(f[1]),
                          float_argument(f[2])})
            : tarn_matrix_translate(a.data(), f[0], f[1], f[2]);
      break;
    case Export::kRotate:
      dirty ? call_dirty(&tarn_matrix_rotate, garbage,
                         {word_argument(a.data()), float_argument(f[0]), float_argument(f[1]),
                          float_argument(f[2]), float_argument(f[3])})
            : tarn_matrix_rotate(a.data(), f[0], f[1], f[2], f[3]);
      break;
    case Export::kScale:
      dirty ? call_dirty(&tarn_matrix_scale, garbage,
                         {word_argument(a.data()), float_argument(f[0]), float_argument(f[1]),
                          float_argument(f[2])})
            : tarn_matrix_scale(a.data(), f[0], f[1], f[2]);
      break;
    case Export::kFloatToHalf: {
      float src[32];
      std::uint16_t dst[32] = {};
      for (int k = 0; k < 16; ++k) {
        src[k] = a[k];
        src[16 + k] = b[k];
      }
      dirty ? call_dirty(&tarn_float_to_half, garbage,
                         {word_argument(dst), word_argument(src), word_argument(std::int32_t{32})})
            : tarn_float_to_half(dst, src, 32);
      out.assign(dst, dst + 32);
      return out;
    }
  }
  for (float v : a) out.push_back(bits(v));
  return out;
}

// What the unused lanes hold: zero (a divisor there divides by zero), the
// smallest subnormal, the largest float (squares overflow), an infinity, a
// signalling and a quiet NaN. Read as doubles, two lanes of one pattern are
// of the same kind or huge.
constexpr std::uint32_t kGarbage[] = {0x00000000u, 0x00000001u, 0x7F7FFFFFu,
                                      0x7F800000u, 0x7F800001u, 0xFFC00000u};

TEST(FloatTraps, FlagsAreThoseOfTheCallsOwnArithmetic) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    clear_flags();
    const std::vector<std::uint32_t> plain = run(c, false, 0);
    const int plain_flags = raised_flags();
    const bool plain_denormal = denormal_operand_raised();
    EXPECT_EQ(flag_names(plain_flags), flag_names(c.flags));
    if (!c.reads_subnormal) EXPECT_FALSE(plain_denormal) << "denormal-operand raised";
    for (const std::uint32_t garbage : kGarbage) {
      SCOPED_TRACE("other lanes " + hex(garbage));
      clear_flags();
      const std::vector<std::uint32_t> dirty = run(c, true, garbage);
      const int dirty_flags = raised_flags();
      const bool dirty_denormal = denormal_operand_raised();
      EXPECT_EQ(flag_names(dirty_flags), flag_names(c.flags));
      EXPECT_EQ(dirty_denormal, plain_denormal) << "denormal-operand";
      EXPECT_EQ(dirty, plain);
    }
  }
  clear_flags();
}

sigjmp_buf trap_return;
volatile std::sig_atomic_t trap_code = 0;

void on_trap(int, siginfo_t* info, void*) {
  trap_code = info->si_code == 0 ? -1 : info->si_code;
  siglongjmp(trap_return, 1);
}

// Turns on traps for `flags` (and x86's denormal operand with `denormal`);
// false where the C library cannot (ARM cores and emulators that do not
// trap report so).
bool enable_traps(int flags, bool denormal) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (feenableexcept(flags) == -1) return false;
  unmask_denormal_operand(denormal);
  return true;
}
void disable_traps() {
  fedisableexcept(FE_ALL_EXCEPT);
  unmask_denormal_operand(false);
  clear_flags();
}

// Whether an unmasked exception really traps here: qemu-user, for one,
// keeps the enable bits but delivers no signal.
bool traps_are_delivered() {
  volatile float zero = 0.0f, inf = kInf;
  bool trapped = false;
  if (sigsetjmp(trap_return, 1) == 0) {
    if (!enable_traps(FE_INVALID, false)) return false;
    volatile float r = zero * inf;
    (void)r;
  } else {
    trapped = true;
  }
  disable_traps();
  return trapped;
}

// Each exception unmasked on its own, and as debug builds unmask them.
struct TrapSet {
  const char* name;
  int flags;
  bool denormal;
};
constexpr TrapSet kTrapSets[] = {
    {"invalid", FE_INVALID, false},
    {"divide-by-zero", FE_DIVBYZERO, false},
    {"overflow", FE_OVERFLOW, false},
    {"underflow", FE_UNDERFLOW, false},
    {"inexact", FE_INEXACT, false},
    {"invalid, divide-by-zero, overflow", FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW, false},
    {"all but inexact", FE_ALL_EXCEPT & ~FE_INEXACT, false},
    {"all, and denormal operand", FE_ALL_EXCEPT, true},
};

TEST(FloatTraps, NoTrapForAnExceptionTheArithmeticDoesNotRaise) {
  struct sigaction action {
  }, previous{};
  action.sa_sigaction = on_trap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGFPE, &action, &previous), 0);
  if (!traps_are_delivered()) {
    sigaction(SIGFPE, &previous, nullptr);
    GTEST_SKIP() << "floating-point traps are not delivered on this CPU or emulator; the flags "
                    "test covers what a trap would catch";
  }
  for (const TrapSet& set : kTrapSets) {
    SCOPED_TRACE(std::string("traps on: ") + set.name);
    for (const Case& c : cases()) {
      // Its own arithmetic would trap.
      if ((c.flags & set.flags) || (c.reads_subnormal && set.denormal)) continue;
      SCOPED_TRACE(c.what);
      for (int k = -1; k < static_cast<int>(std::size(kGarbage)); ++k) {
        const bool dirty = k >= 0;
        const std::uint32_t garbage = dirty ? kGarbage[k] : 0u;
        trap_code = 0;
        if (sigsetjmp(trap_return, 1) == 0) {
          ASSERT_TRUE(enable_traps(set.flags, set.denormal));
          run(c, dirty, garbage);
        }
        disable_traps();
        EXPECT_EQ(trap_code, 0) << (dirty ? "other lanes " + hex(garbage)
                                          : std::string("plain call"))
                                << ": SIGFPE, si_code " << trap_code;
      }
    }
  }
  sigaction(SIGFPE, &previous, nullptr);
}

}  // namespace
