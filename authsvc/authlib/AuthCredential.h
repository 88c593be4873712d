// The credential (password) of an AccountUser.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHCREDENTIAL_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHCREDENTIAL_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

// Slots: 6 SetPassword.
class AuthCredential : public AuthObject {
 public:
  AuthCredential(const AuthCredential&) = delete;
  AuthCredential& operator=(const AuthCredential&) = delete;
  AuthCredential(AuthCredential&&) = delete;
  AuthCredential& operator=(AuthCredential&&) = delete;

  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  // Slot 6. Replaces the password by the NUL-terminated `password`; stored with
  // AccountStore::SaveUser.
  virtual void SetPassword(const char* password, halden::kel::Status& status) = 0;

 protected:
  AuthCredential() = default;
  ~AuthCredential() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHCREDENTIAL_H_
