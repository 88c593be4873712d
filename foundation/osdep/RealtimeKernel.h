// Whether the kernel is a realtime kernel, asked once per process.
//
// IsRealtimeKernel reads the first byte of "/sys/kernel/realtime" on its
// first call and then answers the cached result for the life of the process.
// It is thread-safe, usable from static initialisers (its state is
// constant-initialised), and never throws or allocates. Mutexes use priority
// inheritance and closes flush written data to the device when it is true.
#ifndef HALDEN_FOUNDATION_OSDEP_REALTIMEKERNEL_H_
#define HALDEN_FOUNDATION_OSDEP_REALTIMEKERNEL_H_

namespace halden {
namespace kel {
namespace osdep {

// Returns true when the first byte of the realtime flag file is '1'. The
// file is read once per process, by exactly one thread; concurrent first
// callers wait for that read.
bool IsRealtimeKernel();

// Sets *out to true when the flag file opens, one byte is read from it and
// that byte is '1', else to false. Errors are not reported; EINTR is not
// retried.
void ReadRealtimeFlag(bool* out);

// ---- Test seam ---------------------------------------------------------
// Tests never touch "/sys". They point the flag read at a file of their own
// and re-arm the one-time read:
//
//   SetRealtimeFlagPathForTesting("/tmp/x/realtime");  // file holds "1"
//   ResetRealtimeKernelForTesting();
//   ... IsRealtimeKernel() now answers true ...
//   SetRealtimeFlagPathForTesting(nullptr);             // back to /sys
//   ResetRealtimeKernelForTesting();
//
// Both REQUIRE that no other thread is inside IsRealtimeKernel or
// ReadRealtimeFlag while they run.

using RealtimeFlagReader = void (*)(bool* out);

// Makes ReadRealtimeFlag open `path` in place of "/sys/kernel/realtime";
// nullptr restores the system path. `path` must stay valid until it is
// replaced or restored.
void SetRealtimeFlagPathForTesting(const char* path);

// Forgets the cached answer, so the next IsRealtimeKernel computes it again
// with `reader` (which becomes the record's reader from then on).
void ResetRealtimeKernelForTesting(RealtimeFlagReader reader = ReadRealtimeFlag);

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_REALTIMEKERNEL_H_
