// tarn_float_to_half under every floating-point mode a calling thread can
// set: the rounding direction, and flush-to-zero and denormals-are-zero on
// x86 (MXCSR); flush-to-zero, default NaN, the alternative half format and
// half flush-to-zero on AArch64 (FPCR); flush-to-zero, default NaN and the
// alternative half format on 32-bit ARM (FPSCR). The packing must give the
// rule's bits whatever the caller set (the hardware conversion, where the
// library uses it, follows some of these controls), must leave the modes as
// it found them, and must raise no exception flag.
//
// The inputs are long runs of values in the normal half range, which take
// the hardware conversion where there is one, with runs broken by one value
// of every other kind at every position of a block of 64, which send their
// block to the integer form. Expected bits come from the rule written out
// field by field (tests/reference.h).
#include <gtest/gtest.h>

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#  include <xmmintrin.h>
#endif

#include "test_support.h"

namespace {

using tarn_test::from_bits;
using tarn_test::reference_half;

// The control bits beyond the rounding direction, one register per target.
struct Control {
  const char* name;
  std::uint64_t bits;
};

#if defined(__x86_64__) || defined(__i386__)
constexpr Control kControls[] = {
    {"none", 0},
    {"FTZ", 0x8000u},
    {"DAZ", 0x0040u},
    {"FTZ+DAZ", 0x8040u},
};
std::uint64_t read_control() { return _mm_getcsr(); }
void write_control(std::uint64_t value) { _mm_setcsr(static_cast<unsigned>(value)); }
constexpr std::uint64_t kControlMask = 0x8040u;
constexpr std::uint64_t kControlFields = 0xFFC0u;  // the rest are exception flags
#elif defined(__aarch64__)
constexpr Control kControls[] = {
    {"none", 0},        {"FZ", 1u << 24},
    {"DN", 1u << 25},   {"AHP", 1u << 26},
    {"FZ16", 1u << 19}, {"FZ+DN+AHP+FZ16", (1u << 24) | (1u << 25) | (1u << 26) | (1u << 19)},
};
std::uint64_t read_control() {
  std::uint64_t value;
  __asm__ volatile("mrs %0, fpcr" : "=r"(value));
  return value;
}
void write_control(std::uint64_t value) { __asm__ volatile("msr fpcr, %0" : : "r"(value)); }
constexpr std::uint64_t kControlMask = (1u << 24) | (1u << 25) | (1u << 26) | (1u << 19);
constexpr std::uint64_t kControlFields = ~std::uint64_t{0};  // FPCR holds no flags
#elif defined(__arm__) && defined(__VFP_FP__) && !defined(__SOFTFP__)
constexpr Control kControls[] = {
    {"none", 0},
    {"FZ", 1u << 24},
    {"DN", 1u << 25},
    {"AHP", 1u << 26},
    {"FZ+DN+AHP", (1u << 24) | (1u << 25) | (1u << 26)},
};
std::uint64_t read_control() {
  std::uint32_t value;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(value));
  return value;
}
void write_control(std::uint64_t value) {
  __asm__ volatile("vmsr fpscr, %0" : : "r"(static_cast<std::uint32_t>(value)));
}
constexpr std::uint64_t kControlMask = (1u << 24) | (1u << 25) | (1u << 26);
// Not the flags: exceptions (bits 0-7), the saturation flag QC (27), which
// the integer NEON packing's saturating narrows set, and NZCV.
constexpr std::uint64_t kControlFields = 0x07FF9F00u;
#else
constexpr Control kControls[] = {{"none", 0}};
std::uint64_t read_control() { return 0; }
void write_control(std::uint64_t) {}
constexpr std::uint64_t kControlMask = 0;
constexpr std::uint64_t kControlFields = 0;
#endif

struct Rounding {
  const char* name;
  int mode;
};
constexpr Rounding kRoundings[] = {
    {"to nearest", FE_TONEAREST},
    {"upward", FE_UPWARD},
    {"downward", FE_DOWNWARD},
    {"toward zero", FE_TOWARDZERO},
};

// Puts the thread's modes back however the test ends.
class RestoreModes {
 public:
  RestoreModes() : rounding_(std::fegetround()), control_(read_control()) {}
  ~RestoreModes() {
    write_control(control_);
    std::fesetround(rounding_);
  }
  RestoreModes(const RestoreModes&) = delete;
  RestoreModes& operator=(const RestoreModes&) = delete;

 private:
  int rounding_;
  std::uint64_t control_;
};

