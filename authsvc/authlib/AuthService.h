// Interface version 1234, the root of the first-generation database.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHSERVICE_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHSERVICE_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class UserDatabase;

// Slots: 4 GetUserDatabase.
class AuthService : public AuthObject {
 public:
  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;
  AuthService(AuthService&&) = delete;
  AuthService& operator=(AuthService&&) = delete;

  virtual void Reserved3() = 0;
  // Slot 4. Returns the first-generation user database, without a reference for the
  // caller; the database lives as long as this root.
  virtual UserDatabase* GetUserDatabase() = 0;

 protected:
  AuthService() = default;
  ~AuthService() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHSERVICE_H_
