// The request object behind a host runtime handle.
//
// A host implements HostRequest for each request it serves and hands the
// service ToHandle(&request); the runtime's seven C functions (libquillon.so.13)
// forward to the object behind the handle. The runtime keeps the reading
// protocol and the malloc ownership of those functions; the object only
// answers views of its values and records the response. One object serves one
// request on one thread at a time; distinct objects may be used in parallel.
#ifndef HALDEN_PLATFORM_QUILLON_HOSTREQUEST_H_
#define HALDEN_PLATFORM_QUILLON_HOSTREQUEST_H_

#include <cstddef>
#include <string_view>

#include "authsvc/HostRuntime.h"

namespace quillon {

// Results of the runtime's functions (0 = success).
enum Result : int {
  kOk = 0,
  kNoRoom = 1,       // the value does not fit the size given; *size tells what does
  kNotFound = 2,     // no such field or variable
  kBadArgument = 3,  // null handle, name or size, or data missing for a length
  kOutOfMemory = 4,  // a block could not be allocated; nothing is handed out
  kHostFailure = 5,  // the request object threw
};

// What GetAuthDetails reports. Views stay valid until the next call on the
// same request object.
struct AuthDetails {
  bool hasUser = false;
  std::string_view user;
  const std::string_view* permissions = nullptr;  // permissionCount names
  size_t permissionCount = 0;
  bool hasSecret = false;
  std::string_view secret;  // any bytes
};

class HostRequest {
 public:
  HostRequest(const HostRequest&) = delete;
  HostRequest& operator=(const HostRequest&) = delete;
  HostRequest(HostRequest&&) = delete;
  HostRequest& operator=(HostRequest&&) = delete;

  virtual ~HostRequest() = default;

  // Looks up the form field `name`: returns kOk and sets *value (valid until
  // the next call on this object), kNotFound when there is none, or another
  // nonzero code that the runtime passes on to its caller.
  virtual int FindFormField(const char* name, std::string_view* value) = 0;
  // Looks up the request variable `name`, as FindFormField.
  virtual int FindRequestVariable(const char* name, std::string_view* value) = 0;
  // Fills *details for the authenticated session: returns kOk, or a nonzero
  // code that the runtime passes on (nothing is handed out then).
  virtual int GetAuthDetails(AuthDetails* details) = 0;

  // The response.
  virtual void SetHeader(const char* name, const char* value) = 0;
  virtual void SetMimeType(const char* mimeType) = 0;
  virtual void WriteOutput(const void* data, size_t length) = 0;
  virtual void SetStatusCode(int code) = 0;

 protected:
  HostRequest() = default;
};

// The handle that stands for `request` in the runtime's functions.
inline HostRequestHandle ToHandle(HostRequest* request) {
  return reinterpret_cast<HostRequestHandle>(request);
}

inline HostRequest* FromHandle(HostRequestHandle handle) {
  return reinterpret_cast<HostRequest*>(handle);
}

}  // namespace quillon

#endif  // HALDEN_PLATFORM_QUILLON_HOSTREQUEST_H_
