// The five entry points through which the web-service host drives the service
// library, libhaldenauthsvc.so.13. They are its only exported functions.
//
// The host may call them from any threads; requests run side by side under the
// service lock's shared hold, initialisation and finalisation under its
// exclusive hold. A thread inside VELOAuthSvcRun must not call
// VELOAuthSvcInit or VELOAuthSvcFinalize.
#ifndef HALDEN_AUTHSVC_SERVICEENTRY_H_
#define HALDEN_AUTHSVC_SERVICEENTRY_H_

#include "authsvc/HostRuntime.h"
#include "foundation/Export.h"

extern "C" {

// Binds the authentication library's interfaces 1234, 1236, 1238, 1239 and
// 1242 from <shared data directory>/HaldenAuth/libhaldenauth.so, in that
// order. Does nothing when interface 1234 is already held. A version the
// library does not offer ends the binding quietly and keeps what was bound
// (partly initialised). Any other failure ends it the same way and is thrown
// after the lock is released: halden::kel::osdep::PosixError when the library
// cannot be opened or has no GetInterface, a plain
// halden::kel::exception::Exception for another foundation exception of
// GetInterface, and whatever else GetInterface or the allocator throws.
HALDEN_KEL_EXPORT void VELOAuthSvcInit();

// Answers one request under the service lock's shared hold: runs the handler
// of the method that `info` names (ignoring case; 200 and no body for a name
// it does not know, 500 and no body while not initialised), then sets the
// HTTP status exactly once. An exception passes to the host with no status
// set, after the lock is released.
HALDEN_KEL_EXPORT void VELOAuthSvcRun(HostRequestInfo* info, HostRequestHandle handle);

// Releases every interface and closes the library handles; the service is not
// initialised afterwards. Before VELOAuthSvcInit it does nothing.
HALDEN_KEL_EXPORT void VELOAuthSvcFinalize();

// No effect, at any time.
HALDEN_KEL_EXPORT void VELOAuthSvcPause();
HALDEN_KEL_EXPORT void VELOAuthSvcResume();

// The entry points' types, for hosts that look them up by name.
typedef void VELOAuthSvcLifecycleFunction();
typedef void VELOAuthSvcRunFunction(HostRequestInfo* info, HostRequestHandle handle);

}  // extern "C"

#endif  // HALDEN_AUTHSVC_SERVICEENTRY_H_
