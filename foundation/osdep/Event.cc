#include "foundation/osdep/Event.h"

#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <new>

#include "foundation/Memory.h"

namespace halden {
namespace kel {
namespace osdep {

// The event's C-heap block; `signalled` is guarded by `mutex`. `monotonic`
// (set once by the constructor, in what would be padding) tells which clock
// the condition measures its deadlines on.
//
//   x86_64: condition @0 (48) | mutex @48 (40) | manualReset @88 | signalled @89
//           | monotonic @90  (96 bytes)
//   armv7:  condition @0 (48) | mutex @48 (24) | manualReset @72 | signalled @73
//           | monotonic @74  (80 bytes)
struct EventBlock {
  pthread_cond_t condition;
  pthread_mutex_t mutex;
  bool manualReset;
  bool signalled;
  bool monotonic;
};

static_assert(offsetof(EventBlock, condition) == 0, "EventBlock layout");
static_assert(offsetof(EventBlock, mutex) == 48, "EventBlock layout");
static_assert(offsetof(EventBlock, manualReset) == (sizeof(void*) == 8 ? 88 : 72),
              "EventBlock layout");
static_assert(offsetof(EventBlock, signalled) == (sizeof(void*) == 8 ? 89 : 73),
              "EventBlock layout");
static_assert(offsetof(EventBlock, monotonic) == (sizeof(void*) == 8 ? 90 : 74),
              "EventBlock layout");
static_assert(sizeof(EventBlock) == (sizeof(void*) == 8 ? 96 : 80), "EventBlock layout");

namespace {

// Holds the block's mutex for one event operation.
class BlockLock {
 public:
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  BlockLock(BlockLock&&) = delete;
  BlockLock& operator=(BlockLock&&) = delete;

  explicit BlockLock(EventBlock* block) : mutex_(&block->mutex) { pthread_mutex_lock(mutex_); }
  ~BlockLock() { pthread_mutex_unlock(mutex_); }

 private:
  pthread_mutex_t* mutex_;
};

void ClearIfAuto(EventBlock* block) {
  if (!block->manualReset) block->signalled = false;
}

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : block_(static_cast<EventBlock*>(Allocate(sizeof(EventBlock)))) {
  // Timed waits measure on the monotonic clock. Should that attribute not
  // be available, the condition gets default attributes (the realtime
  // clock) and the deadlines are taken from that clock instead.
  pthread_condattr_t attr;
  bool haveAttr = pthread_condattr_init(&attr) == 0;
  bool monotonic = haveAttr && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0;
  if (!monotonic || pthread_cond_init(&block_->condition, &attr) != 0) {
    monotonic = false;
    pthread_cond_init(&block_->condition, nullptr);
  }
  if (haveAttr) pthread_condattr_destroy(&attr);
  block_->monotonic = monotonic;
  pthread_mutex_init(&block_->mutex, nullptr);
  block_->manualReset = manualReset;
  block_->signalled = initiallySignalled;
}

Event::~Event() {
  pthread_mutex_destroy(&block_->mutex);
  pthread_cond_destroy(&block_->condition);
  Free(block_);
}

void Event::Set() {
  BlockLock lock(block_);
  block_->signalled = true;
  if (block_->manualReset) {
    pthread_cond_broadcast(&block_->condition);
  } else {
    pthread_cond_signal(&block_->condition);
  }
}

void Event::Reset() {
  BlockLock lock(block_);
  block_->signalled = false;
}

bool Event::IsSet() const {
  BlockLock lock(block_);
  return block_->signalled;
}

bool Event::TryWait() {
  BlockLock lock(block_);
  bool signalled = block_->signalled;
  ClearIfAuto(block_);
  return signalled;
}

void Event::Wait() {
  BlockLock lock(block_);
  while (!block_->signalled) pthread_cond_wait(&block_->condition, &block_->mutex);
  ClearIfAuto(block_);
}

bool Event::Wait(unsigned ms) {
  if (ms == 0) return TryWait();
  if (ms == kInfinite) {
    Wait();
    return true;
  }
  timespec deadline;
  clock_gettime(block_->monotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000u);
  deadline.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  BlockLock lock(block_);
  // Spurious wake-ups answer 0 and wait again; the time-out (or any error,
  // which would answer again at once) ends the wait.
  while (!block_->signalled) {
    if (pthread_cond_timedwait(&block_->condition, &block_->mutex, &deadline) != 0) break;
  }
  bool signalled = block_->signalled;
  ClearIfAuto(block_);
  return signalled;
}

void Event::ClearIfAutoReset() {
  BlockLock lock(block_);
  ClearIfAuto(block_);
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
