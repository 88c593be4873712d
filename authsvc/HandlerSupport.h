// Internal helpers shared by the method handlers (ReadMethods.cc,
// WriteMethods.cc): the HTTP status codes they answer, the databases behind
// the bound interfaces, the access rule and a host block that is freed.
//
// Called only inside a request, under the service lock's shared hold; nothing
// here keeps state.
#ifndef HALDEN_AUTHSVC_HANDLERSUPPORT_H_
#define HALDEN_AUTHSVC_HANDLERSUPPORT_H_

#include "authsvc/HostRuntime.h"
#include "authsvc/RequestInputs.h"
#include "authsvc/ServiceState.h"
#include "authsvc/authlib/UserDatabase.h"
#include "authsvc/authlib/UserDatabaseV2.h"
#include "foundation/Memory.h"

namespace authsvc {
namespace internal {

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kInternalError = 500;

// The first-generation database, fetched anew for each use and held without
// a reference (it lives as long as the root); null only when the library
// answers none, which the handlers answer with 500. REQUIRES: interface 1234
// bound.
inline authlib::UserDatabase* Database() { return g_AuthService.pointer->GetUserDatabase(); }

// The second-generation database, or null when interface 1238 is not bound
// (or the library answers none).
inline authlib::UserDatabaseV2* DatabaseV2() {
  return IsAuthServiceV2Loaded() ? g_AuthServiceV2.pointer->GetUserDatabase() : nullptr;
}

// Returns 0 when the caller may act for `userName` (it is that user, ignoring
// case) or holds `permission`; else the status to answer: 403, or 500 when
// the host could not report the caller's rights.
inline int CheckAccess(HostRequestHandle handle, const char* userName,
                       const char* const& permission) {
  bool isSelf = false;
  bool hasPermission = false;
  if (CheckPermission(handle, userName, permission, &isSelf, &hasPermission) != 0) {
    return kInternalError;
  }
  return isSelf || hasPermission ? 0 : kForbidden;
}

// As CheckAccess, but only holding `permission` counts.
inline int CheckGrant(HostRequestHandle handle, const char* const& permission) {
  return CheckAccess(handle, nullptr, permission);
}

// A block that the host handed out (malloc), freed when this goes.
class HostBlock {
 public:
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  HostBlock() = default;
  ~HostBlock() { halden::kel::Free(p); }

  char* p = nullptr;
};

}  // namespace internal
}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_HANDLERSUPPORT_H_
