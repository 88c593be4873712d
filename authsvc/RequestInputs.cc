#include "authsvc/RequestInputs.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "foundation/Memory.h"
#include "foundation/StringCompare.h"

namespace authsvc {

namespace {

using HostRead = int (*)(HostRequestHandle, const char*, char*, unsigned*);

static_assert(sizeof(unsigned) == sizeof(uint32_t), "the host's sizes are 32-bit");

// The two-call protocol: a size query, then the value into a buffer of exactly
// the announced size (the string's characters and its terminator).
// *present (when not null) tells whether the host reported a value: size 1
// is an empty one, size 0 none.
int ReadHostValue(HostRead read, HostRequestHandle handle, const char* name,
                  halden::kel::LocaleString& out, bool* present = nullptr) {
  unsigned size = 0;
  const int first = read(handle, name, nullptr, &size);
  const uint32_t announced = size;
  if (present != nullptr) *present = announced == 1 || (first != 0 && announced > 1);
  if (first != 0 && announced > 1) {
    // Only a size of at least 2 leads here, so the length neither wraps (a
    // size of 0 would make it npos) nor leaves the terminator without room;
    // Resize checks the block size itself.
    const uint32_t length = announced - 1;
    out.Resize(length);
    return read(handle, name, out.Begin(), &size);
  }
  if (announced == 1) out.Clear();
  return 0;
}

// What GetAuthDetails handed out, released when the check ends.
struct HostAuthDetails {
  HostAuthDetails(const HostAuthDetails&) = delete;
  HostAuthDetails& operator=(const HostAuthDetails&) = delete;
  HostAuthDetails(HostAuthDetails&&) = delete;
  HostAuthDetails& operator=(HostAuthDetails&&) = delete;

  HostAuthDetails() = default;
  // Frees no more names than the host reported, and none of a null array.
  ~HostAuthDetails() {
    halden::kel::Free(user);
    if (permissions != nullptr) {
      for (unsigned i = 0; i < count; ++i) halden::kel::Free(permissions[i]);
    }
    halden::kel::Free(permissions);
  }

  char* user = nullptr;
  char** permissions = nullptr;
  unsigned count = 0;
};

}  // namespace

int ReadFormDataString(HostRequestHandle handle, const char* name, halden::kel::LocaleString& out) {
  return ReadHostValue(ReadFormData_C_REST_HALDEN_VELO_, handle, name, out);
}

int ReadFormDataString(HostRequestHandle handle, const char* name, halden::kel::LocaleString& out,
                       bool* present) {
  return ReadHostValue(ReadFormData_C_REST_HALDEN_VELO_, handle, name, out, present);
}

int ReadRequestVariableString(HostRequestHandle handle, const char* name,
                              halden::kel::LocaleString& out) {
  return ReadHostValue(ReadRequestVariable_C_REST_HALDEN_VELO_, handle, name, out);
}

bool IsHttpsRequest(HostRequestHandle handle) {
  halden::kel::LocaleString transport;
  if (ReadRequestVariableString(handle, "REQUEST_TRANSPORT", transport) != 0) return false;
  // The whole value must be "https": a NUL inside must not cut it short.
  return !transport.ContainsNul() && transport.EqualsNoCase("https");
}

int SkipXmlDeclaration(char** cursor, const char* end) {
  char* p = *cursor;
  while (p < end && *p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  *cursor = p;
  // At least one byte must follow "<?xml".
  static constexpr char kOpening[] = "<?xml";
  constexpr ptrdiff_t kOpeningLength = sizeof(kOpening) - 1;
  if (end - p <= kOpeningLength || std::memcmp(p, kOpening, kOpeningLength) != 0) return -1;
  char* q = p + kOpeningLength;
  *cursor = q;
  for (;; ++q) {
    if (q == end) {
      *cursor = q;
      return -1;
    }
    if (*q == '\0' || *q == '?') break;
  }
  *cursor = q + 1;
  if (*q == '\0') return -1;
  if (q + 1 >= end) return -1;
  *cursor = q + 2;
  return q[1] == '>' ? 0 : -1;
}

int CheckPermission(HostRequestHandle handle, const char* userName, const char* const& permission,
                    bool* isSelf, bool* hasPermission) {
  *isSelf = false;
  *hasPermission = false;
  HostAuthDetails details;
  const int result =
      GetAuthDetails_C_REST_HALDEN_VELO_(handle, &details.user, nullptr, nullptr,
                                         &details.permissions, &details.count, nullptr, nullptr);
  if (result == 0) {
    *isSelf = userName != nullptr && details.user != nullptr &&
              halden::kel::CompareNoCase(details.user, userName) == 0;
    if (details.permissions != nullptr) {
      for (unsigned i = 0; i < details.count; ++i) {
        if (halden::kel::CompareNoCase(permission, details.permissions[i]) == 0) {
          *hasPermission = true;
          break;
        }
      }
    }
  }
  return result;
}

}  // namespace authsvc
