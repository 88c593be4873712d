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

// Create, failing the test when no session comes.
std::shared_ptr<const Session> Login(SessionTable& table, const std::string& user,
                                     bool withSecret = false) {
  SessionTable::CreateFailure failure = SessionTable::CreateFailure::kFull;
  auto session = table.Create(user, "digest", withSecret, &failure);
  EXPECT_TRUE(session) << user;
  EXPECT_EQ(failure, SessionTable::CreateFailure::kNone);
  return session;
}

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
  auto a = Login(table, "admin", true);
  auto b = Login(table, "admin", true);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id.size(), 2 * SessionTable::kIdLength);
  EXPECT_NE(a->id, b->id);
  EXPECT_TRUE(a->hasSecret);
  EXPECT_EQ(a->secret.size(), SessionTable::kSecretLength);
  EXPECT_NE(a->secret, b->secret);
  EXPECT_EQ(a->user, "admin");
  EXPECT_EQ(table.Find(a->id), a);
  EXPECT_EQ(table.Find(b->id), b);
  EXPECT_EQ(table.Find("unknown"), nullptr);
  EXPECT_EQ(table.Find(""), nullptr);

  auto clear = Login(table, "alice");
  ASSERT_TRUE(clear);
  EXPECT_FALSE(clear->hasSecret);
  EXPECT_TRUE(clear->secret.empty());
}

TEST(SessionTable, ExpiresAfterIdleTimeAndUseRestartsIt) {
  ManualClock clock;
  SessionTable table(std::chrono::seconds(10), std::chrono::seconds(600), 16,
                     [&] { return clock.Now(); });
  auto used = Login(table, "a", true);
  auto idle = Login(table, "b", true);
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
  auto s = Login(table, "a", true);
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
  auto s = Login(table, "a", true);
  EXPECT_TRUE(table.Remove(s->id));
  EXPECT_FALSE(table.Remove(s->id));
  EXPECT_EQ(table.Find(s->id), nullptr);
  auto old = Login(table, "b", true);
  clock.Advance(std::chrono::seconds(11));
  EXPECT_FALSE(table.Remove(old->id));
}

// A full table makes room only from the same user's sessions: the one unused
// the longest goes; a user holding none is refused, and no one else's
// session ends.
TEST(SessionTable, FullTableTakesRoomOnlyFromTheSameUser) {
  ManualClock clock;
  SessionTable table(std::chrono::seconds(100), std::chrono::seconds(600), 4,
                     [&] { return clock.Now(); });
  auto admin = Login(table, "admin");
  clock.Advance(std::chrono::seconds(1));
  auto bob1 = Login(table, "bob");
  clock.Advance(std::chrono::seconds(1));
  auto bob2 = Login(table, "bob");
  clock.Advance(std::chrono::seconds(1));
  auto bob3 = Login(table, "bob");
  clock.Advance(std::chrono::seconds(1));
  ASSERT_EQ(table.Find(bob1->id), bob1);  // bob2 is now bob's least recently used

  // Eight more logins of bob: each takes the place of one of bob's own.
  std::shared_ptr<const Session> last;
  for (int i = 0; i < 8; ++i) {
    clock.Advance(std::chrono::seconds(1));
    last = Login(table, i % 2 == 0 ? "bob" : "BOB");
  }
  EXPECT_EQ(table.Size(), 4u);
  EXPECT_EQ(table.Find(admin->id), admin) << "another user's login ended admin's session";
  EXPECT_EQ(table.Find(bob2->id), nullptr);
  EXPECT_EQ(table.Find(last->id), last);

  // A user without a session in a full table of live ones is refused.
  SessionTable::CreateFailure failure = SessionTable::CreateFailure::kNone;
  EXPECT_EQ(table.Create("carol", "digest", true, &failure), nullptr);
  EXPECT_EQ(failure, SessionTable::CreateFailure::kFull);
  EXPECT_EQ(table.Size(), 4u);
  EXPECT_EQ(table.Find(admin->id), admin);

  // Once a session ends there is room again.
  ASSERT_TRUE(table.Remove(admin->id));
  EXPECT_TRUE(Login(table, "carol"));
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
        SessionTable::CreateFailure failure;
        auto s = table.Create("user" + std::to_string(t), "digest", true, &failure);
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
