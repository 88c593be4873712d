// Interface version 1239: builds second-generation lists from XML text.
// Each parse reads [begin, end) (no NUL needed) and returns a new list without
// a reference for the caller, or null when the text does not parse.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHXMLPARSERV2_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHXMLPARSERV2_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AuthUserListV2;
class AuthGroupListV2;
class AuthPermissionListV2;

// Slots: 11 ParsePermissions, 13 ParseGroups, 15 ParseUsers.
class AuthXmlParserV2 : public AuthObject {
 public:
  AuthXmlParserV2(const AuthXmlParserV2&) = delete;
  AuthXmlParserV2& operator=(const AuthXmlParserV2&) = delete;
  AuthXmlParserV2(AuthXmlParserV2&&) = delete;
  AuthXmlParserV2& operator=(AuthXmlParserV2&&) = delete;

  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  // Slot 11. A list of permissions.
  virtual AuthPermissionListV2* ParsePermissions(const char* begin, const char* end) = 0;
  virtual void Reserved12() = 0;
  // Slot 13. A list of groups.
  virtual AuthGroupListV2* ParseGroups(const char* begin, const char* end) = 0;
  virtual void Reserved14() = 0;
  // Slot 15. A list of users.
  virtual AuthUserListV2* ParseUsers(const char* begin, const char* end) = 0;

 protected:
  AuthXmlParserV2() = default;
  ~AuthXmlParserV2() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHXMLPARSERV2_H_
