// Interface version 1238, the root of the second-generation database.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHSERVICEV2_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHSERVICEV2_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class UserDatabaseV2;

// Slots: 6 GetUserDatabase.
class AuthServiceV2 : public AuthObject {
 public:
  AuthServiceV2(const AuthServiceV2&) = delete;
  AuthServiceV2& operator=(const AuthServiceV2&) = delete;
  AuthServiceV2(AuthServiceV2&&) = delete;
  AuthServiceV2& operator=(AuthServiceV2&&) = delete;

  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  // Slot 6. Returns the second-generation user database, without a reference for the
  // caller; the database lives as long as this root.
  virtual UserDatabaseV2* GetUserDatabase() = 0;

 protected:
  AuthServiceV2() = default;
  ~AuthServiceV2() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHSERVICEV2_H_
