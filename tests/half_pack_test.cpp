// tarn_float_to_half through the library's entry point, checked element by
// element against the packing rule written independently in
// tests/reference.h (reference_half): the documented edge cases
// in every vector lane, every short length at every alignment with guard
// words, nothing touched for count <= 0, nothing read or written outside the
// arrays (guard pages), packing in place, and long arrays, which x86 packs
// with streaming stores.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "half/pack_scalar.h"
#include "half/pack_streaming.h"
#include "test_support.h"

namespace {

using tarn_test::from_bits;
using tarn_test::hex;

std::string hex16(std::uint16_t h) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", h);
  return text;
}

std::uint16_t reference(float f) { return tarn_test::reference_half(tarn_test::bits(f)); }

// Output i equals the reference packing of input i, reported in hex.
::testing::AssertionResult packs_as_reference(const std::uint16_t* dst, const float* src,
                                              std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (dst[i] != reference(src[i])) {
      return ::testing::AssertionFailure()
             << "element " << i << " of " << count << ": input " << hex(tarn_test::bits(src[i]))
             << " packed to " << hex16(dst[i]) << ", reference " << hex16(reference(src[i]));
    }
  }
  return ::testing::AssertionSuccess();
}

struct EdgeCase {
  std::uint32_t input;
  std::uint16_t output;
  const char* what;
};

const EdgeCase kEdgeCases[] = {
    {0x00000000u, 0x0000u, "+0"},
    {0x80000000u, 0x8000u, "-0"},
    {0x3F800000u, 0x3C00u, "1.0"},
    {0xC0000000u, 0xC000u, "-2.0"},
    {0x3EAAAAABu, 0x3555u, "1/3, truncated"},
    {0x3F7FFFFFu, 0x3BFFu, "just below 1, truncated"},
    {0x3F801FFFu, 0x3C00u, "1 + low bits only, truncated"},
    {0x3F802000u, 0x3C01u, "1 + one half ulp"},
    {0x40490FDBu, 0x4248u, "pi"},
    {0x47000000u, 0x7800u, "32768"},
    {0x477FE000u, 0x7BFFu, "65504, largest finite half"},
    {0x477FF000u, 0x7BFFu, "65520, not infinity"},
    {0x477FFFFFu, 0x7BFFu, "just below 65536"},
    {0xC77FFFFFu, 0xFBFFu, "just above -65536"},
    {0x47800000u, 0x7C00u, "65536"},
    {0xC7800000u, 0xFC00u, "-65536"},
    {0x501502F9u, 0x7C00u, "1e10"},
    {0x7F7FFFFFu, 0x7C00u, "largest finite float"},
    {0x7F800000u, 0x7C00u, "+infinity"},
    {0xFF800000u, 0xFC00u, "-infinity"},
    {0x7FC00000u, 0x7E00u, "quiet NaN"},
    {0xFFC00001u, 0xFE00u, "negative NaN"},
    {0x7F802000u, 0x7C01u, "NaN, payload 0x2000"},
    {0x7F800001u, 0x7C01u, "NaN, payload only in the low bits"},
    {0xFF800001u, 0xFC01u, "negative NaN, payload only in the low bits"},
    {0x7F801FFFu, 0x7C01u, "NaN, all low bits"},
    {0x7FBFFFFFu, 0x7DFFu, "signalling NaN, largest payload"},
    {0x7FFFFFFFu, 0x7FFFu, "NaN, all ones"},
    {0xFFFFE000u, 0xFFFFu, "negative NaN, top ten ones"},
    {0x38800000u, 0x0400u, "2^-14, smallest normal half"},
    {0xB8800000u, 0x8400u, "-2^-14"},
    {0x387FFFFFu, 0x0000u, "just below 2^-14, flushed"},
    {0x38000000u, 0x0000u, "2^-15, flushed"},
    {0x33800000u, 0x0000u, "2^-24, flushed"},
    {0xB3800000u, 0x8000u, "-2^-24, flushed to -0"},
    {0x00400000u, 0x0000u, "single subnormal"},
    {0x007FFFFFu, 0x0000u, "largest single subnormal"},
    {0x80000001u, 0x8000u, "negative single subnormal"},
    {0x00800000u, 0x0000u, "smallest normal float"},
    {0x00001FFFu, 0x0000u, "single subnormal, all its bits below the half's"},
    {0x80001FFFu, 0x8000u, "negative single subnormal, all its bits below the half's"},
    {0x00002000u, 0x0000u, "smallest single subnormal with a bit the half keeps"},
    {0x8000E000u, 0x8000u, "negative single subnormal, bits the half keeps"},
    {0x387FE000u, 0x0000u, "largest truncated value below 2^-14"},
    {0x37000001u, 0x0000u, "2^-17, a residue that should have been zero"},
};
constexpr std::size_t kEdgeCount = sizeof kEdgeCases / sizeof kEdgeCases[0];

