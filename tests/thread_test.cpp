// Reentrancy: many threads call every export at once, each on its own
// data, and every result has the bits the same calls give on one thread.
// Under ThreadSanitizer (the tsan preset) this also proves the calls share no
// memory behind the caller's back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "exports.h"
#include "test_support.h"

namespace {

using tarn_test::Matrix;

constexpr int kThreads = 8;
constexpr int kRounds = 1000;
constexpr int kHalfCount = 203;  // several vector blocks and an odd tail

struct Inputs {
  Matrix a, b;
  float scalars[8];
  std::vector<float> floats;
};

// One result per call, compared as bytes: same code, same inputs, same bits,
// NaN payloads included.
struct Results {
  Matrix identity, copy, product, product_aliased, translated, rotated, rotated_wide, scaled;
  std::vector<std::uint16_t> halves;
  std::vector<float> halves_in_place;  // packed over their own source

  bool operator==(const Results& o) const {
    const auto same = [](const auto& x, const auto& y) {
      return x.size() == y.size() && std::memcmp(x.data(), y.data(), sizeof x[0] * x.size()) == 0;
    };
    return same(identity, o.identity) && same(copy, o.copy) && same(product, o.product) &&
           same(product_aliased, o.product_aliased) && same(translated, o.translated) &&
           same(rotated, o.rotated) && same(rotated_wide, o.rotated_wide) &&
           same(scaled, o.scaled) && same(halves, o.halves) &&
           same(halves_in_place, o.halves_in_place);
  }
};

Inputs make_inputs(std::uint32_t seed) {
  tarn_test::FloatSource source(seed);
  Inputs in;
  in.a = source.finite_matrix();
  in.b = source.matrix();
  for (float& f : in.scalars) f = source.finite_matrix()[0];
  in.floats.resize(kHalfCount);
  for (float& f : in.floats) f = source.next();
  return in;
}

// Every export, each call through `call`.
Results run_all(const Inputs& in, tarn_test::CallLog& call) {
  const float* s = in.scalars;
  Results r;
  r.identity.fill(-1.0f);
  call(tarn_matrix_identity, r.identity.data());
  call(tarn_matrix_copy, r.copy.data(), in.b.data());
  call(tarn_matrix_multiply, r.product.data(), in.a.data(), in.b.data());
  r.product_aliased = in.a;
  call(tarn_matrix_multiply, r.product_aliased.data(), r.product_aliased.data(), in.b.data());
  r.translated = in.a;
  call(tarn_matrix_translate, r.translated.data(), s[0], s[1], s[2]);
  r.rotated = in.a;
  call(tarn_matrix_rotate, r.rotated.data(), s[3] * 90.0f, s[4], s[5], s[6]);
  r.rotated_wide = in.a;  // squared axis length overflows
  call(tarn_matrix_rotate, r.rotated_wide.data(), s[7] * 90.0f, 2e30f, s[4] * 1e30f, -3e30f);
  r.scaled = in.b;
  call(tarn_matrix_scale, r.scaled.data(), s[0], s[1], s[2]);
  r.halves.assign(in.floats.size(), 0);
  call(tarn_float_to_half, r.halves.data(), in.floats.data(),
       static_cast<std::int32_t>(in.floats.size()));
  r.halves_in_place = in.floats;
  call(tarn_float_to_half, reinterpret_cast<std::uint16_t*>(r.halves_in_place.data()),
       r.halves_in_place.data(), static_cast<std::int32_t>(in.floats.size()));
  return r;
}

Results run_all(const Inputs& in) {
  tarn_test::CallLog call;
  return run_all(in, call);
}

TEST(Threads, ConcurrentCallsGiveTheSingleThreadedBits) {
  std::vector<Inputs> inputs;
  std::vector<Results> expected;
  tarn_test::CallLog single_threaded;
  for (int t = 0; t < kThreads; ++t) {
    inputs.push_back(make_inputs(1000u + static_cast<std::uint32_t>(t)));
    expected.push_back(run_all(inputs.back(), single_threaded));
  }
  ASSERT_EQ(tarn_test::exports_without_a_case(single_threaded.called()), "")
      << "exports run_all leaves out";

  std::vector<int> first_mismatch(kThreads, -1);
  if (tarn_test::threads_unavailable()) {
    // No threads under this emulator: the same rounds on the calling thread,
    // each thread's inputs in turn. That still catches a result that depends
    // on an earlier call with other inputs (state kept between calls), though
    // not one that two overlapping calls would corrupt.
    std::printf("TARN_TEST_NO_THREADS: %d rounds of %d callers interleaved on one thread\n",
                kRounds, kThreads);
    RecordProperty("threads", "none (TARN_TEST_NO_THREADS)");
    for (int round = 0; round < kRounds; ++round) {
      for (int t = 0; t < kThreads; ++t) {
        if (first_mismatch[t] == -1 && !(run_all(inputs[t]) == expected[t]))
          first_mismatch[t] = round;
      }
    }
  } else {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Start together, so the calls overlap as much as the machine allows.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
          if (!(run_all(inputs[t]) == expected[t])) {
            first_mismatch[t] = round;
            return;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(first_mismatch[t], -1)
        << "thread " << t << " first differed in round " << first_mismatch[t];
  }
}

}  // namespace
