// Interface version 1242, the root of the account store (the local accounts
// such as "admin").
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_ACCOUNTSERVICE_H_
#define HALDEN_AUTHSVC_AUTHLIB_ACCOUNTSERVICE_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AccountStore;

// Slots: 7 GetAccountStore.
class AccountService : public AuthObject {
 public:
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;
  AccountService(AccountService&&) = delete;
  AccountService& operator=(AccountService&&) = delete;

  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  // Slot 7. Returns the account store, without a reference for the caller; it lives as
  // long as this root.
  virtual AccountStore* GetAccountStore() = 0;

 protected:
  AccountService() = default;
  ~AccountService() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_ACCOUNTSERVICE_H_
