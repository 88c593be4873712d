// The host runtime's seven C functions: each forwards to the HostRequest behind
// the handle. They throw nothing: an exception of the request object becomes
// kHostFailure. Stateless; every block handed out comes from malloc.
#include "authsvc/HostRuntime.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/quillon/HostRequest.h"

namespace quillon {
namespace {

using FindFunction = int (HostRequest::*)(const char*, std::string_view*);

// The two-call read. A buffer is written only when the whole value and its NUL
// fit the size given; otherwise the answer is kNoRoom with *size set to what
// is needed, and nothing is written.
int ReadValue(HostRequestHandle handle, FindFunction find, const char* name, char* buffer,
              unsigned* size) {
  if (handle == nullptr || name == nullptr || size == nullptr) return kBadArgument;
  std::string_view value;
  int result;
  try {
    result = (FromHandle(handle)->*find)(name, &value);
  } catch (...) {
    return kHostFailure;
  }
  if (result != kOk) {
    *size = 0;
    return result;
  }
  if (value.size() >= UINT_MAX) return kHostFailure;  // length + 1 must fit *size
  const unsigned needed = static_cast<unsigned>(value.size()) + 1;
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return kNoRoom;
  }
  if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
  buffer[value.size()] = '\0';
  *size = needed;
  return kOk;
}

// A malloc copy of `text` with a NUL after it, or null.
char* CopyText(std::string_view text) {
  char* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (block == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

void FreeNames(char** names, size_t count) {
  for (size_t i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

// Sets every output passed to "nothing".
void ClearAuthOutputs(char** userName, char*** permissions, unsigned* permissionCount,
                      char** secret, int* secretLength) {
  if (userName != nullptr) *userName = nullptr;
  if (permissions != nullptr) *permissions = nullptr;
  if (permissionCount != nullptr) *permissionCount = 0;
  if (secret != nullptr) *secret = nullptr;
  if (secretLength != nullptr) *secretLength = 0;
}

// Runs a response call; an exception of the object becomes kHostFailure.
template <typename F>
int Forward(HostRequestHandle handle, F call) {
  if (handle == nullptr) return kBadArgument;
  try {
    call(FromHandle(handle));
  } catch (...) {
    return kHostFailure;
  }
  return kOk;
}

}  // namespace
}  // namespace quillon

using quillon::HostRequest;

extern "C" {

int ReadFormData_C_REST_HALDEN_VELO_(HostRequestHandle handle, const char* name, char* buffer,
                                     unsigned* size) {
  return quillon::ReadValue(handle, &HostRequest::FindFormField, name, buffer, size);
}

int ReadRequestVariable_C_REST_HALDEN_VELO_(HostRequestHandle handle, const char* name,
                                            char* buffer, unsigned* size) {
  return quillon::ReadValue(handle, &HostRequest::FindRequestVariable, name, buffer, size);
}

// All or nothing: on any failure every output passed is null or 0 and no
// block is left to the caller.
int GetAuthDetails_C_REST_HALDEN_VELO_(HostRequestHandle handle, char** userName,
                                       void* /*reserved1*/, void* /*reserved2*/,
                                       char*** permissions, unsigned* permissionCount,
                                       char** sessionSecret, int* sessionSecretLength) {
  quillon::ClearAuthOutputs(userName, permissions, permissionCount, sessionSecret,
                            sessionSecretLength);
  if (handle == nullptr) return quillon::kBadArgument;
  quillon::AuthDetails details;
  try {
    const int result = quillon::FromHandle(handle)->GetAuthDetails(&details);
    if (result != quillon::kOk) return result;
  } catch (...) {
    return quillon::kHostFailure;
  }
  if (details.permissionCount >= UINT_MAX / sizeof(char*) ||
      details.secret.size() > static_cast<size_t>(INT_MAX)) {
    return quillon::kHostFailure;
  }

  char* user = nullptr;
  char** names = nullptr;
  size_t namesFilled = 0;
  char* secret = nullptr;
  bool failed = false;
  if (userName != nullptr && details.hasUser) {
    user = quillon::CopyText(details.user);
    failed = user == nullptr;
  }
  if (!failed && permissions != nullptr && details.permissionCount != 0) {
    // One spare null entry after the names.
    names = static_cast<char**>(std::calloc(details.permissionCount + 1, sizeof(char*)));
    failed = names == nullptr;
    for (; !failed && namesFilled < details.permissionCount; ++namesFilled) {
      names[namesFilled] = quillon::CopyText(details.permissions[namesFilled]);
      failed = names[namesFilled] == nullptr;
    }
  }
  if (!failed && sessionSecret != nullptr && details.hasSecret) {
    secret = static_cast<char*>(std::malloc(details.secret.empty() ? 1 : details.secret.size()));
    failed = secret == nullptr;
    if (!failed && !details.secret.empty()) {
      std::memcpy(secret, details.secret.data(), details.secret.size());
    }
  }
  if (failed) {
    std::free(user);
    if (names != nullptr) quillon::FreeNames(names, namesFilled);
    std::free(secret);
    return quillon::kOutOfMemory;
  }

  if (userName != nullptr) *userName = user;
  if (permissions != nullptr) *permissions = names;
  if (permissionCount != nullptr) *permissionCount = static_cast<unsigned>(details.permissionCount);
  if (sessionSecret != nullptr) *sessionSecret = secret;
  if (sessionSecretLength != nullptr && details.hasSecret) {
    *sessionSecretLength = static_cast<int>(details.secret.size());
  }
  return quillon::kOk;
}

int SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_(HostRequestHandle handle, const char* name,
                                               const char* value) {
  if (name == nullptr || value == nullptr) return quillon::kBadArgument;
  return quillon::Forward(handle, [&](HostRequest* r) { r->SetHeader(name, value); });
}

int SetHTTPResponseMimeType_C_REST_HALDEN_VELO_(HostRequestHandle handle, const char* mimeType) {
  if (mimeType == nullptr) return quillon::kBadArgument;
  return quillon::Forward(handle, [&](HostRequest* r) { r->SetMimeType(mimeType); });
}

int WriteOutput_C_REST_HALDEN_VELO_(HostRequestHandle handle, const void* data, unsigned length) {
  if (data == nullptr && length != 0) return quillon::kBadArgument;
  return quillon::Forward(handle, [&](HostRequest* r) { r->WriteOutput(data, length); });
}

int SetHTTPResponseCode_HALDEN_VELO_(HostRequestHandle handle, int code) {
  return quillon::Forward(handle, [&](HostRequest* r) { r->SetStatusCode(code); });
}

}  // extern "C"
