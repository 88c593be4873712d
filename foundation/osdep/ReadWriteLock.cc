#include "foundation/osdep/ReadWriteLock.h"

#include <cstddef>
#include <type_traits>

namespace halden {
namespace kel {
namespace osdep {

ReadWriteLock::ReadWriteLock()
    : readersDone_(false, false), readerCount_(0), writerMutex_(), writerCount_(0) {
  static_assert(std::is_standard_layout<ReadWriteLock>::value, "ReadWriteLock layout");
  static_assert(offsetof(ReadWriteLock, readersDone_) == 0, "ReadWriteLock layout");
  static_assert(offsetof(ReadWriteLock, readerCount_) == sizeof(void*), "ReadWriteLock layout");
  static_assert(offsetof(ReadWriteLock, writerMutex_) == 2 * sizeof(void*), "ReadWriteLock layout");
  static_assert(offsetof(ReadWriteLock, writerCount_) == 3 * sizeof(void*), "ReadWriteLock layout");
  static_assert(sizeof(ReadWriteLock) == 4 * sizeof(void*), "ReadWriteLock layout");
}

ReadWriteLock::~ReadWriteLock() = default;

void ReadWriteLock::LockReadWhileWriter() {
  // The counters are sequentially consistent: either the writer has seen
  // this reader's increment and waits for it, or this reader sees the
  // writer's count here.
  while (writerCount_.IsGreaterThan(0)) {
    if (writerMutex_.IsOwnedByCurrentThread()) return;
    UnlockRead();
    // Queues behind the writer until its UnlockWrite.
    writerMutex_.Lock();
    writerMutex_.Unlock();
    readerCount_.Increment();
  }
}

void ReadWriteLock::LockWrite() {
  writerMutex_.Lock();
  writerCount_.Increment();
  // Only the holder of writerMutex waits on readersDone, so a signal set
  // before this wait stays pending for it; a stale one costs one more look.
  while (readerCount_.NotEquals(0)) readersDone_.Wait();
}

void ReadWriteLock::UnlockWrite() {
  if (!writerMutex_.IsOwnedByCurrentThread()) return;
  writerCount_.Decrement();
  writerMutex_.Unlock();
}

bool ReadWriteLock::IsWriteLockedByCurrentThread() const {
  return writerMutex_.IsOwnedByCurrentThread();
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
