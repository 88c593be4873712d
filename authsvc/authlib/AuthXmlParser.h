// Interface version 1236: builds first-generation objects from XML text.
// Each parse reads [begin, end) (no NUL needed) and returns a new object
// without a reference for the caller, or null when the text does not parse.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHXMLPARSER_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHXMLPARSER_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AuthUser;
class AuthUserList;
class AuthGroupList;
class AuthPermissionList;

// Slots: 4 ParseUser, 7 ParseUsers, 8 ParseGroups, 9 ParsePermissions.
class AuthXmlParser : public AuthObject {
 public:
  AuthXmlParser(const AuthXmlParser&) = delete;
  AuthXmlParser& operator=(const AuthXmlParser&) = delete;
  AuthXmlParser(AuthXmlParser&&) = delete;
  AuthXmlParser& operator=(AuthXmlParser&&) = delete;

  virtual void Reserved3() = 0;
  // Slot 4. One user record.
  virtual AuthUser* ParseUser(const char* begin, const char* end) = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  // Slot 7. A list of users.
  virtual AuthUserList* ParseUsers(const char* begin, const char* end) = 0;
  // Slot 8. A list of groups.
  virtual AuthGroupList* ParseGroups(const char* begin, const char* end) = 0;
  // Slot 9. A list of permissions.
  virtual AuthPermissionList* ParsePermissions(const char* begin, const char* end) = 0;

 protected:
  AuthXmlParser() = default;
  ~AuthXmlParser() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHXMLPARSER_H_
