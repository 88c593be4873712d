// A flag that threads wait for, reset by hand or automatically.
//
// A manual-reset event stays signalled until Reset and Set wakes every
// waiter; an automatic-reset event is consumed by the one wait (or TryWait)
// that sees it, and Set wakes one waiter. Timed waits run on the monotonic
// clock, so setting the system time neither shortens nor stretches them.
// Thread-safe; only the constructor throws (std::bad_alloc).
//
// Layout: EventBlock* block (4 bytes on armv7, 8 on x86_64).
#ifndef HALDEN_FOUNDATION_OSDEP_EVENT_H_
#define HALDEN_FOUNDATION_OSDEP_EVENT_H_

namespace halden {
namespace kel {
namespace osdep {

struct EventBlock;

class Event {
 public:
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  Event(Event&&) = delete;
  Event& operator=(Event&&) = delete;

  // The time-out of Wait that means "no time-out".
  static constexpr unsigned kInfinite = 0xFFFFFFFFu;

  Event(bool manualReset, bool initiallySignalled);
  // REQUIRES: no thread waits on the event.
  ~Event();

  // Signals the event: wakes every waiter (manual) or one waiter (automatic).
  void Set();
  void Reset();
  bool IsSet() const;
  // Returns whether the event is signalled without waiting; an automatic
  // event is consumed by a true answer.
  bool TryWait();
  // Waits until the event is signalled; an automatic event is consumed.
  void Wait();
  // Waits at most `ms` milliseconds (0: TryWait; kInfinite: no time-out).
  // Returns true when the event was signalled, false on time-out. A signal
  // that comes with the time-out counts, and an automatic event is consumed.
  bool Wait(unsigned ms);
  // Clears an automatic event; a manual one is left alone.
  void ClearIfAutoReset();

 private:
  EventBlock* block_;
};

static_assert(sizeof(Event) == sizeof(void*), "Event is one pointer");

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_EVENT_H_
