// One local account of the AccountStore.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_ACCOUNTUSER_H_
#define HALDEN_AUTHSVC_AUTHLIB_ACCOUNTUSER_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AuthCredential;

// Slots: 14 GetCredential.
class AccountUser : public AuthObject {
 public:
  AccountUser(const AccountUser&) = delete;
  AccountUser& operator=(const AccountUser&) = delete;
  AccountUser(AccountUser&&) = delete;
  AccountUser& operator=(AccountUser&&) = delete;

  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  virtual void Reserved11() = 0;
  virtual void Reserved12() = 0;
  virtual void Reserved13() = 0;
  // Slot 14. The account's credential, without a reference; it lives as long as the
  // account object.
  virtual AuthCredential* GetCredential() = 0;

 protected:
  AccountUser() = default;
  ~AccountUser() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_ACCOUNTUSER_H_
