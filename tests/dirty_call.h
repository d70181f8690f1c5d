// Calls an export the way a caller with leftovers in its vector registers
// would: every vector register the callee may read without saving it first
// (and, saved and restored around the call, those it must save before
// use) holds a chosen garbage pattern, except the lanes that carry the
// export's float arguments. The calling conventions leave the unused lanes
// of a float argument register undefined, so a compiler that packs scalar
// arguments into vectors computes on whatever is there.
#ifndef TARN_TESTS_DIRTY_CALL_H
#define TARN_TESTS_DIRTY_CALL_H

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace tarn_test {

// The block the trampoline (dirty_call.cpp) loads the registers from; the
// offsets are fixed there.
struct alignas(16) DirtyRegisters {
  // 0: the function; 1-4: the integer argument registers (x86-64 rdi, rsi,
  // rdx, rcx; AArch64 x0-x3; 32-bit ARM r0-r3), or on 32-bit x86 the first
  // four stack words; 5: the next stack word (the fifth argument).
  std::uint64_t words[8];
  // xmm0-xmm15, v0-v31 or d0-d31 in order (as many as the target has).
  unsigned char vectors[32][16];
};

extern "C" void tarn_test_call_dirty(const DirtyRegisters* registers);

// One argument of an export: an integer or pointer word, or a float.
struct DirtyArgument {
  bool is_float;
  std::uint64_t word;
  float value;
};
inline DirtyArgument word_argument(const void* p) {
  return {false, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)), 0.0f};
}
inline DirtyArgument word_argument(std::int32_t n) {
  return {false, static_cast<std::uint32_t>(n), 0.0f};
}
inline DirtyArgument float_argument(float f) { return {true, 0, f}; }

// Calls fn(arguments...) with every other lane of the vector registers
// holding `garbage`, placed as the target's calling convention places the
// arguments.
template <typename Function>
void call_dirty(Function* fn, std::uint32_t garbage,
                std::initializer_list<DirtyArgument> arguments) {
  DirtyRegisters r;
  std::memset(r.words, 0, sizeof r.words);
  for (auto& v : r.vectors) {
    for (int lane = 0; lane < 4; ++lane) std::memcpy(v + 4 * lane, &garbage, 4);
  }
  r.words[0] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(fn));
  int next_word = 1, next_float = 0;
  for (const DirtyArgument& a : arguments) {
#if defined(__x86_64__) || defined(__aarch64__)
    // Floats in the low lane of the next vector register.
    if (a.is_float) {
      std::memcpy(r.vectors[next_float++], &a.value, 4);
      continue;
    }
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    // Floats in consecutive single registers s0, s1, ... (d0 = s0:s1).
    if (a.is_float) {
      std::memcpy(&r.vectors[0][0] + 4 * next_float++, &a.value, 4);
      continue;
    }
#endif
    // Everything else (and every argument on softfp ARM and 32-bit x86) in
    // the next word.
    std::uint64_t w = a.word;
    if (a.is_float) {
      std::uint32_t b;
      std::memcpy(&b, &a.value, 4);
      w = b;
    }
    r.words[next_word++] = w;
  }
  tarn_test_call_dirty(&r);
}

}  // namespace tarn_test

#endif  // TARN_TESTS_DIRTY_CALL_H
