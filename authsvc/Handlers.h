// The twelve method handlers that the dispatcher runs by name.
//
// Each handler answers one request: it reads its inputs through the request
// handle, writes any response body itself and returns the HTTP status code
// (200, 400, 403, 404 or 500) that the dispatcher sets afterwards. The first
// seven take the request's status record (code 0 on entry); the other five
// keep a status of their own. Called under the service lock's shared hold
// with interface 1234 bound; they read the holders of ServiceState.h and
// nothing else global, so requests run them in parallel. Exceptions pass.
#ifndef HALDEN_AUTHSVC_HANDLERS_H_
#define HALDEN_AUTHSVC_HANDLERS_H_

#include "authsvc/HostRuntime.h"
#include "foundation/Status.h"

namespace authsvc {

// Reads.
int HandleGetUser(HostRequestHandle handle, halden::kel::Status& status);
int HandleGetUsers(HostRequestHandle handle, halden::kel::Status& status);
int HandleGetGroups(HostRequestHandle handle, halden::kel::Status& status);
int HandleGetPermissions(HostRequestHandle handle, halden::kel::Status& status);
int HandleGetAggregateUserPermissions(HostRequestHandle handle, halden::kel::Status& status);
int HandleGetAuthDB(HostRequestHandle handle);
int HandleGetAuthDB2(HostRequestHandle handle);
int HandleGetUserGroups(HostRequestHandle handle);

// Writes.
int HandleSetAuthDB(HostRequestHandle handle);
int HandleSetUser(HostRequestHandle handle, halden::kel::Status& status);
int HandleSetAuthDB2(HostRequestHandle handle);
int HandleSetAdminPassword(HostRequestHandle handle, halden::kel::Status& status);

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_HANDLERS_H_
