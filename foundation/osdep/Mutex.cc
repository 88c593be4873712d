#include "foundation/osdep/Mutex.h"

#include <pthread.h>

#include <cerrno>
#include <new>

#include "foundation/Memory.h"
#include "foundation/osdep/MutexImpl.h"
#include "foundation/osdep/RealtimeKernel.h"

namespace halden {
namespace kel {
namespace osdep {

namespace internal {

namespace {

// Initialises *mutex through `init` with a recursive attribute object, plus
// the priority-inheritance protocol when asked. Returns true on success.
bool TryInit(pthread_mutex_t* mutex, bool priorityInheritance, MutexInitFunction init) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool made =
      pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
      (!priorityInheritance || pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0) &&
      init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return made;
}

}  // namespace

bool InitRecursiveMutex(pthread_mutex_t* mutex, bool priorityInheritance, MutexInitFunction init) {
  if (priorityInheritance && TryInit(mutex, true, init)) return true;
  if (TryInit(mutex, false, init)) return false;
  // The attribute calls cannot fail for a recursive mutex on any libc we
  // know, but a mutex of unknown kind must never be used.
  pthread_mutex_t recursive = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  *mutex = recursive;
  return false;
}

}  // namespace internal

MutexImpl::MutexImpl() : block_(new (Allocate(sizeof(Block))) Block()) {
  internal::InitRecursiveMutex(&block_->mutex, IsRealtimeKernel());
}

MutexImpl::~MutexImpl() {
  pthread_mutex_destroy(&block_->mutex);
  block_->~Block();
  Free(block_);
}

void MutexImpl::Lock() {
  // A recursive mutex refuses only a hold deeper than the C library counts;
  // the caller then does not hold it again and nothing is recorded.
  if (pthread_mutex_lock(&block_->mutex) != 0) return;
  block_->owner.store(pthread_self(), std::memory_order_relaxed);
  ++block_->count;
}

bool MutexImpl::TryLockWith(TryLockFunction trylock) {
  if (trylock(&block_->mutex) != 0) return false;
  block_->owner.store(pthread_self(), std::memory_order_relaxed);
  ++block_->count;
  return true;
}

int MutexImpl::Unlock() {
  // Only the holder can find its own id here (it wrote it, and it wrote 0
  // before releasing), so relaxed loads and stores suffice.
  if (!IsOwnedByCurrentThread()) return EPERM;
  if (block_->count > 0) --block_->count;
  if (block_->count == 0) block_->owner.store(0, std::memory_order_relaxed);
  return pthread_mutex_unlock(&block_->mutex);
}

bool MutexImpl::IsOwnedByCurrentThread() const {
  return block_->owner.load(std::memory_order_relaxed) == pthread_self();
}

Mutex::Mutex() {
  void* memory = Allocate(sizeof(MutexImpl));
  try {
    impl_ = new (memory) MutexImpl();
  } catch (...) {
    Free(memory);
    throw;
  }
}

Mutex::~Mutex() {
  impl_->~MutexImpl();
  Free(impl_);
}

void Mutex::Lock() { impl_->Lock(); }
bool Mutex::TryLock() { return impl_->TryLock(); }
int Mutex::Unlock() { return impl_->Unlock(); }
bool Mutex::IsOwnedByCurrentThread() const { return impl_->IsOwnedByCurrentThread(); }

}  // namespace osdep
}  // namespace kel
}  // namespace halden
