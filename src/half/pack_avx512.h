// AVX-512 packing (BW and VL), thirty-two floats to thirty-two halves per
// step, in one of two forms chosen per step from the data, as on AVX2
// (exact_range.h says which blocks are converted, and how they are told):
//
// - every magnitude zero or in (2^-14, 65536): AVX-512's conversion, with
//   rounding toward zero named in the instruction and every exception
//   suppressed ({sae});
// - otherwise the integer form: the SSE2 steps on 512-bit registers, with
//   the compares made into mask registers, which AVX-512 has instead of
//   all-ones lanes. The pack works within each 128-bit lane, so the 64-bit
//   pieces come out as v0.0 v1.0 v0.1 v1.1 v0.2 v1.2 v0.3 v1.3 and one
//   permute puts them back.
//
// Fewer than thirty-two elements go through the same step with masked loads
// and a masked store: lanes outside the mask are neither read (a masked load
// suppresses faults) nor written, so no scalar tail or head is needed.
#ifndef TARN_HALF_PACK_AVX512_H
#define TARN_HALF_PACK_AVX512_H

// GCC 12's AVX-512 intrinsics fill their unused merge operand from a
// self-initialised variable, which -Wmaybe-uninitialized then reports
// wherever they are inlined; the warning is about those header lines.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#  pragma GCC diagnostic pop
#endif

#include <cstddef>
#include <cstdint>

#include "exact_range.h"

namespace tarn {

inline __m512i pack32_avx512(__m512i v0, __m512i v1) {
  const __m512i magnitude_mask = _mm512_set1_epi32(0x7FFFFFFF);
  const __m512i infinity = _mm512_set1_epi32(0x7F800000);
  const __m512i rebias = _mm512_set1_epi32(112 << 10);
  const __m512i fraction_mask = _mm512_set1_epi32(0x3FF);

  const __m512i a0 = _mm512_and_si512(v0, magnitude_mask);
  const __m512i a1 = _mm512_and_si512(v1, magnitude_mask);
  const __m512i x0 = _mm512_srli_epi32(a0, 13);
  const __m512i x1 = _mm512_srli_epi32(a1, 13);

  // As in pack8_sse2: saturate at infinity, flush what is not above 0x3FF.
  // The minimum cannot move a lane across 0x3FF, so one masked minimum does
  // both, from the compare of the packed value.
  __m512i h = _mm512_packs_epi32(_mm512_sub_epi32(x0, rebias), _mm512_sub_epi32(x1, rebias));
  h = _mm512_maskz_min_epi16(_mm512_cmpgt_epi16_mask(h, _mm512_set1_epi16(0x03FF)), h,
                             _mm512_set1_epi16(0x7C00));

  // NaN lanes only: the top ten fraction bits, at least 1; zero elsewhere.
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i nan0 = _mm512_maskz_max_epi32(_mm512_cmpgt_epi32_mask(a0, infinity),
                                              _mm512_and_si512(x0, fraction_mask), one);
  const __m512i nan1 = _mm512_maskz_max_epi32(_mm512_cmpgt_epi32_mask(a1, infinity),
                                              _mm512_and_si512(x1, fraction_mask), one);

  // h | nan | (sign & 0x8000), the last from a plain saturating pack of the
  // input, which keeps each lane's sign in bit 15. 0xF8 is a | (b & c).
  const __m512i signs = _mm512_packs_epi32(v0, v1);
  h = _mm512_ternarylogic_epi32(_mm512_or_si512(h, _mm512_packs_epi32(nan0, nan1)), signs,
                                _mm512_set1_epi16(-0x8000), 0xF8);
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), h);
}

// The range key of each lane (exact_range.h says which lanes it lets
// through, and why): the distance of v + v from 2^31.
inline __m512i range_key_avx512(__m512i v) {
  const __m512i doubled = _mm512_add_epi32(v, v);
  return _mm512_abs_epi32(
      _mm512_xor_si512(doubled, _mm512_set1_epi32(static_cast<int>(0x80000000u))));
}

inline bool all_in_exact_range_avx512(__m512i largest_key) {
  return _mm512_cmpgt_epi32_mask(largest_key, _mm512_set1_epi32(kExactRangeKeyLimit - 1)) == 0;
}

inline __m512i largest_key64_avx512(__m512i v0, __m512i v1, __m512i v2, __m512i v3) {
  return _mm512_max_epi32(_mm512_max_epi32(range_key_avx512(v0), range_key_avx512(v1)),
                          _mm512_max_epi32(range_key_avx512(v2), range_key_avx512(v3)));
}

