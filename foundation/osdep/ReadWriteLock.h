// A reader/writer lock with writer preference.
//
// Any number of readers share it; one writer (which may lock again) holds it
// alone. Once a writer has counted itself, readers already inside finish and
// arriving readers wait until no writer is counted. While no writer is
// counted the read side is two atomic operations on entry and one or two on
// exit, with no system call. Thread-safe; only the constructor throws
// (std::bad_alloc).
//
// Layout: Event readersDone | AtomicInt32 readerCount | Mutex writerMutex |
// AtomicInt32 writerCount
//   x86_64: @0, @8, @16, @24 (32 bytes); armv7: @0, @4, @8, @12 (16 bytes).
#ifndef HALDEN_FOUNDATION_OSDEP_READWRITELOCK_H_
#define HALDEN_FOUNDATION_OSDEP_READWRITELOCK_H_

#include <cstdint>

#include "foundation/osdep/AtomicInt32.h"
#include "foundation/osdep/Event.h"
#include "foundation/osdep/Mutex.h"

namespace halden {
namespace kel {
namespace osdep {

class ReadWriteLock {
 public:
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;
  ReadWriteLock(ReadWriteLock&&) = delete;
  ReadWriteLock& operator=(ReadWriteLock&&) = delete;

  ReadWriteLock();
  // REQUIRES: the lock is free.
  ~ReadWriteLock();

  // Takes the read side; waits while a writer is counted. The thread that
  // holds the write side passes at once (it reads what it alone may change).
  // REQUIRES: paired with one UnlockRead in the same thread; a reader does
  // not take the read side again (a writer that counts itself in between
  // would wait for it while it waits for the writer).
  void LockRead() {
    readerCount_.Increment();
    if (writerCount_.IsGreaterThan(0)) LockReadWhileWriter();
  }
  // Leaves the read side; the last reader out wakes a waiting writer.
  void UnlockRead() {
    if (readerCount_.Decrement() == 0 && writerCount_.IsGreaterThan(0)) readersDone_.Set();
  }

  // Takes the write side, waiting for the readers inside to leave. The
  // writer may lock again; every LockWrite needs its own UnlockWrite.
  // REQUIRES: the calling thread does not hold the read side.
  void LockWrite();
  // Releases one hold of the write side. A thread that does not hold the
  // write side changes nothing.
  void UnlockWrite();

  // Returns true when the calling thread holds the write side.
  bool IsWriteLockedByCurrentThread() const;
  // Returns true from the moment a writer has counted itself (before the
  // readers are out) until the last UnlockWrite.
  bool HasWriter() const { return writerCount_.NotEquals(0); }
  // Returns the writer's holds, counted or waiting.
  int32_t GetWriterCount() const { return writerCount_.Get(); }

 private:
  // LockRead's turn-back loop while a writer is counted.
  void LockReadWhileWriter();

  Event readersDone_;
  AtomicInt32 readerCount_;
  Mutex writerMutex_;
  AtomicInt32 writerCount_;
};

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_READWRITELOCK_H_