TEST(HalfPack, EdgeCasesInEveryLane) {
  for (const EdgeCase& c : kEdgeCases) {
    EXPECT_EQ(hex16(tarn_test::reference_half(c.input)), hex16(c.output))
        << "reference, " << c.what;
    EXPECT_EQ(hex16(tarn::pack_one(c.input)), hex16(c.output)) << "scalar kernel, " << c.what;
    const float one = from_bits(c.input);
    std::uint16_t single = 0xA5A5u;
    tarn_float_to_half(&single, &one, 1);
    EXPECT_EQ(hex16(single), hex16(c.output)) << "alone, " << c.what;
  }
  // The whole table in one call, rotated so that every case passes through
  // every lane of a block of 32 (the widest kernel's), next to every other
  // kind of case.
  constexpr std::size_t kLength = 3 * kEdgeCount;
  for (std::size_t rotation = 0; rotation < 32; ++rotation) {
    float in[kLength];
    std::uint16_t out[kLength];
    for (std::size_t i = 0; i < kLength; ++i)
      in[i] = from_bits(kEdgeCases[(i + rotation) % kEdgeCount].input);
    tarn_float_to_half(out, in, static_cast<std::int32_t>(kLength));
    for (std::size_t i = 0; i < kLength; ++i) {
      const EdgeCase& c = kEdgeCases[(i + rotation) % kEdgeCount];
      EXPECT_EQ(hex16(out[i]), hex16(c.output)) << "element " << i << ", " << c.what;
    }
  }
}

// One edge case at every position of an array of normal-range values with
// zeros of both signs in it, scattered and in runs, as in vertex data (the
// zeros alone leave a block on the hardware conversion where the library
// has one). 157 elements: two turns of 64 of the widest loops, then a block
// of 16, one of 8 and a tail of 5, so the case lands in every lane of every
// block kind, beside zeros, and must still be caught there.
TEST(HalfPack, EdgeCaseAmongZerosAtEveryPosition) {
  constexpr std::size_t kLength = 2 * 64 + 16 + 8 + 5;
  std::mt19937 rng(19);
  std::vector<float> background(kLength);
  for (std::size_t i = 0; i < kLength; ++i) {
    const bool zero = i % 7 == 3 || (i >= 40 && i < 52) || i >= kLength - 3;
    const std::uint32_t sign = rng() & 0x80000000u;
    const std::uint32_t exponent = 113u + rng() % 30u;
    background[i] = from_bits(zero ? sign : sign | (exponent << 23) | (rng() & 0x7FFFFFu));
  }
  std::uint16_t out[kLength];
  tarn_float_to_half(out, background.data(), static_cast<std::int32_t>(kLength));
  ASSERT_TRUE(packs_as_reference(out, background.data(), kLength)) << "zeros alone";
  for (const EdgeCase& c : kEdgeCases) {
    for (std::size_t position = 0; position < kLength; ++position) {
      std::vector<float> in = background;
      in[position] = from_bits(c.input);
      tarn_float_to_half(out, in.data(), static_cast<std::int32_t>(kLength));
      ASSERT_EQ(hex16(out[position]), hex16(c.output)) << c.what << " at " << position;
      ASSERT_TRUE(packs_as_reference(out, in.data(), kLength)) << c.what << " at " << position;
    }
  }
}

