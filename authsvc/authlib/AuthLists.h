// The list objects of both generations, data objects whose Serialize writes
// the whole list as XML.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHLISTS_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHLISTS_H_

#include "authsvc/RefPtr.h"
#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AuthGroup;

// Users, first generation.
class AuthUserList : public AuthObject {
 public:
  AuthUserList(const AuthUserList&) = delete;
  AuthUserList& operator=(const AuthUserList&) = delete;
  AuthUserList(AuthUserList&&) = delete;
  AuthUserList& operator=(AuthUserList&&) = delete;

 protected:
  AuthUserList() = default;
  ~AuthUserList() = default;
};

// Groups, first generation.
//
// Slots: 9 Append.
class AuthGroupList : public AuthObject {
 public:
  AuthGroupList(const AuthGroupList&) = delete;
  AuthGroupList& operator=(const AuthGroupList&) = delete;
  AuthGroupList(AuthGroupList&&) = delete;
  AuthGroupList& operator=(AuthGroupList&&) = delete;

  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  // Slot 9. Appends `group`; the list takes its own reference.
  virtual void Append(const authsvc::RefPtr<AuthGroup>& group) = 0;

 protected:
  AuthGroupList() = default;
  ~AuthGroupList() = default;
};

// Permissions, first generation.
class AuthPermissionList : public AuthObject {
 public:
  AuthPermissionList(const AuthPermissionList&) = delete;
  AuthPermissionList& operator=(const AuthPermissionList&) = delete;
  AuthPermissionList(AuthPermissionList&&) = delete;
  AuthPermissionList& operator=(AuthPermissionList&&) = delete;

 protected:
  AuthPermissionList() = default;
  ~AuthPermissionList() = default;
};

// Users, second generation.
class AuthUserListV2 : public AuthObject {
 public:
  AuthUserListV2(const AuthUserListV2&) = delete;
  AuthUserListV2& operator=(const AuthUserListV2&) = delete;
  AuthUserListV2(AuthUserListV2&&) = delete;
  AuthUserListV2& operator=(AuthUserListV2&&) = delete;

 protected:
  AuthUserListV2() = default;
  ~AuthUserListV2() = default;
};

// Groups, second generation.
class AuthGroupListV2 : public AuthObject {
 public:
  AuthGroupListV2(const AuthGroupListV2&) = delete;
  AuthGroupListV2& operator=(const AuthGroupListV2&) = delete;
  AuthGroupListV2(AuthGroupListV2&&) = delete;
  AuthGroupListV2& operator=(AuthGroupListV2&&) = delete;

 protected:
  AuthGroupListV2() = default;
  ~AuthGroupListV2() = default;
};

// Permissions, second generation.
class AuthPermissionListV2 : public AuthObject {
 public:
  AuthPermissionListV2(const AuthPermissionListV2&) = delete;
  AuthPermissionListV2& operator=(const AuthPermissionListV2&) = delete;
  AuthPermissionListV2(AuthPermissionListV2&&) = delete;
  AuthPermissionListV2& operator=(AuthPermissionListV2&&) = delete;

 protected:
  AuthPermissionListV2() = default;
  ~AuthPermissionListV2() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHLISTS_H_
