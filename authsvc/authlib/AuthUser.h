// One user of the database, a data object (Serialize writes its XML).
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHUSER_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHUSER_H_

#include "authsvc/authlib/AuthObject.h"
#include "foundation/StringBase.h"

namespace authlib {

// Slots: 7 GetName, 10 GetCredentialText.
class AuthUser : public AuthObject {
 public:
  AuthUser(const AuthUser&) = delete;
  AuthUser& operator=(const AuthUser&) = delete;
  AuthUser(AuthUser&&) = delete;
  AuthUser& operator=(AuthUser&&) = delete;

  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  // Slot 7. The user's name; owned by the user object and valid while it lives.
  virtual const halden::kel::LocaleString* GetName() const = 0;
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  // Slot 10. The stored credential text, "$"-separated tokens whose second is the
  // credential in standard base64; owned by the user object.
  virtual const halden::kel::LocaleString* GetCredentialText() const = 0;

 protected:
  AuthUser() = default;
  ~AuthUser() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHUSER_H_
