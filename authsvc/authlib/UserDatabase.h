// The first-generation database of users, groups and permissions.
// Returned objects carry no reference for the caller unless stated otherwise;
// a caller that keeps one takes its own. A failure sets status to a negative
// code; the caller passes a status holding code 0.
//
// Declared only: the authentication library implements these interfaces.
// Slot numbers are virtual-table positions shared with the library; slots
// 0 to 2 are those of AuthObject, and ReservedN fills slot N where the
// service calls nothing.
#ifndef HALDEN_AUTHSVC_AUTHLIB_USERDATABASE_H_
#define HALDEN_AUTHSVC_AUTHLIB_USERDATABASE_H_

#include "authsvc/authlib/AuthObject.h"

namespace authlib {

class AuthUser;
class AuthGroup;
class AuthUserList;
class AuthGroupList;
class AuthPermissionList;

// Slots: 4 GetUser, 5 GetGroup, 7 GetUsers, 8 GetGroups, 9 GetPermissions, 10
// GetAggregateUserPermissions, 11 GetUserGroups, 12 GetAuthDB, 15 SetUser, 16 SetAuthDB.
class UserDatabase : public AuthObject {
 public:
  UserDatabase(const UserDatabase&) = delete;
  UserDatabase& operator=(const UserDatabase&) = delete;
  UserDatabase(UserDatabase&&) = delete;
  UserDatabase& operator=(UserDatabase&&) = delete;

  virtual void Reserved3() = 0;
  // Slot 4. The user `name`, or null.
  virtual AuthUser* GetUser(const char* name, halden::kel::Status& status) = 0;
  // Slot 5. The group `name`, or null.
  virtual AuthGroup* GetGroup(const char* name, halden::kel::Status& status) = 0;
  virtual void Reserved6() = 0;
  // Slot 7. All users, or null.
  virtual AuthUserList* GetUsers(halden::kel::Status& status) = 0;
  // Slot 8. All groups, or null.
  virtual AuthGroupList* GetGroups(halden::kel::Status& status) = 0;
  // Slot 9. All permissions, or null.
  virtual AuthPermissionList* GetPermissions(halden::kel::Status& status) = 0;
  // Slot 10. The permissions that `name` holds directly and through its groups, or null.
  virtual AuthPermissionList* GetAggregateUserPermissions(const char* name,
                                                          halden::kel::Status& status) = 0;
  // Slot 11. The groups that `name` belongs to, or null.
  virtual AuthGroupList* GetUserGroups(const char* name, halden::kel::Status& status) = 0;
  // Slot 12. The whole database as three data objects whose XML, in this order, makes
  // up its text. Each output that is set carries one reference, which the
  // caller gives back with Release; also on failure, for every output set.
  virtual void GetAuthDB(AuthObject** first, AuthObject** second, AuthObject** third,
                         halden::kel::Status& status) = 0;
  virtual void Reserved13() = 0;
  virtual void Reserved14() = 0;
  // Slot 15. Stores `user`, adding or replacing the record of its name.
  virtual void SetUser(AuthUser* user, halden::kel::Status& status) = 0;
  // Slot 16. Replaces the whole database. Note the order: permissions, users, groups.
  virtual void SetAuthDB(AuthPermissionList* permissions, AuthUserList* users,
                         AuthGroupList* groups, halden::kel::Status& status) = 0;

 protected:
  UserDatabase() = default;
  ~UserDatabase() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_USERDATABASE_H_
