// The run entry point: one request under the shared hold of the service lock,
// matched to its method by name, ending with exactly one status code.
#include "authsvc/Handlers.h"
#include "authsvc/ServiceEntry.h"
#include "authsvc/ServiceState.h"
#include "foundation/Status.h"
#include "foundation/StringBase.h"

namespace authsvc {
namespace {

constexpr int kOk = 200;
constexpr int kInternalError = 500;

// Runs the handler whose method name equals the request's, ignoring case, in
// this fixed order; names are compared whole. The method name and the request
// status are destroyed before the caller sets the status code.
int Dispatch(HostRequestInfo* info, HostRequestHandle handle) {
  if (!IsAuthServiceLoaded()) return kInternalError;
  const halden::kel::WideString name(info->GetMethodName());
  halden::kel::Status status;
  if (name.EqualsNoCase(L"GetUser")) return HandleGetUser(handle, status);
  if (name.EqualsNoCase(L"GetUsers")) return HandleGetUsers(handle, status);
  if (name.EqualsNoCase(L"GetGroups")) return HandleGetGroups(handle, status);
  if (name.EqualsNoCase(L"GetPermissions")) return HandleGetPermissions(handle, status);
  if (name.EqualsNoCase(L"GetAggregateUserPermissions")) {
    return HandleGetAggregateUserPermissions(handle, status);
  }
  if (name.EqualsNoCase(L"SetAuthDB")) return HandleSetAuthDB(handle);
  if (name.EqualsNoCase(L"SetUser")) return HandleSetUser(handle, status);
  if (name.EqualsNoCase(L"GetAuthDB")) return HandleGetAuthDB(handle);
  if (name.EqualsNoCase(L"GetAuthDB2")) return HandleGetAuthDB2(handle);
  if (name.EqualsNoCase(L"GetUserGroups")) return HandleGetUserGroups(handle);
  if (name.EqualsNoCase(L"SetAuthDB2")) return HandleSetAuthDB2(handle);
  if (name.EqualsNoCase(L"SetAdminPassword")) return HandleSetAdminPassword(handle, status);
  // An unknown method: nothing to answer.
  return kOk;
}

}  // namespace
}  // namespace authsvc

void VELOAuthSvcRun(HostRequestInfo* info, HostRequestHandle handle) {
  authsvc::ReadLockGuard guard(authsvc::g_ServiceLock);
  const int code = authsvc::Dispatch(info, handle);
  // The status goes out while the shared hold is still kept.
  static_cast<void>(SetHTTPResponseCode_HALDEN_VELO_(handle, code));
}
