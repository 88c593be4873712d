// Sleeping that a signal does not cut short.
//
// Thread-safe; never throws, never allocates.
#ifndef HALDEN_FOUNDATION_OSDEP_SLEEP_H_
#define HALDEN_FOUNDATION_OSDEP_SLEEP_H_

namespace halden {
namespace kel {
namespace osdep {

// Sleeps `ms` milliseconds (0 only yields the processor). A signal handled
// during the sleep does not shorten it: the sleep resumes with the time left.
// Any other failure of the system call ends the sleep early, silently.
void SleepMilliseconds(unsigned ms);

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_SLEEP_H_
