// A signed 32-bit integer changed atomically.
//
// Every operation, Get included, is atomic and sequentially consistent, so a
// thread that has changed one AtomicInt32 never then reads a stale value of
// another (the reader/writer lock relies on this). Lock-free, no system call,
// never throws. Arithmetic wraps: Increment on 2147483647 gives -2147483648.
//
// Layout: int32 value (4 bytes, 4-aligned on x86_64 and armv7).
#ifndef HALDEN_FOUNDATION_OSDEP_ATOMICINT32_H_
#define HALDEN_FOUNDATION_OSDEP_ATOMICINT32_H_

#include <atomic>
#include <cstdint>

namespace halden {
namespace kel {
namespace osdep {

class AtomicInt32 {
 public:
  AtomicInt32(const AtomicInt32&) = delete;
  AtomicInt32& operator=(const AtomicInt32&) = delete;
  AtomicInt32(AtomicInt32&&) = delete;
  AtomicInt32& operator=(AtomicInt32&&) = delete;

  // Stores `initial` and publishes it with a full memory barrier.
  // (The sequentially consistent store is that barrier: xchg on x86, a
  // store between two dmb on ARM; unlike a bare fence, ThreadSanitizer
  // understands it.)
  explicit AtomicInt32(int32_t initial) : value_(initial) { value_.store(initial); }
  ~AtomicInt32() = default;

  // Adds 1 and returns the new value.
  int32_t Increment() { return Wrap(static_cast<uint32_t>(value_.fetch_add(1)) + 1u); }
  // Subtracts 1 and returns the new value.
  int32_t Decrement() { return Wrap(static_cast<uint32_t>(value_.fetch_sub(1)) - 1u); }
  int32_t Get() const { return value_.load(); }
  void Set(int32_t v) { value_.store(v); }
  // Stores v and returns the value it replaced.
  int32_t Exchange(int32_t v) { return value_.exchange(v); }
  // Stores `desired` only when the value equals `expected`; never fails
  // spuriously. Returns the value found, equal to `expected` exactly when the
  // store happened.
  int32_t CompareExchange(int32_t expected, int32_t desired) {
    value_.compare_exchange_strong(expected, desired);
    return expected;
  }

  // Signed comparisons of one atomic read of the value.
  bool Equals(int32_t v) const { return Get() == v; }
  bool NotEquals(int32_t v) const { return Get() != v; }
  bool IsGreaterThan(int32_t v) const { return Get() > v; }
  bool IsAtLeast(int32_t v) const { return Get() >= v; }

 private:
  // Two's-complement conversion: the atomic read-modify-write wraps by
  // definition, and the new value is computed in unsigned arithmetic so the
  // wrap is never signed overflow.
  static int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

  std::atomic<int32_t> value_;
};

static_assert(std::atomic<int32_t>::is_always_lock_free, "AtomicInt32 must be lock-free");
static_assert(sizeof(AtomicInt32) == 4, "AtomicInt32 is one 32-bit word");
static_assert(alignof(AtomicInt32) == 4, "AtomicInt32 is 4-aligned");

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_ATOMICINT32_H_
