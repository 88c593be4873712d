// The web-service host's runtime, libquillon.so.13, as the service calls it.
//
// Seven C functions reach the HTTP exchange of one request, named by the
// opaque handle that the host passes to the run entry point; parallel requests
// call them each with their own handle. Every block that
// GetAuthDetails_C_REST_HALDEN_VELO_ hands out comes from malloc and belongs to
// the caller, who releases it with free.
#ifndef HALDEN_AUTHSVC_HOSTRUNTIME_H_
#define HALDEN_AUTHSVC_HOSTRUNTIME_H_

#include "foundation/Export.h"
#include "foundation/StringBase.h"

extern "C" {

// The host's per-request handle: opaque and pointer-sized, passed unchanged.
typedef struct HostRequestOpaque* HostRequestHandle;

// Reads the form field `name` in two calls. First with *size 0 and a null
// buffer: a non-empty value answers nonzero and sets *size to its length + 1;
// *size 1 means an empty value, *size 0 no value. Then, for *size > 1, with a
// buffer of *size bytes: the value and a NUL are written, and the result (0 =
// success) is the read's. A size that does not fit the value answers nonzero
// and writes nothing.
HALDEN_KEL_EXPORT int ReadFormData_C_REST_HALDEN_VELO_(HostRequestHandle handle, const char* name,
                                                       char* buffer, unsigned* size);

// Reads the request variable `name`, as ReadFormData_C_REST_HALDEN_VELO_.
HALDEN_KEL_EXPORT int ReadRequestVariable_C_REST_HALDEN_VELO_(HostRequestHandle handle,
                                                              const char* name, char* buffer,
                                                              unsigned* size);

// Fills the outputs passed non-null: the authenticated user's NUL-terminated
// name (null when none), *permissionCount NUL-terminated permission names in a
// malloc array (the caller frees each name and the array), and the session
// secret of *sessionSecretLength bytes (null when none). reserved1 and
// reserved2 are always null. Returns 0 on success.
HALDEN_KEL_EXPORT int GetAuthDetails_C_REST_HALDEN_VELO_(
    HostRequestHandle handle, char** userName, void* reserved1, void* reserved2,
    char*** permissions, unsigned* permissionCount, char** sessionSecret, int* sessionSecretLength);

// The response: a header, the MIME type, body bytes and the status code. The
// service ignores their results.
HALDEN_KEL_EXPORT int SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_(HostRequestHandle handle,
                                                                 const char* name,
                                                                 const char* value);
HALDEN_KEL_EXPORT int SetHTTPResponseMimeType_C_REST_HALDEN_VELO_(HostRequestHandle handle,
                                                                  const char* mimeType);
HALDEN_KEL_EXPORT int WriteOutput_C_REST_HALDEN_VELO_(HostRequestHandle handle, const void* data,
                                                      unsigned length);
HALDEN_KEL_EXPORT int SetHTTPResponseCode_HALDEN_VELO_(HostRequestHandle handle, int code);

}  // extern "C"

// The host's request-information object, the first argument of the run entry
// point; owned by the host and valid for the request. The service calls only
// GetMethodName (slot 3).
//
// Virtual table: 0, 1 destructor (complete, deleting), 2 Reserved2,
// 3 GetMethodName.
class HostRequestInfo {
 public:
  HostRequestInfo(const HostRequestInfo&) = delete;
  HostRequestInfo& operator=(const HostRequestInfo&) = delete;
  HostRequestInfo(HostRequestInfo&&) = delete;
  HostRequestInfo& operator=(HostRequestInfo&&) = delete;

  virtual ~HostRequestInfo() = default;
  virtual void Reserved2() {}
  // Slot 3. The requested method's name, valid while the object lives.
  virtual const halden::kel::WideString& GetMethodName() const = 0;

 protected:
  HostRequestInfo() = default;
};

#endif  // HALDEN_AUTHSVC_HOSTRUNTIME_H_
