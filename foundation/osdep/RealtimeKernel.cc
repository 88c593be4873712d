#include "foundation/osdep/RealtimeKernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "foundation/osdep/SpinLock.h"

namespace halden {
namespace kel {
namespace osdep {

namespace {

constexpr const char kRealtimeFlagPath[] = "/sys/kernel/realtime";

// The process-wide record of the one-time test. Every member is constant-
// initialised, so a static initialiser of any unit may call
// IsRealtimeKernel.
//
//   x86_64: lock @0 | done @4 | result @8 | read @16   (24 bytes)
//   armv7:  lock @0 | done @4 | result @8 | read @12   (16 bytes)
struct RealtimeState {
  SpinLock lock;
  std::atomic<bool> done;
  bool* result;
  RealtimeFlagReader read;
};

bool g_realtimeResult = false;
RealtimeState g_realtime = {{}, {false}, &g_realtimeResult, &ReadRealtimeFlag};
std::atomic<const char*> g_realtimeFlagPath{kRealtimeFlagPath};

static_assert(std::is_standard_layout<RealtimeState>::value, "RealtimeState layout");
static_assert(sizeof(std::atomic<bool>) == 1, "done is one byte");
static_assert(offsetof(RealtimeState, lock) == 0, "RealtimeState layout");
static_assert(offsetof(RealtimeState, done) == 4, "RealtimeState layout");
static_assert(offsetof(RealtimeState, result) == 8, "RealtimeState layout");
static_assert(offsetof(RealtimeState, read) == (sizeof(void*) == 8 ? 16 : 12),
              "RealtimeState layout");
static_assert(sizeof(RealtimeState) == (sizeof(void*) == 8 ? 24 : 16), "RealtimeState layout");

}  // namespace

bool IsRealtimeKernel() {
  if (!g_realtime.done.load(std::memory_order_acquire)) {
    SpinLockGuard guard(g_realtime.lock);
    if (!g_realtime.done.load(std::memory_order_relaxed)) {
      g_realtime.read(g_realtime.result);
      g_realtime.done.store(true, std::memory_order_release);
    }
  }
  return *g_realtime.result;
}

void ReadRealtimeFlag(bool* out) {
  *out = false;
  int fd = open(g_realtimeFlagPath.load(std::memory_order_acquire), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte = 0;
  if (read(fd, &byte, 1) == 1 && byte == '1') *out = true;
  close(fd);
}

void SetRealtimeFlagPathForTesting(const char* path) {
  g_realtimeFlagPath.store(path != nullptr ? path : kRealtimeFlagPath, std::memory_order_release);
}

void ResetRealtimeKernelForTesting(RealtimeFlagReader reader) {
  SpinLockGuard guard(g_realtime.lock);
  g_realtime.read = reader != nullptr ? reader : &ReadRealtimeFlag;
  *g_realtime.result = false;
  g_realtime.done.store(false, std::memory_order_release);
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
