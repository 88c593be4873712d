#include "foundation/osdep/SpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace halden {
namespace kel {
namespace osdep {
namespace {

TEST(SpinLock, TryLockTakesOnlyAFreeLock) {
  SpinLock lock;
  EXPECT_TRUE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock());
  lock.Unlock();
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
}

TEST(SpinLock, UnlockOfAFreeLockLeavesItFree) {
  SpinLock lock;
  lock.Unlock();
  EXPECT_TRUE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock());
  lock.Unlock();
}

TEST(SpinLockGuard, HoldsTheLockForItsScope) {
  SpinLock lock;
  {
    SpinLockGuard guard(lock);
    EXPECT_FALSE(lock.TryLock());
  }
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
}

// A guard waits for a held lock, whatever its cap, and gets it once freed.
TEST(SpinLockGuard, WaitsUntilTheHolderUnlocks) {
  for (unsigned cap : {0u, 1u, SpinLockGuard::kDefaultCapMs}) {
    SCOPED_TRACE(cap);
    SpinLock lock;
    ASSERT_TRUE(lock.TryLock());
    std::atomic<bool> entered(false);
    std::thread waiter([&] {
      SpinLockGuard guard(lock, cap);
      entered = true;
    });
    SleepMilliseconds(20);
    EXPECT_FALSE(entered.load());
    lock.Unlock();
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
  }
}

// Guards exclude each other: a plain counter changed under them stays exact.
TEST(SpinLockGuard, ExcludesOtherGuards) {
  SpinLock lock;
  int counter = 0;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        SpinLockGuard guard(lock, t % 2 == 0 ? 0u : 2u);
        ++counter;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kPerThread);
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
