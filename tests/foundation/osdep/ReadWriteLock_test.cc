/*
 * Tests a read/write lock whose write side can be taken again by its owner and whose waiting
 * writer holds back new readers. A stress run mixes readers and writers over plain data and counts
 * every overlap, once with the default setup and once with the kernel flagged as realtime. The
 * smaller tests park threads on one side through HeldReader and HeldWriter, and use Eventually to
 * wait for a state before checking it. Those helpers keep using the lock until joined, so the lock
 * must be declared before them.
 */
#include "foundation/osdep/ReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/osdep/Event.h"
#include "foundation/osdep/RealtimeKernel.h"
#include "foundation/osdep/Sleep.h"
#include "tests/foundation/osdep/TempDirectory.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` for up to a minute; answers whether it became true.
template <typename F>
bool Eventually(F done) {
  // The condition is tested before the time, so one that already holds returns at once. The steady
  // clock keeps changes of the system time out of the limit.
  Clock::time_point start = Clock::now();
  while (!done()) {
    if (Clock::now() - start > std::chrono::minutes(1)) return false;
    SleepMilliseconds(1);
  }
  return true;
}

// A reader thread that takes the read side and holds it until released.
class HeldReader {
 public:
  // inside_ is set after the lock is taken and cleared before it is given back, so true means that
  // the read side is really held.
  explicit HeldReader(ReadWriteLock& lock)
      : release_(true, false), thread_([this, &lock] {
          lock.LockRead();
          inside_ = true;
          release_.Wait();
          inside_ = false;
          lock.UnlockRead();
        }) {}
  // Also covers a test that leaves early through a failed ASSERT: destroying a std::thread that is
  // still joinable would end the process.
  ~HeldReader() {
    release_.Set();
    if (thread_.joinable()) thread_.join();
  }
  bool Inside() const { return inside_.load(); }
  // On return the thread has finished and the read side is free. Call it once only, since a second
  // join would throw.
  void Release() {
    release_.Set();
    thread_.join();
  }

 private:
  Event release_;
  std::atomic<bool> inside_{false};
  // Declared last so that release_ and inside_ exist before the thread starts using them.
  std::thread thread_;
};

// A writer thread that takes the write side and holds it until released.
class HeldWriter {
 public:
  explicit HeldWriter(ReadWriteLock& lock)
      : release_(true, false), thread_([this, &lock] {
          // While this call blocks, inside_ stays false; tests combine that with HasWriter() to
          // recognise a writer that is still waiting.
          lock.LockWrite();
          inside_ = true;
          release_.Wait();
          inside_ = false;
          lock.UnlockWrite();
        }) {}
  ~HeldWriter() {
    release_.Set();
    if (thread_.joinable()) thread_.join();
  }
  bool Inside() const { return inside_.load(); }
  void Release() {
    release_.Set();
    thread_.join();
  }

 private:
  Event release_;
  std::atomic<bool> inside_{false};
  std::thread thread_;
};

// Readers, writers that lock again and read under their own write side, all
// at once on one lock; `rounds` scales the run.
void ExpectReadersAndWritersExclude(int rounds) {
  ReadWriteLock lock;
  // Plain data: the thread sanitizer sees any access the lock fails to order.
  int first = 0, second = 0;
  std::atomic<int> readersInside(0), writersInside(0);
  std::atomic<int> readerFaults(0), writerFaults(0), tornReads(0), ownReadFaults(0);
  std::atomic<bool> writersDone(false);

  constexpr int kReaders = 4, kWriters = 3;
  const int writes = 700 * rounds, minReads = 7000 * rounds;
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      // Readers keep going until the last writer is done, so writers face competition throughout;
      // the minimum guarantees reads even if the writers finish early. With 8 rounds that is 56000
      // reads per reader against 5600 writes per writer.
      for (int i = 0; i < minReads || !writersDone.load(); ++i) {
        lock.LockRead();
        // Both counters go up after locking and down before unlocking, so a nonzero count seen
        // from the other side is a true overlap.
        readersInside.fetch_add(1);
        if (writersInside.load() != 0) readerFaults.fetch_add(1);
        if (first != second) tornReads.fetch_add(1);
        readersInside.fetch_sub(1);
        lock.UnlockRead();
      }
    });
  }
  std::atomic<int> writersLeft(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < writes; ++i) {
        lock.LockWrite();
        // Adding w staggers the writers, so they do not all nest in the same iteration.
        bool nested = (i + w) % 3 == 0;
        if (nested) lock.LockWrite();
        // fetch_add returns the count before the addition, so anything but 0 means another writer
        // is inside.
        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) writerFaults.fetch_add(1);
        // Until second catches up, first is one ahead; the yield stretches that window so that a
        // reader let in wrongly would likely see the two differ.
        ++first;
        std::this_thread::yield();
        if ((i + w) % 4 == 0) {
          // Its own read passes at once and leaves the write side held.
          lock.LockRead();
          if (!lock.IsWriteLockedByCurrentThread() || first != second + 1) {
            ownReadFaults.fetch_add(1);
          }
          lock.UnlockRead();
        }
        ++second;
        writersInside.fetch_sub(1);
        if (nested) lock.UnlockWrite();
        lock.UnlockWrite();
      }
      // The writer that finds 1 here is the last one out and lets the readers stop.
      if (writersLeft.fetch_sub(1) == 1) writersDone = true;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(readerFaults.load(), 0);
  EXPECT_EQ(writerFaults.load(), 0);
  EXPECT_EQ(tornReads.load(), 0);
  EXPECT_EQ(ownReadFaults.load(), 0);
  // A lost update would leave the sum short: with 8 rounds it is 3 * 5600 = 16800.
  EXPECT_EQ(first, kWriters * writes);
  EXPECT_EQ(second, kWriters * writes);
  EXPECT_FALSE(lock.HasWriter());
}

