// AtomicInt32 beside std::atomic<int32_t> (sequentially consistent, as
// AtomicInt32 is): increment alone, and from 4 threads on one counter.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "foundation/osdep/AtomicInt32.h"

namespace {

// Namespace scope lets the threads of a run hit the same counter. Neither counter is reset between
// runs, so only the cost of a step counts, not the value reached.
halden::kel::osdep::AtomicInt32 g_ours(0);
std::atomic<int32_t> g_std(0);

// v + 1, wrapping.
int32_t Next(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

void BM_AtomicInt32Increment(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_ours.Increment());
}
BENCHMARK(BM_AtomicInt32Increment)->Threads(1)->Threads(4)->UseRealTime();

void BM_StdAtomicIncrement(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(++g_std);
}
BENCHMARK(BM_StdAtomicIncrement)->Threads(1)->Threads(4)->UseRealTime();

void BM_AtomicInt32CompareExchange(benchmark::State& state) {
  halden::kel::osdep::AtomicInt32 value(0);
  int32_t v = 0;
  for (auto _ : state) {
    // The call returns the value it found, not a success flag. If that equals v the exchange took
    // place and v moves on, 0 to 1 to 2; otherwise v takes the found value and the next pass tries
    // from there.
    int32_t found = value.CompareExchange(v, Next(v));
    v = found == v ? Next(v) : found;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_AtomicInt32CompareExchange);

void BM_StdAtomicCompareExchange(benchmark::State& state) {
  std::atomic<int32_t> value(0);
  int32_t v = 0;
  for (auto _ : state) {
    // compare_exchange_strong overwrites this argument with the value found when it fails, so it
    // gets a copy and v stays intact for Next(v).
    int32_t expected = v;
    v = value.compare_exchange_strong(expected, Next(v)) ? Next(v) : expected;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_StdAtomicCompareExchange);

}  // namespace
