// The read side of ReadWriteLock beside std::shared_mutex and
// pthread_rwlock_t: shared lock + unlock with 1, 2, 4 and 8 threads on one
// lock, and the same with one of the threads taking the write side now and
// then. Items are read-side passes; with several threads the figures are the
// whole group's (real time).
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <shared_mutex>

#include "foundation/osdep/ReadWriteLock.h"

namespace {

// One write pass in this many iterations of thread 0, in the "writer" runs.
constexpr int kWriteEvery = 4096;

// Each lock kind behind the same four calls.
struct OurLock {
  halden::kel::osdep::ReadWriteLock lock;
  void LockShared() { lock.LockRead(); }
  void UnlockShared() { lock.UnlockRead(); }
  void LockExclusive() { lock.LockWrite(); }
  void UnlockExclusive() { lock.UnlockWrite(); }
};

struct StdLock {
  std::shared_mutex lock;
  void LockShared() { lock.lock_shared(); }
  void UnlockShared() { lock.unlock_shared(); }
  void LockExclusive() { lock.lock(); }
  void UnlockExclusive() { lock.unlock(); }
};

struct PosixLock {
  PosixLock(const PosixLock&) = delete;
  PosixLock& operator=(const PosixLock&) = delete;
  PosixLock(PosixLock&&) = delete;
  PosixLock& operator=(PosixLock&&) = delete;
  PosixLock() { pthread_rwlock_init(&lock, nullptr); }
  ~PosixLock() { pthread_rwlock_destroy(&lock); }
  pthread_rwlock_t lock;
  void LockShared() { pthread_rwlock_rdlock(&lock); }
  void UnlockShared() { pthread_rwlock_unlock(&lock); }
  void LockExclusive() { pthread_rwlock_wrlock(&lock); }
  void UnlockExclusive() { pthread_rwlock_unlock(&lock); }
};

// One lock per kind, shared by the threads of a run.
template <typename Lock>
Lock& Shared() {
  static Lock lock;
  return lock;
}

template <typename Lock>
void BM_Read(benchmark::State& state) {
  Lock& lock = Shared<Lock>();
  for (auto _ : state) {
    lock.LockShared();
    benchmark::ClobberMemory();
    lock.UnlockShared();
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Lock>
void BM_ReadWithWriter(benchmark::State& state) {
  Lock& lock = Shared<Lock>();
  const bool writer = state.thread_index() == 0;
  int n = 0;
  for (auto _ : state) {
    if (writer && ++n == kWriteEvery) {
      n = 0;
      lock.LockExclusive();
      benchmark::ClobberMemory();
      lock.UnlockExclusive();
      continue;
    }
    lock.LockShared();
    benchmark::ClobberMemory();
    lock.UnlockShared();
  }
  state.SetItemsProcessed(state.iterations());
}

#define HALDEN_RWLOCK_BENCH(Kind)   \
  BENCHMARK_TEMPLATE(BM_Read, Kind) \
      ->Threads(1)                  \
      ->Threads(2)                  \
      ->Threads(4)                  \
      ->Threads(8)                  \
      ->UseRealTime();              \
  BENCHMARK_TEMPLATE(BM_ReadWithWriter, Kind)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()

HALDEN_RWLOCK_BENCH(OurLock);
HALDEN_RWLOCK_BENCH(StdLock);
HALDEN_RWLOCK_BENCH(PosixLock);

}  // namespace
