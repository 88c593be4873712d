// Mutex lock + unlock beside std::recursive_mutex, uncontended, once and
// nested (the owner taking it again).
#include <benchmark/benchmark.h>

#include <mutex>

#include "foundation/osdep/Mutex.h"

namespace {

void BM_MutexLockUnlock(benchmark::State& state) {
  // Local to the function, and the benchmark is registered without Threads(), so no other thread
  // ever contends for it.
  halden::kel::osdep::Mutex mutex;
  for (auto _ : state) {
    mutex.Lock();
    // A compiler barrier: memory counts as read and written here, so stores cannot be moved across
    // it or merged between passes.
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(mutex.Unlock());
  }
}
BENCHMARK(BM_MutexLockUnlock);

void BM_StdRecursiveMutexLockUnlock(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdRecursiveMutexLockUnlock);

void BM_MutexNested(benchmark::State& state) {
  halden::kel::osdep::Mutex mutex;
  for (auto _ : state) {
    mutex.Lock();
    mutex.Lock();
    benchmark::ClobberMemory();
    // One Unlock() for each Lock() above; with one fewer, the owner's nesting depth would grow on
    // every pass.
    benchmark::DoNotOptimize(mutex.Unlock());
    benchmark::DoNotOptimize(mutex.Unlock());
  }
}
BENCHMARK(BM_MutexNested);

void BM_StdRecursiveMutexNested(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdRecursiveMutexNested);

}  // namespace
