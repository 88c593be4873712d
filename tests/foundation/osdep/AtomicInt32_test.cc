#include "foundation/osdep/AtomicInt32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace halden {
namespace kel {
namespace osdep {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(AtomicInt32, IncrementAndDecrementWrapAround) {
  AtomicInt32 a(kMax);
  EXPECT_EQ(a.Increment(), kMin);
  EXPECT_EQ(a.Get(), kMin);
  EXPECT_EQ(a.Decrement(), kMax);
  EXPECT_EQ(a.Get(), kMax);
  AtomicInt32 b(0);
  EXPECT_EQ(b.Decrement(), -1);
  EXPECT_EQ(b.Increment(), 0);
}

TEST(AtomicInt32, ExchangeAndSet) {
  AtomicInt32 a(3);
  EXPECT_EQ(a.Exchange(-9), 3);
  EXPECT_EQ(a.Get(), -9);
  a.Set(kMin);
  EXPECT_EQ(a.Get(), kMin);
}

TEST(AtomicInt32, CompareExchangeStoresOnlyOnMatch) {
  struct Row {
    int32_t value, expected, desired, found, after;
  };
  const Row rows[] = {
      {6, 5, 7, 6, 6},
      {5, 5, 7, 5, 7},
      {kMin, kMin, kMax, kMin, kMax},
      {-1, 1, 2, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.value << " expected " << r.expected);
    AtomicInt32 a(r.value);
    EXPECT_EQ(a.CompareExchange(r.expected, r.desired), r.found);
    EXPECT_EQ(a.Get(), r.after);
  }
}

TEST(AtomicInt32, ComparisonsAreSigned) {
  AtomicInt32 zero(0);
  EXPECT_TRUE(zero.IsGreaterThan(-1));
  EXPECT_FALSE(zero.IsGreaterThan(0));
  EXPECT_TRUE(zero.IsAtLeast(0));
  EXPECT_TRUE(zero.Equals(0));
  EXPECT_TRUE(zero.NotEquals(kMin));
  AtomicInt32 negative(kMin);
  EXPECT_FALSE(negative.IsAtLeast(0));
  EXPECT_FALSE(negative.IsGreaterThan(kMax));
}

// Every Increment answers a value no other Increment answered.
TEST(AtomicInt32, ConcurrentIncrementsAnswerDistinctValues) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  AtomicInt32 counter(0);
  std::vector<std::vector<int32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      seen[t].reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) seen[t].push_back(counter.Increment());
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter.Get(), kThreads * kPerThread);
  std::vector<bool> hit(kThreads * kPerThread + 1, false);
  for (const auto& values : seen) {
    for (int32_t v : values) {
      ASSERT_GE(v, 1);
      ASSERT_LE(v, kThreads * kPerThread);
      ASSERT_FALSE(hit[v]) << v;
      hit[v] = true;
    }
  }

  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) counter.Decrement();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter.Get(), 0);
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
