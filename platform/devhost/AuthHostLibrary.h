// Our authentication library as the development host uses it: opened from the
// shared data directory (the same file, and so the same loaded copy and the
// same open store, as the service's), for its host entries: the password
// check of a login, the look-up of a session user's permissions for each
// request, and the reason of a failed store write.
//
// Every operation may be called from any threads (the library's rule); the
// write failure is the calling thread's. The library stays loaded while the
// object lives.
#ifndef HALDEN_PLATFORM_DEVHOST_AUTHHOSTLIBRARY_H_
#define HALDEN_PLATFORM_DEVHOST_AUTHHOSTLIBRARY_H_

#include <string>
#include <vector>

#include "platform/haldenauth/HaldenAuthHost.h"

namespace devhost {

// A verified or looked-up user, copied out of the library's blocks.
struct VerifiedUser {
  std::string name;
  std::vector<std::string> permissions;
  std::string salt;  // standard base64; "" from Lookup
  unsigned iterations = 0;
  // SHA-256 of the stored credential (HALDENAUTH_HOST_DIGEST_LENGTH bytes),
  // from Verify and Lookup alike: it changes with the credential.
  std::string credentialDigest;
};

class AuthHostLibrary {
 public:
  AuthHostLibrary(const AuthHostLibrary&) = delete;
  AuthHostLibrary& operator=(const AuthHostLibrary&) = delete;
  AuthHostLibrary(AuthHostLibrary&&) = delete;
  AuthHostLibrary& operator=(AuthHostLibrary&&) = delete;

  AuthHostLibrary() = default;
  ~AuthHostLibrary();

  // Opens `path` and resolves the three host entries; false with the reason
  // in *error, nothing open then.
  [[nodiscard]] bool Open(const std::string& path, std::string* error);

  // Checks the password; returns HALDENAUTH_HOST_OK with *user filled, or the
  // library's negative result (*user then unspecified). REQUIRES: Open
  // succeeded.
  int Verify(const std::string& name, const std::string& password, VerifiedUser* user) const;

  // The user `name` as the store holds it now: HALDENAUTH_HOST_OK with the
  // name and permissions in *user, HALDENAUTH_HOST_UNKNOWN_USER when it is
  // gone, or another negative result (*user then unspecified). REQUIRES: Open
  // succeeded.
  int Lookup(const std::string& name, VerifiedUser* user) const;

  // Why the last store write of this thread failed since the previous call,
  // "" when none did. REQUIRES: Open succeeded.
  std::string TakeWriteFailure() const;

 private:
  void* handle_ = nullptr;
  HaldenAuthHostVerifyFunction* verify_ = nullptr;
  HaldenAuthHostLookupFunction* lookup_ = nullptr;
  HaldenAuthHostTakeWriteFailureFunction* takeWriteFailure_ = nullptr;
};

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_AUTHHOSTLIBRARY_H_
