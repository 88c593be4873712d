#include "foundation/osdep/Sleep.h"

#include <cerrno>
#include <ctime>

namespace halden {
namespace kel {
namespace osdep {

void SleepMilliseconds(unsigned ms) {
  timespec request;
  request.tv_sec = static_cast<time_t>(ms / 1000u);
  request.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
  timespec remaining = {0, 0};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
