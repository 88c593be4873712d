// Internal: the POSIX side of Mutex; included by Mutex.cc and by tests only.
//
// MutexImpl owns one C-heap block: the owner thread (0 = none), the POSIX
// mutex and the owner's lock depth. Owner and depth are written only by the
// thread that holds the POSIX mutex; the owner is atomic because
// IsOwnedByCurrentThread and Unlock read it without the lock.
//
//   Block, x86_64: owner @0 (8) | mutex @8 (40) | count @48   (56 bytes)
//   Block, armv7:  owner @0 (4) | mutex @4 (24) | count @28   (32 bytes)
#ifndef HALDEN_FOUNDATION_OSDEP_MUTEXIMPL_H_
#define HALDEN_FOUNDATION_OSDEP_MUTEXIMPL_H_

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace halden {
namespace kel {
namespace osdep {

class MutexImpl {
 public:
  MutexImpl(const MutexImpl&) = delete;
  MutexImpl& operator=(const MutexImpl&) = delete;
  MutexImpl(MutexImpl&&) = delete;
  MutexImpl& operator=(MutexImpl&&) = delete;

  struct Block {
    std::atomic<pthread_t> owner;
    pthread_mutex_t mutex;
    int32_t count;
  };

  using TryLockFunction = int (*)(pthread_mutex_t*);

  // Raises std::bad_alloc, leaving nothing allocated, when the heap is out.
  MutexImpl();
  ~MutexImpl();

  void Lock();
  bool TryLock() { return TryLockWith(&pthread_mutex_trylock); }
  // TryLock with `trylock` in place of pthread_mutex_trylock, so tests can
  // reach the answers other than 0 and EBUSY. The mutex counts as taken only
  // when `trylock` answers 0.
  bool TryLockWith(TryLockFunction trylock);
  int Unlock();
  bool IsOwnedByCurrentThread() const;

 private:
  Block* block_;
};

namespace internal {

using MutexInitFunction = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);

// Initialises *mutex as a recursive mutex through `init`, with the
// priority-inheritance protocol when `priorityInheritance` is set. When that
// kind cannot be made it falls back to a plain recursive mutex, and when
// `init` fails even then, to the static recursive initialiser, so *mutex is
// always a usable recursive mutex. Returns true when it is
// priority-inheriting.
bool InitRecursiveMutex(pthread_mutex_t* mutex, bool priorityInheritance,
                        MutexInitFunction init = &pthread_mutex_init);

}  // namespace internal

static_assert(std::is_integral<pthread_t>::value, "pthread_t is an integer id (0 = none)");
static_assert(std::atomic<pthread_t>::is_always_lock_free, "owner must be lock-free");
static_assert(sizeof(std::atomic<pthread_t>) == sizeof(void*), "owner is one word");
static_assert(std::is_standard_layout<MutexImpl::Block>::value, "Block layout");
static_assert(offsetof(MutexImpl::Block, owner) == 0, "Block layout");
static_assert(offsetof(MutexImpl::Block, mutex) == sizeof(void*), "Block layout");
static_assert(offsetof(MutexImpl::Block, count) == (sizeof(void*) == 8 ? 48 : 28), "Block layout");
static_assert(sizeof(MutexImpl::Block) == (sizeof(void*) == 8 ? 56 : 32), "Block layout");
static_assert(sizeof(MutexImpl) == sizeof(void*), "MutexImpl is one pointer");

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_MUTEXIMPL_H_
