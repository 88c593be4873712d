// TEMPORARY PLACEHOLDERS. The method handlers are not written yet: until they
// are, each one answers 500 with no body and touches nothing, so that a method
// name reaches its own handler and nothing is ever answered that the method
// does not allow. Each definition here is replaced by the real handler (read
// methods and write methods in files of their own); this file then goes.
#include "authsvc/Handlers.h"

namespace authsvc {
namespace {

constexpr int kNotImplemented = 500;

}  // namespace

int HandleGetUser(HostRequestHandle, halden::kel::Status&) { return kNotImplemented; }
int HandleGetUsers(HostRequestHandle, halden::kel::Status&) { return kNotImplemented; }
int HandleGetGroups(HostRequestHandle, halden::kel::Status&) { return kNotImplemented; }
int HandleGetPermissions(HostRequestHandle, halden::kel::Status&) { return kNotImplemented; }
int HandleGetAggregateUserPermissions(HostRequestHandle, halden::kel::Status&) {
  return kNotImplemented;
}
int HandleGetAuthDB(HostRequestHandle) { return kNotImplemented; }
int HandleGetAuthDB2(HostRequestHandle) { return kNotImplemented; }
int HandleGetUserGroups(HostRequestHandle) { return kNotImplemented; }
int HandleSetAuthDB(HostRequestHandle) { return kNotImplemented; }
int HandleSetUser(HostRequestHandle, halden::kel::Status&) { return kNotImplemented; }
int HandleSetAuthDB2(HostRequestHandle) { return kNotImplemented; }
int HandleSetAdminPassword(HostRequestHandle, halden::kel::Status&) { return kNotImplemented; }

}  // namespace authsvc