// Two kinds of data. Mixed: every edge case, then the shared random
// source's mix of specials, subnormals and ordinary magnitudes, where nearly
// every block holds a value outside the normal half range and takes the
// integer form. Normal: only magnitudes in [2^-14, 65536), with fractions
// that truncation changes, so that every block takes the hardware
// conversion where the library has one.
enum class Data { mixed, normal };

std::vector<float> inputs(Data data, std::size_t count, std::uint32_t seed) {
  std::vector<float> in(count);
  if (data == Data::mixed) {
    tarn_test::FloatSource source(seed);
    for (std::size_t i = 0; i < count; ++i) {
      in[i] = i < kEdgeCount ? from_bits(kEdgeCases[(i * 7) % kEdgeCount].input) : source.next();
    }
  } else {
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t exponent = 113u + rng() % 30u;
      in[i] = from_bits((rng() & 0x80000000u) | (exponent << 23) | (rng() & 0x7FFFFFu));
    }
  }
  return in;
}

const char* name(Data data) { return data == Data::mixed ? "mixed data" : "normal-range data"; }

// Every length 0..100 (no, one and two whole blocks of 32, the widest
// kernel's, with every tail 0..31, and one turn of 64 of its conversion
// loop; three blocks and more than three of 8 and 16), in both kinds of
// data, src at each of the 16 float offsets of a 64-byte line and dst at
// each of the 32 half offsets, so dst also sits at odd 2-byte offsets from
// src's alignment. The words around the output must keep their guard value;
// two different guard values rule out a stray write that happens to equal
// one.
std::string where(std::size_t length, std::size_t src_offset, std::size_t dst_offset) {
  return "length " + std::to_string(length) + ", src offset " + std::to_string(src_offset) +
         ", dst offset " + std::to_string(dst_offset);
}

