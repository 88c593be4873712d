/*
 * Checks a bounded record of used write nonces through its public calls. The tests turn a secret
 * into a session digest and a number into a nonce, then watch which Record calls are taken and
 * which nonces Contains still finds. Small bounds bring out both kinds of eviction: the oldest
 * nonce within a session, and the least recently writing session within the record. The last test
 * shares one record among threads, with bounds wide enough that nothing is evicted.
 */
#include "authsvc/WriteNonceRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace authsvc {
namespace {

using Digest = WriteNonceRecord::Digest;
using Nonce = WriteNonceRecord::Nonce;

// The credential is fixed, so sessions are told apart by their secrets alone.
Digest SessionOf(const std::string& secret) {
  const std::string credential = "credential bytes";
  return WriteNonceRecord::DigestOf(secret.data(), static_cast<int>(secret.size()),
                                    credential.data(), static_cast<int>(credential.size()));
}

// Lays n into the first bytes, lowest first, and leaves the rest zero: 258 gives 2, 1, 0, 0 and so
// on. Different numbers thus give different nonces.
Nonce NonceOf(unsigned n) {
  Nonce nonce = {};
  for (size_t i = 0; i < sizeof n; ++i) nonce[i] = static_cast<unsigned char>(n >> (8 * i));
  return nonce;
}

TEST(WriteNonceRecord, ASessionKeepsItsLastNoncesAndDropsTheOldestFirst) {
  // The first bound counts sessions, the second the nonces kept for one session.
  WriteNonceRecord record(4, 3);
  const Digest s = SessionOf("session secret one");
  for (unsigned n = 1; n <= 3; ++n) ASSERT_TRUE(record.Record(s, NonceOf(n)));
  EXPECT_FALSE(record.Record(s, NonceOf(2))) << "a nonce recorded already";
  // Full: each new nonce pushes out the oldest, in the order they came.
  ASSERT_TRUE(record.Record(s, NonceOf(4)));
  EXPECT_FALSE(record.Contains(s, NonceOf(1)));
  for (unsigned n = 2; n <= 4; ++n) EXPECT_TRUE(record.Contains(s, NonceOf(n))) << n;
  ASSERT_TRUE(record.Record(s, NonceOf(5)));
  EXPECT_FALSE(record.Contains(s, NonceOf(2)));
  EXPECT_TRUE(record.Contains(s, NonceOf(3)));
  // A refused repeat changes nothing: 3 is still the oldest.
  EXPECT_FALSE(record.Record(s, NonceOf(3)));
  // The session holds 3, 4 and 5 here, so 6 pushes out 3. Had the refused repeat renewed 3, then 4
  // would have gone instead.
  ASSERT_TRUE(record.Record(s, NonceOf(6)));
  EXPECT_FALSE(record.Contains(s, NonceOf(3)));
  EXPECT_TRUE(record.Contains(s, NonceOf(4)));
  // Once dropped, a nonce is taken again.
  EXPECT_TRUE(record.Record(s, NonceOf(1)));
}

TEST(WriteNonceRecord, SessionsAreKeptApartAndTheLeastRecentlyWritingGoesFirst) {
  WriteNonceRecord record(2, 8);
  const Digest a = SessionOf("session secret a");
  const Digest b = SessionOf("session secret b");
  const Digest c = SessionOf("session secret c");
  ASSERT_TRUE(record.Record(a, NonceOf(1)));
  EXPECT_FALSE(record.Contains(b, NonceOf(1)));
  EXPECT_TRUE(record.Record(b, NonceOf(1))) << "the same nonce in another session";
  // This second write makes a more recent than b, though a came first, so c displaces b.
  ASSERT_TRUE(record.Record(a, NonceOf(2)));  // a wrote last
  ASSERT_TRUE(record.Record(c, NonceOf(1)));  // full: b goes
  EXPECT_EQ(record.SessionCount(), 2u);
  EXPECT_TRUE(record.Contains(a, NonceOf(1)));
  EXPECT_TRUE(record.Contains(a, NonceOf(2)));
  EXPECT_FALSE(record.Contains(b, NonceOf(1)));
  EXPECT_TRUE(record.Contains(c, NonceOf(1)));
  record.Clear();
  EXPECT_EQ(record.SessionCount(), 0u);
  EXPECT_FALSE(record.Contains(a, NonceOf(1)));
}

TEST(WriteNonceRecord, TheDigestTellsSecretAndCredentialApart) {
  const auto digest = [](const std::string& secret, const std::string& credential) {
    return WriteNonceRecord::DigestOf(secret.data(), static_cast<int>(secret.size()),
                                      credential.data(), static_cast<int>(credential.size()));
  };
  const Digest base = digest("secretAB", "credential");
  EXPECT_EQ(digest("secretAB", "credential"), base);
  EXPECT_NE(digest("secretAC", "credential"), base);
  EXPECT_NE(digest("secretAB", "credentiaL"), base);
  // Both pairs join to secretABcredential, so a digest over the bare concatenation would come out
  // equal.
  EXPECT_NE(digest("secretA", "Bcredential"), base) << "the same bytes split elsewhere";
  // The secret's bytes do not show in the digest.
  const std::string secret(16, 's');
  const Digest d = digest(secret, "c");
  EXPECT_NE(std::string(d.begin(), d.end()), secret);
}

// Writers of many threads at once, within the bounds: each nonce is taken
// exactly once, however many threads offer it.
TEST(WriteNonceRecord, ConcurrentWritersTakeEachNonceOnce) {
  // Nine sessions of 200 nonces fit within 16 and 256. With an eviction, a dropped nonce could be
  // taken again and the count would pass kNonces.
  WriteNonceRecord record(16, 256);
  constexpr int kThreads = 8;
  constexpr unsigned kNonces = 200;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Digest own = SessionOf("thread " + std::to_string(t));
      const Digest shared = SessionOf("shared session");
      for (unsigned n = 0; n < kNonces; ++n) {
        // All threads race for the same nonces here, while each thread's own session has no rival
        // and must take every one.
        if (record.Record(shared, NonceOf(n))) ++taken;
        EXPECT_TRUE(record.Record(own, NonceOf(n))) << t;
        (void)record.Contains(shared, NonceOf(n));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(taken.load(), static_cast<int>(kNonces));
  EXPECT_EQ(record.SessionCount(), kThreads + 1u);
}

}  // namespace
}  // namespace authsvc
