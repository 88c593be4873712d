#include "platform/devhost/SessionTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace devhost {
namespace {

using Clock = SessionTable::Clock;

// A clock the test moves by hand.
struct ManualClock {
  std::atomic<Clock::rep> ticks{0};
  Clock::time_point Now() const { return Clock::time_point(Clock::duration(ticks.load())); }
  void Advance(std::chrono::seconds s) {
    ticks += std::chrono::duration_cast<Clock::duration>(s).count();
  }
};

TEST(SessionTable, CreateGivesARandomIdAndSecret) {
  SessionTable table(std::chrono::seconds(60), std::chrono::seconds(600), 16);
  auto a = table.Create("admin", {"getdb", "setdb"}, true);
  auto b = table.Create("admin", {}, true);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id.size(), 2 * SessionTable::kIdLength);
  EXPECT_NE(a->id, b->id);
  EXPECT_TRUE(a->hasSecret);
  EXPECT_EQ(a->secret.size(), SessionTable::kSecretLength);
  EXPECT_NE(a->secret, b->secret);
  EXPECT_EQ(a->user, "admin");
  EXPECT_EQ(a->permissions, (std::vector<std::string>{"getdb", "setdb"}));
  EXPECT_EQ(table.Find(a->id), a);
  EXPECT_EQ(table.Find(b->id), b);
  EXPECT_EQ(table.Find("unknown"), nullptr);
  EXPECT_EQ(table.Find(""), nullptr);

  auto clear = table.Create("alice", {}, false);
  ASSERT_TRUE(clear);
  EXPECT_FALSE(clear->hasSecret);
  EXPECT_TRUE(clear->secret.empty());
}

TEST(SessionTable, ExpiresAfterIdleTimeAndUseRestartsIt) {
  ManualClock clock;
  SessionTable table(std::chrono::seconds(10), std::chrono::seconds(600), 16,
                     [&] { return clock.Now(); });
  auto used = table.Create("a", {}, true);
  auto idle = table.Create("b", {}, true);
  clock.Advance(std::chrono::seconds(9));
  EXPECT_EQ(table.Find(used->id), used);  // restarts its idle time
  clock.Advance(std::chrono::seconds(9));
  EXPECT_EQ(table.Find(used->id), used);
  EXPECT_EQ(table.Find(idle->id), nullptr);  // 18 s idle
  EXPECT_EQ(table.Size(), 1u);               // the expired one was removed
  clock.Advance(std::chrono::seconds(10));
  EXPECT_EQ(table.Find(used->id), nullptr);  // exactly the timeout: expired
  // The record handed out earlier stays readable.
  EXPECT_EQ(used->user, "a");
}

TEST(SessionTable, LifetimeEndsASessionInUse) {
  ManualClock clock;
  SessionTable table(std::chrono::seconds(10), std::chrono::seconds(25), 16,
                     [&] { return clock.Now(); });
  auto s = table.Create("a", {}, true);
  for (int i = 0; i < 4; ++i) {
    clock.Advance(std::chrono::seconds(6));
    ASSERT_EQ(table.Find(s->id), s) << i;  // 6, 12, 18, 24 s after the login
  }
  clock.Advance(std::chrono::seconds(1));
  EXPECT_EQ(table.Find(s->id), nullptr);
}

TEST(SessionTable, RemoveEndsOnlyALiveSession) {
  ManualClock clock;
  SessionTable table(std::chrono::seconds(10), std::chrono::seconds(600), 16,
                     [&] { return clock.Now(); });
  auto s = table.Create("a", {}, true);
  EXPECT_TRUE(table.Remove(s->id));
  EXPECT_FALSE(table.Remove(s->id));
  EXPECT_EQ(table.Find(s->id), nullptr);
  auto old = table.Create("b", {}, true);
  clock.Advance(std::chrono::seconds(11));
  EXPECT_FALSE(table.Remove(old->id));
}

TEST(SessionTable, FullTableDropsTheLeastRecentlyUsed) {
  ManualClock clock;
  SessionTable table(std::chrono::seconds(100), std::chrono::seconds(600), 3,
                     [&] { return clock.Now(); });
  auto a = table.Create("a", {}, false);
  clock.Advance(std::chrono::seconds(1));
  auto b = table.Create("b", {}, false);
  clock.Advance(std::chrono::seconds(1));
  auto c = table.Create("c", {}, false);
  clock.Advance(std::chrono::seconds(1));
  ASSERT_EQ(table.Find(a->id), a);  // a is now the most recent
  auto d = table.Create("d", {}, false);
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_EQ(table.Find(b->id), nullptr);
  EXPECT_EQ(table.Find(a->id), a);
  EXPECT_EQ(table.Find(c->id), c);
  EXPECT_EQ(table.Find(d->id), d);
}

TEST(SessionTable, ParallelLoginsFindsAndLogouts) {
  SessionTable table(std::chrono::seconds(60), std::chrono::seconds(600), 1000);
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto s = table.Create("user" + std::to_string(t), {"getdb"}, true);
        if (!s || table.Find(s->id) != s) ++failures;
        if (i % 2 == 0 && !table.Remove(s->id)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(table.Size(), static_cast<size_t>(kThreads * kRounds / 2));
}

}  // namespace
}  // namespace devhost
