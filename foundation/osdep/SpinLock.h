// A lock of one word that waits by sleeping, and its scoped holder.
//
// SpinLock is 0 when free and 1 when held; TryLock acquires, Unlock
// releases. It has a constexpr constructor, so a SpinLock with static storage
// is ready before any static initialiser runs. SpinLockGuard takes the lock
// with a growing back-off (0, 1, 2, ... cap, cap, ... milliseconds; the first
// retry only yields) and never gives up. Neither throws nor allocates.
//
// Layout: SpinLock = int32 word; SpinLockGuard = SpinLock* (4 bytes on armv7).
#ifndef HALDEN_FOUNDATION_OSDEP_SPINLOCK_H_
#define HALDEN_FOUNDATION_OSDEP_SPINLOCK_H_

#include <atomic>
#include <cstdint>

#include "foundation/osdep/Sleep.h"

namespace halden {
namespace kel {
namespace osdep {

class SpinLock {
 public:
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;
  SpinLock(SpinLock&&) = delete;
  SpinLock& operator=(SpinLock&&) = delete;

  constexpr SpinLock() : word_(0) {}
  ~SpinLock() = default;

  // Returns true when this call took the lock (0 -> 1, acquire order).
  [[nodiscard]] bool TryLock() {
    int32_t expected = 0;
    return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  // Releases the lock (1 -> 0, release order); a free lock stays free.
  void Unlock() {
    int32_t expected = 1;
    word_.compare_exchange_strong(expected, 0, std::memory_order_release,
                                  std::memory_order_relaxed);
  }

 private:
  std::atomic<int32_t> word_;
};

class SpinLockGuard {
 public:
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;
  SpinLockGuard(SpinLockGuard&&) = delete;
  SpinLockGuard& operator=(SpinLockGuard&&) = delete;

  static constexpr unsigned kDefaultCapMs = 100;

  // Takes `lock`, sleeping 0, 1, ..., capMs, capMs, ... milliseconds between
  // attempts. Returns only once the lock is held.
  explicit SpinLockGuard(SpinLock& lock, unsigned capMs = kDefaultCapMs) : lock_(&lock) {
    for (unsigned i = 0; !lock_->TryLock();) {
      SleepMilliseconds(i);
      if (i < capMs) ++i;
    }
  }
  ~SpinLockGuard() { lock_->Unlock(); }

 private:
  SpinLock* lock_;
};

static_assert(sizeof(SpinLock) == 4 && alignof(SpinLock) == 4, "SpinLock is one 32-bit word");
static_assert(sizeof(SpinLockGuard) == sizeof(void*), "SpinLockGuard is one pointer");

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_SPINLOCK_H_
