// The six matrix functions against a plain reference, one call after another
// on three matrices that sit at fuzzer-chosen float offsets in one arena,
// with guard words between them. The fuzzer picks the function, which
// matrices it gets (any of them may be the same one), the matrices' bits and
// the scalars.
//
// After every call each element of the output must have the reference's bits
// (a computed NaN may be any NaN; moved data keeps its exact bits), and every
// other word of the arena, guards and inputs alike, must be unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_values.h"
#include "reference.h"
#include "tarn_math.h"

namespace {

using tarn_fuzz::bits;
using tarn_fuzz::from_bits;

constexpr int kSlots = 3;
constexpr int kGuard = 5;                   // words before, between and after
constexpr int kSlotSpan = 16 + 3 + kGuard;  // a matrix, its offset room, a guard
constexpr int kArena = kGuard + kSlots * kSlotSpan;

// Which output elements are computed (NaN payload is the platform's) rather
// than moved or left alone (exact bits).
constexpr std::uint32_t kAllComputed = 0xFFFFu;
constexpr std::uint32_t kNoneComputed = 0;
constexpr std::uint32_t kScaleComputed = 0x7777u;  // not row 3 (3, 7, 11, 15)

// The reference is tests/reference.h: the documented formulas, one rounding
// per statement, shared with the tests.
using tarn_test::reference_identity;
using tarn_test::reference_product;
using tarn_test::reference_rotate;
using tarn_test::reference_scale;
using tarn_test::reference_translate;

// --- The harness.

struct Arena {
  float words[kArena];
  int offset[kSlots];
  float* slot(int s) { return words + kGuard + s * kSlotSpan + offset[s]; }
};

[[noreturn]] void fail(const char* call, const char* what, int index, std::uint32_t got,
                       std::uint32_t want) {
  std::fprintf(stderr, "%s: %s %d is 0x%08X, want 0x%08X\n", call, what, index,
               static_cast<unsigned>(got), static_cast<unsigned>(want));
  std::abort();
}

void check(const char* call, Arena& arena, const float (&before)[kArena], int out_slot,
           const float* want, std::uint32_t computed) {
  const float* out = arena.slot(out_slot);
  for (int k = 0; k < 16; ++k) {
    const std::uint32_t got = bits(out[k]), expected = bits(want[k]);
    const bool any_nan_matches = ((computed >> k) & 1u) != 0;
    if (got == expected) continue;
    if (any_nan_matches && tarn_fuzz::is_nan_bits(got) && tarn_fuzz::is_nan_bits(expected))
      continue;
    fail(call, "element", k, got, expected);
  }
  const int first = static_cast<int>(out - arena.words);
  for (int w = 0; w < kArena; ++w) {
    if (w >= first && w < first + 16) continue;
    if (bits(arena.words[w]) != bits(before[w])) {
      fail(call, "word outside the output", w, bits(arena.words[w]), bits(before[w]));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  Arena arena;
  const std::uint8_t offsets = data.ConsumeIntegral<std::uint8_t>();
  for (int s = 0; s < kSlots; ++s) arena.offset[s] = (offsets >> (2 * s)) & 3;
  for (float& w : arena.words) w = from_bits(0xA5A5A5A5u);  // guards
  for (int s = 0; s < kSlots; ++s) {
    for (int k = 0; k < 16; ++k) arena.slot(s)[k] = tarn_fuzz::value(data);
  }

  for (int calls = 0; calls < 64 && data.remaining_bytes() > 0; ++calls) {
    float before[kArena];
    std::memcpy(before, arena.words, sizeof before);
    const auto pick_slot = [&] { return data.ConsumeIntegralInRange<int>(0, kSlots - 1); };
    const auto before_slot = [&](int s) { return before + (arena.slot(s) - arena.words); };
    float want[16];
    switch (data.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: {
        const int out = pick_slot();
        reference_identity(want);
        tarn_matrix_identity(arena.slot(out));
        check("identity", arena, before, out, want, kNoneComputed);
        break;
      }
      case 1: {
        const int dst = pick_slot(), src = pick_slot();
        std::memcpy(want, before_slot(src), sizeof want);
        tarn_matrix_copy(arena.slot(dst), arena.slot(src));
        check("copy", arena, before, dst, want, kNoneComputed);
        break;
      }
      case 2: {
        const int result = pick_slot(), lhs = pick_slot(), rhs = pick_slot();
        reference_product(want, before_slot(lhs), before_slot(rhs));
        tarn_matrix_multiply(arena.slot(result), arena.slot(lhs), arena.slot(rhs));
        check("multiply", arena, before, result, want, kAllComputed);
        break;
      }
      case 3: {
        const int m = pick_slot();
        const float tx = tarn_fuzz::value(data), ty = tarn_fuzz::value(data),
                    tz = tarn_fuzz::value(data);
        reference_translate(want, before_slot(m), tx, ty, tz);
        tarn_matrix_translate(arena.slot(m), tx, ty, tz);
        check("translate", arena, before, m, want, kAllComputed);
        break;
      }
      case 4:
      case 5: {  // twice as often: the most paths
        const int m = pick_slot();
        const float angle = tarn_fuzz::value(data), x = tarn_fuzz::value(data),
                    y = tarn_fuzz::value(data), z = tarn_fuzz::value(data);
        const bool turned = reference_rotate(want, before_slot(m), angle, x, y, z);
        tarn_matrix_rotate(arena.slot(m), angle, x, y, z);
        check("rotate", arena, before, m, want, turned ? kAllComputed : kNoneComputed);
        break;
      }
      default: {
        const int m = pick_slot();
        const float sx = tarn_fuzz::value(data), sy = tarn_fuzz::value(data),
                    sz = tarn_fuzz::value(data);
        reference_scale(want, before_slot(m), sx, sy, sz);
        tarn_matrix_scale(arena.slot(m), sx, sy, sz);
        check("scale", arena, before, m, want, kScaleComputed);
        break;
      }
    }
  }
  return 0;
}
