#include "foundation/osdep/Sleep.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace halden {
namespace kel {
namespace osdep {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::atomic<bool> g_sleeping(false);
std::atomic<int> g_interruptions(0);

void CountInterruption(int) {
  if (g_sleeping.load()) g_interruptions.fetch_add(1);
}

TEST(SleepMilliseconds, ZeroReturns) { SleepMilliseconds(0); }

// More than a second: the request carries whole seconds and the rest in
// nanoseconds (a request of 1050 ms as nanoseconds alone would be refused).
TEST(SleepMilliseconds, SleepsWholeSecondsAndTheRest) {
  Clock::time_point start = Clock::now();
  SleepMilliseconds(1050);
  EXPECT_GE(MillisecondsSince(start), 1050);
}

TEST(SleepMilliseconds, SignalsDoNotShortenTheSleep) {
  struct sigaction action = {};
  action.sa_handler = &CountInterruption;
  sigemptyset(&action.sa_mask);
  // Stays installed: a signal still in flight after the test must not end
  // the program.
  ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);

  // Repeats until a signal did land inside a sleep (a starved sender could
  // miss one window; it cannot miss them all).
  pthread_t sleeper = pthread_self();
  for (int attempt = 0; attempt < 5 && g_interruptions.load() == 0; ++attempt) {
    std::atomic<bool> done(false);
    std::thread sender([&] {
      while (!done.load()) {
        pthread_kill(sleeper, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    Clock::time_point start = Clock::now();
    g_sleeping = true;
    SleepMilliseconds(200);
    g_sleeping = false;
    int64_t elapsed = MillisecondsSince(start);
    done = true;
    sender.join();
    EXPECT_GE(elapsed, 200);
  }
  EXPECT_GT(g_interruptions.load(), 0);
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
