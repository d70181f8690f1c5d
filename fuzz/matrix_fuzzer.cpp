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

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_values.h"
#include "tarn_math.h"

namespace {

using tarn_fuzz::bits;
using tarn_fuzz::from_bits;

constexpr int kSlots = 3;
constexpr int kGuard = 5;                  // words before, between and after
constexpr int kSlotSpan = 16 + 3 + kGuard;  // a matrix, its offset room, a guard
constexpr int kArena = kGuard + kSlots * kSlotSpan;

// Which output elements are computed (NaN payload is the platform's) rather
// than moved or left alone (exact bits).
constexpr std::uint32_t kAllComputed = 0xFFFFu;
constexpr std::uint32_t kNoneComputed = 0;
constexpr std::uint32_t kScaleComputed = 0x7777u;  // not row 3 (3, 7, 11, 15)

// --- The reference: the documented formulas, one rounding per statement.

void reference_product(float* out, const float* lhs, const float* rhs) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      float sum = lhs[i] * rhs[4 * j];
      sum = sum + lhs[4 + i] * rhs[4 * j + 1];
      sum = sum + lhs[8 + i] * rhs[4 * j + 2];
      sum = sum + lhs[12 + i] * rhs[4 * j + 3];
      out[4 * j + i] = sum;
    }
  }
}

void reference_identity(float* out) {
  for (int k = 0; k < 16; ++k) out[k] = 0.0f;
  out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void reference_translate(float* out, const float* m, float tx, float ty, float tz) {
  float t[16];
  reference_identity(t);
  t[12] = tx;
  t[13] = ty;
  t[14] = tz;
  reference_product(out, m, t);
}

// Returns false when the rotation is skipped (out then holds m unchanged).
bool reference_rotate(float* out, const float* m, float angle, float x, float y, float z) {
  const float radians = angle * -3.14159274f;
  const float theta = radians / 180.0f;
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  float n = x * x + y * y;
  n = n + z * z;
  if (std::isinf(n) && std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
    // A finite axis whose squared length overflows is brought into range
    // by 2^-66 first; a power of two changes no direction.
    x = x * 0x1p-66f;
    y = y * 0x1p-66f;
    z = z * 0x1p-66f;
    n = x * x + y * y;
    n = n + z * z;
  }
  if (n == 0.0f) {
    std::memcpy(out, m, 16 * sizeof(float));
    return false;
  }
  if (n != 1.0f) {
    const float length = std::sqrt(n);
    x = x / length;
    y = y / length;
    z = z / length;
  }
  const float k = 1.0f - c;
  const float xx = k * (x * x), yy = k * (y * y), zz = k * (z * z);
  const float xy = k * (x * y), xz = k * (x * z), yz = k * (y * z);
  float r[16] = {};
  r[0] = c + xx;
  r[1] = s * z + xy;
  r[2] = xz - s * y;
  r[4] = xy - s * z;
  r[5] = c + yy;
  r[6] = yz + s * x;
  r[8] = s * y + xz;
  r[9] = yz - s * x;
  r[10] = c + zz;
  r[15] = 1.0f;
  reference_product(out, r, m);
  return true;
}

void reference_scale(float* out, const float* m, float sx, float sy, float sz) {
  std::memcpy(out, m, 16 * sizeof(float));
  for (int j = 0; j < 4; ++j) {
    out[4 * j] = m[4 * j] * sx;
    out[4 * j + 1] = m[4 * j + 1] * sy;
    out[4 * j + 2] = m[4 * j + 2] * sz;
  }
}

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
    if (any_nan_matches && tarn_fuzz::is_nan_bits(got) && tarn_fuzz::is_nan_bits(expected)) continue;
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
    const auto before_slot = [&](int s) {
      return before + (arena.slot(s) - arena.words);
    };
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
