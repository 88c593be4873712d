// The database's plain records and the rules that hold between them.
// Internal to the library. Values without synchronisation: the store shares
// one immutable Database between threads and changes only copies of it.
#ifndef HALDEN_PLATFORM_HALDENAUTH_RECORDS_H_
#define HALDEN_PLATFORM_HALDENAUTH_RECORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace haldenauth {

constexpr char kEveryoneGroup[] = "everyone";
constexpr char kAdminName[] = "admin";

// A value: copies are deep.
struct PermissionRecord {
  PermissionRecord() = default;
  PermissionRecord(const PermissionRecord&) = default;
  PermissionRecord& operator=(const PermissionRecord&) = default;
  PermissionRecord(PermissionRecord&&) = default;
  PermissionRecord& operator=(PermissionRecord&&) = default;

  std::string name;
  std::string description;
};

// A value: copies are deep.
struct UserRecord {
  UserRecord() = default;
  UserRecord(const UserRecord&) = default;
  UserRecord& operator=(const UserRecord&) = default;
  UserRecord(UserRecord&&) = default;
  UserRecord& operator=(UserRecord&&) = default;

  std::string name;
  std::string credential;  // "" = none
};

// A value: copies are deep.
struct GroupRecord {
  GroupRecord() = default;
  GroupRecord(const GroupRecord&) = default;
  GroupRecord& operator=(const GroupRecord&) = default;
  GroupRecord(GroupRecord&&) = default;
  GroupRecord& operator=(GroupRecord&&) = default;

  std::string name;
  std::vector<std::string> members;      // user names
  std::vector<std::string> permissions;  // permission names
};

// A value: copies are deep.
struct Database {
  Database() = default;
  Database(const Database&) = default;
  Database& operator=(const Database&) = default;
  Database(Database&&) = default;
  Database& operator=(Database&&) = default;

  std::vector<PermissionRecord> permissions;
  std::vector<UserRecord> users;
  std::vector<GroupRecord> groups;
};

// True when a and b are equal ignoring ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Text rules, also applied by the parsers: a name is 1 to 256 bytes of valid
// UTF-8 without control characters; a description is up to 4096 bytes of
// valid UTF-8 whose only control characters are tab, line feed and carriage
// return; a credential is empty or well-formed (Credential.h). Each returns ""
// when the text is acceptable, else the reason.
std::string CheckName(std::string_view name);
std::string CheckDescription(std::string_view description);
std::string CheckCredential(std::string_view credential);

// Makes `db` a consistent database or answers why it cannot be one (db then
// unspecified): adds an empty "everyone" group when there is none; refuses
// invalid texts, names that occur twice (ignoring case) among the users,
// groups or permissions, and group members or grants that name no user or
// permission, or that occur twice in one group. References take the spelling
// of the user or permission they name.
std::string Normalize(Database* db);

// The user named `name`, or null.
const UserRecord* FindUser(const Database& db, std::string_view name);
UserRecord* FindUser(Database* db, std::string_view name);
// The group named `name`, or null.
const GroupRecord* FindGroup(const Database& db, std::string_view name);

// The groups that hold the user `name`, in store order: "everyone" and every
// group listing it. REQUIRES: a normalized db.
std::vector<const GroupRecord*> GroupsOf(const Database& db, std::string_view name);

// The permissions that `groups` grant, in the order of db's permission list.
std::vector<PermissionRecord> PermissionsOf(const Database& db,
                                            const std::vector<const GroupRecord*>& groups);

// The database of a first start: permissions "getdb" and "setdb", the user
// "admin" with `adminCredential`, the group "admin" holding both permissions
// and the empty group "everyone".
Database InitialDatabase(const std::string& adminCredential);

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_RECORDS_H_
