// The development host: serves the service library over HTTP (or HTTPS) as a
// web-service host does, with logins, sessions and the host runtime's view of
// each request (HttpHostRequest).
//
// Run is called once, from the main thread, before any other thread exists:
// it blocks SIGINT and SIGTERM in every thread and waits for them on a thread
// of its own. Progress goes to standard output, errors and the request log to
// standard error; passwords and secrets are never written to either, except
// the generated first password of "admin", printed once when --init-store
// creates the store.
#ifndef HALDEN_PLATFORM_DEVHOST_DEVHOST_H_
#define HALDEN_PLATFORM_DEVHOST_DEVHOST_H_

#include "platform/devhost/DevHostOptions.h"

namespace devhost {

// Starts the host with `options`, serves until SIGINT or SIGTERM, finalises
// the service and returns the exit code (kExitOk after a clean stop,
// kExitFailure when it cannot start or serve; the reason is on stderr).
int RunDevHost(const DevHostOptions& options);

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_DEVHOST_H_
