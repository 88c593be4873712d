// The second-generation database. Conventions as for UserDatabase.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_USERDATABASEV2_H_
#define HALDEN_AUTHSVC_AUTHLIB_USERDATABASEV2_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AuthUserListV2;
class AuthGroupListV2;
class AuthPermissionListV2;

// Slots: 28 GetAuthDB2, 29 SetAuthDB2.
class UserDatabaseV2 : public AuthObject {
 public:
  UserDatabaseV2(const UserDatabaseV2&) = delete;
  UserDatabaseV2& operator=(const UserDatabaseV2&) = delete;
  UserDatabaseV2(UserDatabaseV2&&) = delete;
  UserDatabaseV2& operator=(UserDatabaseV2&&) = delete;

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
  virtual void Reserved21() = 0;
  virtual void Reserved22() = 0;
  virtual void Reserved23() = 0;
  virtual void Reserved24() = 0;
  virtual void Reserved25() = 0;
  virtual void Reserved26() = 0;
  virtual void Reserved27() = 0;
  // Slot 28. As UserDatabase::GetAuthDB for the second generation: each output that is
  // set carries one reference for the caller.
  virtual void GetAuthDB2(AuthObject** first, AuthObject** second, AuthObject** third,
                          halden::kel::Status& status) = 0;
  // Slot 29. Replaces the whole second-generation database: permissions, users, groups.
  virtual void SetAuthDB2(AuthPermissionListV2* permissions, AuthUserListV2* users,
                          AuthGroupListV2* groups, halden::kel::Status& status) = 0;

 protected:
  UserDatabaseV2() = default;
  ~UserDatabaseV2() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_USERDATABASEV2_H_
