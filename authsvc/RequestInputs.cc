#include "authsvc/RequestInputs.h"

#include <cstdint>

namespace authsvc {

namespace {

using HostRead = int (*)(HostRequestHandle, const char*, char*, unsigned*);

static_assert(sizeof(unsigned) == sizeof(uint32_t), "the host's sizes are 32-bit");

// The two-call protocol: a size query, then the value into a buffer of exactly
// the announced size (the string's characters and its terminator).
int ReadHostValue(HostRead read, HostRequestHandle handle, const char* name,
                  halden::kel::LocaleString& out) {
  unsigned size = 0;
  const int first = read(handle, name, nullptr, &size);
  if (first != 0 && size > 1) {
    // size > 1, so the length neither wraps nor reaches the npos value.
    const uint32_t length = static_cast<uint32_t>(size) - 1;
    out.Resize(length);
    return read(handle, name, out.Begin(), &size);
  }
  if (size == 1) out.Clear();
  return 0;
}

}  // namespace

int ReadFormDataString(HostRequestHandle handle, const char* name, halden::kel::LocaleString& out) {
  return ReadHostValue(ReadFormData_C_REST_HALDEN_VELO_, handle, name, out);
}

int ReadRequestVariableString(HostRequestHandle handle, const char* name,
                              halden::kel::LocaleString& out) {
  return ReadHostValue(ReadRequestVariable_C_REST_HALDEN_VELO_, handle, name, out);
}

bool IsHttpsRequest(HostRequestHandle handle) {
  halden::kel::LocaleString transport;
  if (ReadRequestVariableString(handle, "REQUEST_TRANSPORT", transport) != 0) return false;
  return transport.EqualsNoCase("https");
}

}  // namespace authsvc
