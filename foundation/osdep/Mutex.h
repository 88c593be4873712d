// A recursive mutex that knows its owner.
//
// The owner may lock it again; it is free once every Lock or successful
// TryLock has been matched by an Unlock. On a realtime kernel
// (IsRealtimeKernel) it uses priority inheritance. Thread-safe; only the
// constructor throws (std::bad_alloc).
//
// Layout: MutexImpl* impl (4 bytes on armv7, 8 on x86_64); see MutexImpl.h.
#ifndef HALDEN_FOUNDATION_OSDEP_MUTEX_H_
#define HALDEN_FOUNDATION_OSDEP_MUTEX_H_

namespace halden {
namespace kel {
namespace osdep {

class MutexImpl;

class Mutex {
 public:
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  Mutex(Mutex&&) = delete;
  Mutex& operator=(Mutex&&) = delete;

  // A free recursive mutex, priority-inheriting on a realtime kernel.
  Mutex();
  // REQUIRES: the mutex is free.
  ~Mutex();

  // Blocks until the calling thread holds the mutex (again, if it held it).
  void Lock();
  // Takes the mutex without blocking. Returns true only when it was taken;
  // otherwise nothing changed.
  [[nodiscard]] bool TryLock();
  // Releases one hold of the calling thread and returns the POSIX unlock's
  // answer (0 on success). A thread that does not hold the mutex changes
  // nothing and gets EPERM.
  int Unlock();
  // Returns true when the calling thread holds the mutex.
  bool IsOwnedByCurrentThread() const;

 private:
  MutexImpl* impl_;
};

static_assert(sizeof(Mutex) == sizeof(void*), "Mutex is one pointer");

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_MUTEX_H_