// Sixteen floats that pass the range test to their halves. Rounding toward
// zero is the rule's truncation for these magnitudes, 65504 up to 65536
// included, and gives a zero its own sign; with the rounding named in the
// instruction, MXCSR's is not read. Their inputs and results are normal or
// zero, so neither denormals-are-zero nor flush-to-zero can touch them. The
// rounding is inexact, and {sae} keeps that from setting the precision flag
// or trapping: without it the low fraction bits would have to be cleared
// first, one more step per vector. GCC's intrinsic drops the {sae} of
// _MM_FROUND_NO_EXC, so the instruction is written out.
inline __m256i convert16_avx512(__m512i v) {
  __m256i h;
  __asm__("vcvtps2ph $3, %{sae%}, %1, %0" : "=v"(h) : "v"(v));
  return h;
}

inline __m512i convert32_avx512(__m512i v0, __m512i v1) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(convert16_avx512(v0)), convert16_avx512(v1), 1);
}

inline __m512i load16_avx512(const float* p) { return _mm512_loadu_si512(p); }

// As store8, thirty-two halves; streaming needs dst 64-byte aligned.
template <bool kStream>
inline void store32(std::uint16_t* dst, __m512i h) {
  if constexpr (kStream) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst), h);
  } else {
    _mm512_storeu_si512(dst, h);
  }
}

// As sse2::pack_blocks, whole blocks of thirty-two, each read before it is
// written; with kStream, dst must be 64-byte aligned.
//
// Sixty-four elements per turn with one range test. A turn that fails it
// starts a run of the integer form, in a loop of its own, which GCC gives its
// constants once per run (in a loop body shared by both forms it makes them
// anew for every block), and which tests again only every fourth turn: the
// test costs half as much again as the integer form's work. Then one block
// of thirty-two.
namespace avx512 {
constexpr std::size_t kBlock = 32;
constexpr std::size_t kStreamAlignment = 64;

template <bool kStream = false>
inline std::size_t pack_blocks(std::uint16_t* dst, const float* src, std::size_t count) {
  std::size_t i = 0;
  while (i + 64 <= count) {
    const __m512i v0 = load16_avx512(src + i), v1 = load16_avx512(src + i + 16);
    const __m512i v2 = load16_avx512(src + i + 32), v3 = load16_avx512(src + i + 48);
    if (all_in_exact_range_avx512(largest_key64_avx512(v0, v1, v2, v3))) {
      // Both converted before either is stored: a store may overlap the
      // inputs (in place), so the compiler could not reuse loaded values
      // across it and would read them again.
      const __m512i h0 = convert32_avx512(v0, v1);
      const __m512i h1 = convert32_avx512(v2, v3);
      store32<kStream>(dst + i, h0);
      store32<kStream>(dst + i + 32, h1);
      i += 64;
      continue;
    }
    // Read again in the run: safe in place too, since each store ends below
    // the inputs that are read after it.
    const std::size_t run_end = count - i >= 4 * 64 ? i + 4 * 64 : count - count % 32;
    for (; i < run_end; i += 32) {
      store32<kStream>(dst + i, pack32_avx512(load16_avx512(src + i), load16_avx512(src + i + 16)));
    }
  }
  if (i + 32 <= count) {
    const __m512i v0 = load16_avx512(src + i), v1 = load16_avx512(src + i + 16);
    const __m512i largest = _mm512_max_epi32(range_key_avx512(v0), range_key_avx512(v1));
    store32<kStream>(dst + i, all_in_exact_range_avx512(largest) ? convert32_avx512(v0, v1)
                                                                 : pack32_avx512(v0, v1));
    i += 32;
  }
  return i;
}

// Fewer than thirty-two elements, read in full before any is written, with
// an ordinary store. The second half's address is formed only when it has
// elements.
inline void pack_part_block(std::uint16_t* dst, const float* src, std::size_t count) {
  const __mmask32 lanes = _cvtu32_mask32((std::uint32_t{1} << (count & 31)) - 1);
  const __m512i v0 = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(lanes), src);
  const __m512i v1 = count > 16
                         ? _mm512_maskz_loadu_epi32(static_cast<__mmask16>(lanes >> 16), src + 16)
                         : _mm512_setzero_si512();
  _mm512_mask_storeu_epi16(dst, lanes, pack32_avx512(v0, v1));
}
}  // namespace avx512

}  // namespace tarn

#endif  // TARN_HALF_PACK_AVX512_H
