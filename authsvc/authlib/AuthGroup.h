// One group of the database, a data object (Serialize writes its XML).
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHGROUP_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHGROUP_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AuthGroup : public AuthObject {
 public:
  AuthGroup(const AuthGroup&) = delete;
  AuthGroup& operator=(const AuthGroup&) = delete;
  AuthGroup(AuthGroup&&) = delete;
  AuthGroup& operator=(AuthGroup&&) = delete;

 protected:
  AuthGroup() = default;
  ~AuthGroup() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHGROUP_H_
