// The store of local accounts behind AccountService. Returned objects carry
// no reference for the caller.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_ACCOUNTSTORE_H_
#define HALDEN_AUTHSVC_AUTHLIB_ACCOUNTSTORE_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AccountUser;

// Slots: 21 FindUser, 34 SaveUser.
class AccountStore : public AuthObject {
 public:
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;
  AccountStore(AccountStore&&) = delete;
  AccountStore& operator=(AccountStore&&) = delete;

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
  virtual void Reserved14() = 0;
  virtual void Reserved15() = 0;
  virtual void Reserved16() = 0;
  virtual void Reserved17() = 0;
  virtual void Reserved18() = 0;
  virtual void Reserved19() = 0;
  virtual void Reserved20() = 0;
  // Slot 21. The account `name`, or null.
  virtual AccountUser* FindUser(const char* name, halden::kel::Status& status) = 0;
  virtual void Reserved22() = 0;
  virtual void Reserved23() = 0;
  virtual void Reserved24() = 0;
  virtual void Reserved25() = 0;
  virtual void Reserved26() = 0;
  virtual void Reserved27() = 0;
  virtual void Reserved28() = 0;
  virtual void Reserved29() = 0;
  virtual void Reserved30() = 0;
  virtual void Reserved31() = 0;
  virtual void Reserved32() = 0;
  virtual void Reserved33() = 0;
  // Slot 34. Writes `user` back to the store.
  virtual void SaveUser(AccountUser* user, halden::kel::Status& status) = 0;

 protected:
  AccountStore() = default;
  ~AccountStore() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_ACCOUNTSTORE_H_
