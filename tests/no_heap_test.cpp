// Nothing the library does touches the heap: every allocation entry point is
// defined here, in the executable, so that calls from the shared object bind
// to these definitions first. They count while armed (only around library
// calls; GoogleTest allocates freely between them) and forward to glibc's
// allocator otherwise.
//
// The executable links with -z now so that no lazy symbol binding happens
// inside an armed region.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "exports.h"
#include "test_support.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

enum Entry {
  kMalloc,
  kCalloc,
  kRealloc,
  kFree,
  kAlignedAlloc,
  kPosixMemalign,
  kMemalign,
  kNew,
  kDelete,
  kEntryCount
};
constexpr const char* kEntryNames[kEntryCount] = {"malloc",   "calloc",        "realloc",
                                                  "free",     "aligned_alloc", "posix_memalign",
                                                  "memalign", "operator new",  "operator delete"};

std::atomic<bool> armed{false};
std::atomic<int> calls[kEntryCount];

void note(Entry entry) {
  if (armed.load(std::memory_order_relaxed)) calls[entry].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  note(kMalloc);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  note(kCalloc);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  note(kRealloc);
  return __libc_realloc(pointer, size);
}
void free(void* pointer) {
  note(kFree);
  __libc_free(pointer);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note(kAlignedAlloc);
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  note(kMemalign);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  note(kPosixMemalign);
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}  // extern "C"

// libstdc++ routes the array, nothrow and sized forms through these.
void* operator new(std::size_t size) {
  note(kNew);
  void* p = __libc_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept {
  note(kDelete);
  __libc_free(pointer);
}
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }

namespace {

using tarn_test::Matrix;

// Runs `body` armed and reports every allocation entry point it reached.
template <typename Body>
::testing::AssertionResult allocates_nothing(const char* what, Body&& body) {
  for (auto& c : calls) c.store(0);
  armed.store(true);
  body();
  armed.store(false);
  std::string reached;
  for (int e = 0; e < kEntryCount; ++e) {
    if (const int n = calls[e].load()) {
      reached += std::string(" ") + kEntryNames[e] + " x" + std::to_string(n);
    }
  }
  if (reached.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " reached the heap:" << reached;
}

// The interposition works at all: otherwise every check below passes vacuously.
TEST(NoHeap, CountsAllocationsMadeWhileArmed) {
  void* (*volatile allocate)(std::size_t) = std::malloc;
  void (*volatile release)(void*) = std::free;
  EXPECT_FALSE(allocates_nothing("malloc itself", [&] { release(allocate(32)); }));
  EXPECT_FALSE(allocates_nothing("operator new itself", [&] {
    int* volatile block = new int[4];
    delete[] block;
  }));
  EXPECT_EQ(calls[kNew].load(), 1);
  EXPECT_EQ(calls[kDelete].load(), 1);
}

void matrix_functions_on_every_path(tarn_test::CallLog& call) {
  tarn_test::FloatSource source(7u);
  const Matrix a0 = source.matrix(), b0 = source.matrix();
  Matrix a = a0, b = b0, r;
  EXPECT_TRUE(allocates_nothing("identity", [&] { call(tarn_matrix_identity, r.data()); }));
  EXPECT_TRUE(allocates_nothing("copy", [&] {
    call(tarn_matrix_copy, r.data(), a.data());
    call(tarn_matrix_copy, r.data(), r.data());
  }));
  EXPECT_TRUE(allocates_nothing("multiply, separate and every aliasing", [&] {
    call(tarn_matrix_multiply, r.data(), a.data(), b.data());
    call(tarn_matrix_multiply, a.data(), a.data(), b.data());
    call(tarn_matrix_multiply, b.data(), a.data(), b.data());
    call(tarn_matrix_multiply, r.data(), a.data(), a.data());
    call(tarn_matrix_multiply, a.data(), a.data(), a.data());
  }));
  EXPECT_TRUE(allocates_nothing("translate",
                                [&] { call(tarn_matrix_translate, r.data(), 1.0f, -2.0f, 3.0f); }));
  EXPECT_TRUE(allocates_nothing("rotate", [&] {
    call(tarn_matrix_rotate, r.data(), 30.0f, 0.0f, 0.0f, 0.0f);      // zero axis: skipped
    call(tarn_matrix_rotate, r.data(), 30.0f, 1e-30f, 0.0f, 0.0f);    // square underflows: skipped
    call(tarn_matrix_rotate, r.data(), 30.0f, 0.0f, 1.0f, 0.0f);      // unit axis: not normalised
    call(tarn_matrix_rotate, r.data(), 30.0f, 1.0f, 1.0f, 1.0f);      // normalised
    call(tarn_matrix_rotate, r.data(), 30.0f, 3e30f, -2e30f, 1e30f);  // squared length overflows
    call(tarn_matrix_rotate, r.data(), std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f, 3.0f);
    call(tarn_matrix_rotate, r.data(), 45.0f, std::numeric_limits<float>::infinity(), 1.0f, 0.0f);
  }));
  EXPECT_TRUE(
      allocates_nothing("scale", [&] { call(tarn_matrix_scale, r.data(), 2.0f, 0.5f, -1.0f); }));
}

void half_packing_at_every_length_separate_and_in_place(tarn_test::CallLog& call) {
  // Every length through the widest vector block and its tails, then long
  // runs; sources and destinations also off their natural vector alignment.
  std::vector<std::int32_t> counts = {-1};
  for (std::int32_t n = 0; n <= 64; ++n) counts.push_back(n);
  for (std::int32_t n : {255, 1000, 4099}) counts.push_back(n);
  tarn_test::FloatSource source(11u);
  std::vector<float> src(4099 + 4);
  std::vector<std::uint16_t> dst(4099 + 8);
  std::vector<float> in_place(4099 + 4);
  for (float& f : src) f = source.next();
  for (const std::int32_t count : counts) {
    for (const int offset : {0, 1, 3}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", offset " + std::to_string(offset));
      EXPECT_TRUE(allocates_nothing("float_to_half into a separate array", [&] {
        call(tarn_float_to_half, dst.data() + offset, src.data() + offset, count);
      }));
      in_place = src;
      float* shared = in_place.data() + offset;
      EXPECT_TRUE(allocates_nothing("float_to_half in place", [&] {
        call(tarn_float_to_half, reinterpret_cast<std::uint16_t*>(shared), shared, count);
      }));
    }
  }
}

TEST(NoHeap, MatrixFunctionsOnEveryPath) {
  tarn_test::CallLog call;
  matrix_functions_on_every_path(call);
}

TEST(NoHeap, HalfPackingAtEveryLengthSeparateAndInPlace) {
  tarn_test::CallLog call;
  half_packing_at_every_length_separate_and_in_place(call);
}

// The two tests above call every export in tests/exports.def.
TEST(NoHeap, EveryExportHasACase) {
  tarn_test::CallLog call;
  matrix_functions_on_every_path(call);
  half_packing_at_every_length_separate_and_in_place(call);
  EXPECT_EQ(tarn_test::exports_without_a_case(call.called()), "");
}

}  // namespace