// One value of each kind that the hardware conversion must not see, or
// that a mode could change: below 2^-14 (a half subnormal under rounding),
// single subnormals that truncation leaves nonzero (flushed by FZ/DAZ), the
// overflow edge (directed rounding and AHP), infinities and NaNs (quiet bit,
// default NaN). Zeros, and the subnormals truncation clears, are here too:
// they are converted, and must stay exact in every mode.
constexpr std::uint32_t kIntruders[] = {
    0x387FFFFFu, 0x38000000u, 0xB3800001u, 0x00000001u, 0x807FFFFFu, 0x00002000u, 0x8000E000u,
    0x00000000u, 0x80000000u, 0x00001FFFu, 0x80000001u, 0x477FFFFFu, 0x47800000u, 0xC77FF000u,
    0x7F7FFFFFu, 0xFF800000u, 0x7F800001u, 0x7FBFFFFFu, 0xFFC00001u, 0x7FFFE000u,
};

// Normal-range values whose low fraction bits are all set, so that any
// rounding would show, from both ends of the range and in between.
std::vector<float> mode_inputs() {
  std::mt19937 rng(29);
  auto normal = [&] {
    const std::uint32_t exponent = 113u + rng() % 30u;
    const std::uint32_t fraction = (rng() & 0x7FE000u) | 0x1FFFu;
    return (rng() & 0x80000000u) | (exponent << 23) | fraction;
  };
  std::vector<std::uint32_t> patterns;
  // Untouched runs first: every block of these takes the conversion, the
  // zeros and the subnormals that truncate to zero included.
  for (std::uint32_t edge : {0x38800000u, 0x38801FFFu, 0x477FE000u, 0x477FFFFFu, 0x3F7FFFFFu,
                             0x00000000u, 0x00001FFFu}) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) patterns.push_back(edge | sign);
  }
  while (patterns.size() % 64 != 0) patterns.push_back(normal());
  for (int k = 0; k < 4 * 64; ++k) patterns.push_back(normal());
  // Then each intruder at each position of a block of 64.
  for (const std::uint32_t intruder : kIntruders) {
    for (std::size_t position = 0; position < 64; ++position) {
      for (std::size_t k = 0; k < 64; ++k) patterns.push_back(k == position ? intruder : normal());
    }
  }
  // An odd tail, for the shorter kernels and the scalar rest.
  for (int k = 0; k < 64 + 16 + 8 + 7; ++k) patterns.push_back(normal());
  std::vector<float> in(patterns.size());
  for (std::size_t k = 0; k < patterns.size(); ++k) in[k] = from_bits(patterns[k]);
  return in;
}

std::string hex16(std::uint16_t h) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", h);
  return text;
}

TEST(HalfPackModes, TheCallersModesChangeNoBitAndAreLeftAlone) {
  const std::vector<float> in = mode_inputs();
  std::vector<std::uint16_t> out(in.size());
  const RestoreModes restore;
  for (const Rounding& rounding : kRoundings) {
    for (const Control& control : kControls) {
      SCOPED_TRACE(std::string("rounding ") + rounding.name + ", controls " + control.name);
      ASSERT_EQ(std::fesetround(rounding.mode), 0);
      write_control((read_control() & ~kControlMask) | control.bits);
      // Cleared before the register is read: on x86 and 32-bit ARM the flags
      // share it with the controls.
      std::feclearexcept(FE_ALL_EXCEPT);
      const std::uint64_t control_set = read_control();
      if ((control_set & kControlMask) != control.bits) {
        // A core without half-precision arithmetic keeps FZ16 at zero.
        std::printf("controls %s: not supported by this core, skipped\n", control.name);
        continue;
      }
      // Every length that ends in a different kernel, from the whole array
      // down, and each start offset of a block of eight.
      for (const std::size_t offset : {0u, 1u, 7u}) {
        const std::size_t n = in.size() - offset;
        tarn_float_to_half(out.data(), in.data() + offset, static_cast<std::int32_t>(n));
        for (std::size_t k = 0; k < n; ++k) {
          const std::uint32_t input = tarn_test::bits(in[offset + k]);
          ASSERT_EQ(hex16(out[k]), hex16(reference_half(input)))
              << "offset " << offset << ", element " << k << ", input " << tarn_test::hex(input);
        }
      }
      const int raised = std::fetestexcept(FE_ALL_EXCEPT);
      EXPECT_EQ(std::fegetround(), rounding.mode) << "the rounding direction changed";
      EXPECT_EQ(read_control() & kControlFields, control_set & kControlFields)
          << "the controls changed";
      EXPECT_EQ(raised, 0) << "floating-point exception flags raised: " << raised;
    }
  }
}

}  // namespace