// Every word of out[0, size) outside [first, first + count) still holds guard.
::testing::AssertionResult guard_words_intact(const std::uint16_t* out, std::size_t size,
                                              std::size_t first, std::size_t count,
                                              std::uint16_t guard) {
  for (std::size_t k = 0; k < size; ++k) {
    const bool inside = k >= first && k < first + count;
    if (!inside && out[k] != guard) {
      return ::testing::AssertionFailure()
             << "guard word " << k << " is " << hex16(out[k]) << ", not " << hex16(guard);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(HalfPack, EveryLengthAndAlignmentKeepsGuardWords) {
  constexpr std::size_t kMaxLength = 100;
  constexpr std::size_t kGuard = 32;
  for (const Data kind : {Data::mixed, Data::normal}) {
    SCOPED_TRACE(name(kind));
    const std::vector<float> data = inputs(kind, 16 + kMaxLength, 7);
    alignas(64) float in[16 + kMaxLength];
    std::memcpy(in, data.data(), sizeof in);
    alignas(64) std::uint16_t out[kGuard + 32 + kMaxLength + kGuard];
    for (const std::uint16_t guard : {std::uint16_t{0xA5A5u}, std::uint16_t{0x5A5Au}}) {
      for (std::size_t length = 0; length <= kMaxLength; ++length) {
        for (std::size_t src_offset = 0; src_offset < 16; ++src_offset) {
          for (std::size_t dst_offset = 0; dst_offset < 32; ++dst_offset) {
            for (std::uint16_t& h : out) h = guard;
            std::uint16_t* dst = out + kGuard + dst_offset;
            const float* src = in + src_offset;
            tarn_float_to_half(dst, src, static_cast<std::int32_t>(length));
            ASSERT_TRUE(packs_as_reference(dst, src, length))
                << where(length, src_offset, dst_offset);
            ASSERT_TRUE(guard_words_intact(out, sizeof out / sizeof out[0], kGuard + dst_offset,
                                           length, guard))
                << where(length, src_offset, dst_offset);
          }
        }
      }
    }
    EXPECT_EQ(std::memcmp(in, data.data(), sizeof in), 0) << "the input changed";
  }
}

// Memory with an inaccessible page on either side: any access outside the
// usable span faults and ends the test.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t usable_pages)
      : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), size_((usable_pages + 2) * page_) {
    void* p = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<unsigned char*>(p);
    if (mprotect(base_ + page_, usable_pages * page_, PROT_READ | PROT_WRITE) != 0) {
      munmap(base_, size_);
      base_ = nullptr;
    }
  }
  ~GuardedPages() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool ok() const { return base_ != nullptr; }
  unsigned char* begin() const { return base_ + page_; }
  unsigned char* end() const { return base_ + size_ - page_; }
  unsigned char* inaccessible() const { return base_; }

 private:
  std::size_t page_;
  std::size_t size_;
  unsigned char* base_ = nullptr;
};

TEST(HalfPack, CountZeroOrNegativeTouchesNothing) {
  GuardedPages none(1);
  ASSERT_TRUE(none.ok());
  // Both pointers aim at an inaccessible page: a single access would fault.
  auto* dst = reinterpret_cast<std::uint16_t*>(none.inaccessible());
  const auto* src = reinterpret_cast<const float*>(none.inaccessible());
  for (const std::int32_t count : {0, -1, -8, -16, INT32_MIN}) tarn_float_to_half(dst, src, count);

  const float in[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  std::uint16_t out[4] = {0xA5A5u, 0xA5A5u, 0xA5A5u, 0xA5A5u};
  tarn_float_to_half(out, in, 0);
  tarn_float_to_half(out, in, -1);
  for (const std::uint16_t h : out) EXPECT_EQ(hex16(h), "0xA5A5");
}

// Input and output placed hard against an inaccessible page, at the start
// and at the end of the usable span: a read or write of one element too
// many, or one before the first, faults.
TEST(HalfPack, AccessesOnlyTheGivenElements) {
  GuardedPages src_pages(3);  // room for both copies of the longest input
  GuardedPages dst_pages(1);
  ASSERT_TRUE(src_pages.ok() && dst_pages.ok());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (const std::size_t n : {127u, 128u, 129u, 1000u, 1500u}) lengths.push_back(n);
  for (const Data kind : {Data::mixed, Data::normal}) {
    const std::vector<float> data = inputs(kind, 1500, 11);
    for (const std::size_t n : lengths) {
      SCOPED_TRACE("length " + std::to_string(n) + ", " + name(kind));
      float* src_at_start = reinterpret_cast<float*>(src_pages.begin());
      float* src_at_end = reinterpret_cast<float*>(src_pages.end()) - n;
      std::uint16_t* dst_at_start = reinterpret_cast<std::uint16_t*>(dst_pages.begin());
      std::uint16_t* dst_at_end = reinterpret_cast<std::uint16_t*>(dst_pages.end()) - n;
      std::memcpy(src_at_start, data.data(), n * sizeof(float));
      std::memcpy(src_at_end, data.data(), n * sizeof(float));
      const auto count = static_cast<std::int32_t>(n);
      tarn_float_to_half(dst_at_end, src_at_end, count);
      ASSERT_TRUE(packs_as_reference(dst_at_end, data.data(), n));
      tarn_float_to_half(dst_at_start, src_at_start, count);
      ASSERT_TRUE(packs_as_reference(dst_at_start, data.data(), n));
      tarn_float_to_half(dst_at_start, src_at_end, count);
      ASSERT_TRUE(packs_as_reference(dst_at_start, data.data(), n));
      tarn_float_to_half(dst_at_end, src_at_start, count);
      ASSERT_TRUE(packs_as_reference(dst_at_end, data.data(), n));
    }
  }
}

// dst at the address of src: the outputs equal packing into a separate
// array, and the bytes past the outputs (dst elements count and up, which
// still hold the upper inputs) are untouched. The longest lengths reach the
// streaming stores on x86.
TEST(HalfPack, InPlaceMatchesSeparateOutput) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (const std::size_t n : {255u, 256u, 257u, 4095u, 4096u, 4099u}) lengths.push_back(n);
  lengths.push_back(tarn::kStreamingMinimumCount - 1);
  lengths.push_back(tarn::kStreamingMinimumCount + 29);
  const std::size_t longest = lengths.back();
  std::vector<float> buffer(longest + 16);
  std::vector<std::uint16_t> separate(longest);
  for (const Data kind : {Data::mixed, Data::normal}) {
    const std::vector<float> data = inputs(kind, longest, 13);
    for (const std::size_t n : lengths) {
      for (const std::size_t offset : {0u, 1u, 3u}) {
        SCOPED_TRACE("length " + std::to_string(n) + ", offset " + std::to_string(offset) + ", " +
                     name(kind));
        float* in = buffer.data() + offset;
        std::memcpy(in, data.data(), n * sizeof(float));
        tarn_float_to_half(separate.data(), in, static_cast<std::int32_t>(n));
        ASSERT_TRUE(packs_as_reference(separate.data(), data.data(), n));

        auto* bytes = reinterpret_cast<unsigned char*>(in);
        tarn_float_to_half(reinterpret_cast<std::uint16_t*>(in), in, static_cast<std::int32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
          std::uint16_t packed;  // read as bytes: the buffer's objects are floats
          std::memcpy(&packed, bytes + i * sizeof packed, sizeof packed);
          if (packed != separate[i]) {
            FAIL() << "element " << i << " is " << hex16(packed) << ", separately "
                   << hex16(separate[i]);
          }
        }
        const std::size_t rest = n * sizeof(float) - n * sizeof(std::uint16_t);
        EXPECT_EQ(std::memcmp(bytes + n * sizeof(std::uint16_t),
                              reinterpret_cast<const unsigned char*>(data.data()) +
                                  n * sizeof(std::uint16_t),
                              rest),
                  0)
            << "bytes past the outputs changed";
      }
    }
  }
}

// Long enough for the streaming stores on x86 (and one element short of it),
// with dst at every half offset within 64 bytes (the widest streaming
// store's alignment), so the aligned part starts after every possible head
// and ends before every possible tail. The words on either side of the
// output keep their guard value. (In place, these lengths are in the test
// above.)
TEST(HalfPack, LongArraysMatchTheReference) {
  constexpr std::size_t kGuard = 32;
  const std::size_t lengths[] = {tarn::kStreamingMinimumCount - 1,
                                 tarn::kStreamingMinimumCount + 29};
  std::vector<std::uint16_t> out(kGuard + 32 + lengths[1] + kGuard);
  constexpr std::uint16_t kGuardValue = 0xA5A5u;
  for (const Data kind : {Data::mixed, Data::normal}) {
    const std::vector<float> data = inputs(kind, lengths[1], 17);
    for (const std::size_t n : lengths) {
      for (std::size_t dst_offset = 0; dst_offset < 32; ++dst_offset) {
        SCOPED_TRACE("length " + std::to_string(n) + ", dst offset " + std::to_string(dst_offset) +
                     ", " + name(kind));
        std::fill(out.begin(), out.end(), kGuardValue);
        std::uint16_t* dst = out.data() + kGuard + dst_offset;
        tarn_float_to_half(dst, data.data(), static_cast<std::int32_t>(n));
        ASSERT_TRUE(packs_as_reference(dst, data.data(), n));
        ASSERT_TRUE(
            guard_words_intact(out.data(), out.size(), kGuard + dst_offset, n, kGuardValue));
      }
    }
  }
}

}  // namespace