TEST(ReadWriteLock, ReadersAndWritersExclude) { ExpectReadersAndWritersExclude(8); }

// The same over the priority-inheriting mutex of a realtime kernel.
TEST(ReadWriteLock, ReadersAndWritersExcludeOnARealtimeKernel) {
  testing::TempDirectory dir;
  const std::string flag = dir.WriteFile("realtime", "1");
  // The flag must be in place before the lock is built, which happens inside the helper called
  // below.
  SetRealtimeFlagPathForTesting(flag.c_str());
  ResetRealtimeKernelForTesting();
  EXPECT_TRUE(IsRealtimeKernel());
  ExpectReadersAndWritersExclude(8);
  // Undone so that later tests in this process do not run as if on a realtime kernel.
  SetRealtimeFlagPathForTesting(nullptr);
  ResetRealtimeKernelForTesting();
}

TEST(ReadWriteLock, WriterReentersAndLeavesTheLockFree) {
  ReadWriteLock lock;
  lock.LockWrite();
  lock.LockWrite();
  EXPECT_TRUE(lock.IsWriteLockedByCurrentThread());
  EXPECT_EQ(lock.GetWriterCount(), 2);
  lock.UnlockWrite();
  EXPECT_TRUE(lock.IsWriteLockedByCurrentThread());
  EXPECT_EQ(lock.GetWriterCount(), 1);
  lock.UnlockWrite();
  EXPECT_FALSE(lock.IsWriteLockedByCurrentThread());
  EXPECT_EQ(lock.GetWriterCount(), 0);
  EXPECT_FALSE(lock.HasWriter());
  // Needs another thread: the former owner could simply re-enter a hold left behind, whereas this
  // one would block.
  std::thread other([&] {
    lock.LockRead();
    lock.UnlockRead();
    lock.LockWrite();
    EXPECT_TRUE(lock.IsWriteLockedByCurrentThread());
    lock.UnlockWrite();
  });
  other.join();
}

TEST(ReadWriteLock, WriterWaitsForTheReadersInside) {
  ReadWriteLock lock;
  HeldReader first(lock), second(lock);
  ASSERT_TRUE(Eventually([&] { return first.Inside() && second.Inside(); }));  // shared

  HeldWriter writer(lock);
  // Counted before the readers are out.
  ASSERT_TRUE(Eventually([&] { return lock.HasWriter(); }));
  // The count includes a writer that is still waiting, although no thread owns the write side yet.
  EXPECT_EQ(lock.GetWriterCount(), 1);
  EXPECT_FALSE(lock.IsWriteLockedByCurrentThread());
  EXPECT_FALSE(writer.Inside());

  first.Release();
  EXPECT_FALSE(writer.Inside());  // the second reader is still inside
  second.Release();
  EXPECT_TRUE(Eventually([&] { return writer.Inside(); }));
  writer.Release();
  EXPECT_FALSE(lock.HasWriter());
}

TEST(ReadWriteLock, ReadersWaitWhileAWriterWaits) {
  ReadWriteLock lock;
  HeldReader inside(lock);
  ASSERT_TRUE(Eventually([&] { return inside.Inside(); }));
  HeldWriter writer(lock);
  ASSERT_TRUE(Eventually([&] { return lock.HasWriter(); }));

  std::atomic<bool> started(false), lateReaderIn(false), writerSeen(false);
  std::thread late([&] {
    started = true;
    lock.LockRead();
    lateReaderIn = true;
    // Read while the late reader is inside; false shows that it got in only after the writer had
    // left.
    writerSeen = lock.HasWriter();
    lock.UnlockRead();
  });
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  // Nothing signals that a thread is blocked in LockRead, so the test gives it time. A slow start
  // cannot make the next check fail.
  SleepMilliseconds(50);              // let it reach LockRead
  EXPECT_FALSE(lateReaderIn.load());  // only a reader is inside, yet it waits

  inside.Release();
  ASSERT_TRUE(Eventually([&] { return writer.Inside(); }));
  EXPECT_FALSE(lateReaderIn.load());
  writer.Release();
  late.join();
  EXPECT_TRUE(lateReaderIn.load());
  EXPECT_FALSE(writerSeen.load());
}

TEST(ReadWriteLock, UnlockWriteByAnotherThreadChangesNothing) {
  ReadWriteLock lock;
  lock.LockWrite();
  // The unlock comes from a thread that does not own the write side, so it must neither lower the
  // count nor let the reader below in.
  std::thread intruder([&] { lock.UnlockWrite(); });
  intruder.join();
  EXPECT_EQ(lock.GetWriterCount(), 1);
  EXPECT_TRUE(lock.IsWriteLockedByCurrentThread());

  std::atomic<bool> readerIn(false);
  std::thread reader([&] {
    lock.LockRead();
    readerIn = true;
    lock.UnlockRead();
  });
  SleepMilliseconds(30);
  EXPECT_FALSE(readerIn.load());
  lock.UnlockWrite();
  reader.join();
  EXPECT_TRUE(readerIn.load());
  EXPECT_EQ(lock.GetWriterCount(), 0);
}

TEST(ReadWriteLock, WriterMayTakeTheReadSide) {
  ReadWriteLock lock;
  lock.LockWrite();
  // Counted as an ordinary reader, the owner would wait here for its own write side to be
  // released.
  lock.LockRead();
  lock.UnlockRead();
  lock.UnlockWrite();
  // A reader left counted by the nested read would keep this second writer waiting.
  std::thread other([&] {
    lock.LockWrite();
    lock.UnlockWrite();
  });
  other.join();
  EXPECT_FALSE(lock.HasWriter());
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
