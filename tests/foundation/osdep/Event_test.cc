#include "foundation/osdep/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/osdep/Sleep.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls `done` for up to a minute; answers whether it became true.
template <typename F>
bool Eventually(F done) {
  Clock::time_point start = Clock::now();
  while (!done()) {
    if (MillisecondsSince(start) > 60000) return false;
    SleepMilliseconds(1);
  }
  return true;
}

TEST(Event, InitialStateAndReset) {
  Event manual(true, true);
  EXPECT_TRUE(manual.IsSet());
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());
  Event automatic(false, false);
  EXPECT_FALSE(automatic.IsSet());
}

TEST(Event, AutomaticSetTwiceReleasesOneWait) {
  Event e(false, false);
  e.Set();
  e.Set();
  e.Wait();
  EXPECT_FALSE(e.IsSet());
  EXPECT_FALSE(e.Wait(20));
  EXPECT_FALSE(e.TryWait());
}

TEST(Event, WaitZeroTriesOnce) {
  Event automatic(false, true);
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));

  Event manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.TryWait());
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
}

TEST(Event, ClearIfAutoResetLeavesManualEventsAlone) {
  Event automatic(false, true);
  automatic.ClearIfAutoReset();
  EXPECT_FALSE(automatic.IsSet());
  Event manual(true, true);
  manual.ClearIfAutoReset();
  EXPECT_TRUE(manual.IsSet());
}

TEST(Event, TimedWaitExpires) {
  for (bool manualReset : {false, true}) {
    SCOPED_TRACE(manualReset ? "manual" : "automatic");
    Event e(manualReset, false);
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(e.Wait(120));
    EXPECT_GE(MillisecondsSince(start), 120);
  }
}

TEST(Event, TimedAndInfiniteWaitsReturnOnSet) {
  for (unsigned ms : {60000u, Event::kInfinite}) {
    SCOPED_TRACE(ms);
    Event e(false, false);
    std::thread setter([&] {
      SleepMilliseconds(20);
      e.Set();
    });
    EXPECT_TRUE(e.Wait(ms));
    EXPECT_FALSE(e.IsSet());  // consumed by the wait
    setter.join();
  }
  Event already(false, true);
  EXPECT_TRUE(already.Wait(Event::kInfinite));
}

// Each Set of an automatic event releases exactly one of the waiters.
TEST(Event, AutomaticSetWakesOneWaiter) {
  Event e(false, false);
  std::atomic<int> started(0), woken(0);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      started.fetch_add(1);
      e.Wait();
      woken.fetch_add(1);
    });
  }
  ASSERT_TRUE(Eventually([&] { return started.load() == 2; }));
  SleepMilliseconds(20);  // let both reach the wait
  e.Set();
  ASSERT_TRUE(Eventually([&] { return woken.load() >= 1; }));
  SleepMilliseconds(50);  // a second wake-up would show by now
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(e.IsSet());
  e.Set();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_FALSE(e.IsSet());
}

// Two automatic events passed back and forth: each Set comes while the other
// side is about to wait, is waiting, or has not yet come round, so a Set that
// falls between a waiter's test and its sleep and is lost shows as a wait
// that times out. One side waits without a time-out, the other with one.
TEST(Event, PingPongLosesNoWakeUp) {
  Event ping(false, false), pong(false, false);
  constexpr int kRounds = 20000;
  std::atomic<bool> stop(false);
  int served = 0;  // plain: ordered by the events alone
  std::thread partner([&] {
    for (;;) {
      ping.Wait();
      if (stop.load()) return;
      ++served;
      pong.Set();
    }
  });
  int rounds = 0;
  for (; rounds < kRounds; ++rounds) {
    ping.Set();
    if (!pong.Wait(10000)) break;
    ASSERT_EQ(served, rounds + 1);
  }
  EXPECT_EQ(rounds, kRounds);
  stop = true;
  ping.Set();
  partner.join();
  EXPECT_EQ(served, kRounds);
  EXPECT_FALSE(ping.IsSet());
  EXPECT_FALSE(pong.IsSet());
}

TEST(Event, ManualSetWakesEveryWaiter) {
  Event e(true, false);
  std::atomic<int> woken(0);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      if (i == 0) {
        e.Wait();
      } else {
        EXPECT_TRUE(e.Wait(i == 1 ? 60000u : Event::kInfinite));
      }
      woken.fetch_add(1);
    });
  }
  SleepMilliseconds(20);
  e.Set();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_TRUE(e.IsSet());
  e.Reset();
  EXPECT_FALSE(e.IsSet());
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
