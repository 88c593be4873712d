// The database's plain records and the rules that hold between them.
// Internal to the library. Values without synchronisation: the store shares
// one immutable Database between threads and changes only copies of it.
#ifndef HALDEN_PLATFORM_HALDENAUTH_RECORDS_H_
#define HALDEN_PLATFORM_HALDENAUTH_RECORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/haldenauth/SecretString.h"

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
  SecretString credential;  // "" = none; wiped in every copy, as it holds the derived key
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

// True when a and b are equal ignoring ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The hash of a name that EqualsNoCase keeps: names equal ignoring ASCII
// letter case have the same hash.
uint32_t HashNoCase(std::string_view name);

// A list of records by name, ignoring ASCII letter case as EqualsNoCase
// compares: open addressing over the records' positions in their list, so a
// copy of the list and of the table still belong together. A value: copies
// are deep.
class NameTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  NameTable() = default;
  NameTable(const NameTable&) = default;
  NameTable& operator=(const NameTable&) = default;
  NameTable(NameTable&&) = default;
  NameTable& operator=(NameTable&&) = default;

  // Adds the record at `position` of `records`; answers kNone, or the
  // position of a record already there whose name equals it ignoring case
  // (the table is then unchanged).
  template <typename Record>
  uint32_t Insert(const std::vector<Record>& records, uint32_t position);

  // The position of the record named `name` in `records`, or kNone.
  template <typename Record>
  uint32_t Find(const std::vector<Record>& records, std::string_view name) const;

  uint32_t Count() const { return count_; }

 private:
  // Makes room for one more name, keeping the table at most half full.
  template <typename Record>
  void Grow(const std::vector<Record>& records);

  std::vector<uint32_t> slots_;  // position + 1; 0 = free; the size is a power of two
  uint32_t count_ = 0;
};

// The lookups of a normalized database that do not walk its records: the
// users and the groups by name and, for each user, the groups listing it.
// Normalize builds it over the records as they then are; until the next
// Normalize, a change to the records leaves it describing the old ones, so a
// change looks names up before it changes names or the order of records.
// A value: copies are deep.
struct DatabaseIndex {
  DatabaseIndex() = default;
  DatabaseIndex(const DatabaseIndex&) = default;
  DatabaseIndex& operator=(const DatabaseIndex&) = default;
  DatabaseIndex(DatabaseIndex&&) = default;
  DatabaseIndex& operator=(DatabaseIndex&&) = default;

  NameTable users;
  NameTable groups;
  // The groups of the user at position u are memberships[firstMembership[u]]
  // up to memberships[firstMembership[u + 1]], group positions in store
  // order; "everyone" is among them only where it lists the user.
  std::vector<uint32_t> firstMembership;
  std::vector<uint32_t> memberships;
  uint32_t everyone = NameTable::kNone;  // the position of "everyone"
  bool built = false;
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
  DatabaseIndex index;  // see DatabaseIndex
};

// True when `db.index` was built for the records that db holds now (as far
// as their numbers tell); lookups walk the records otherwise.
bool Indexed(const Database& db);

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
// of the user or permission they name. Builds db->index.
std::string Normalize(Database* db);

// The lookups by name ignore ASCII letter case and take the first record in
// store order that matches; through the index when Indexed(db).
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

// The database of a first start, indexed: permissions "getdb" and "setdb",
// the user "admin" with `adminCredential`, the group "admin" holding both
// permissions and the empty group "everyone".
Database InitialDatabase(const SecretString& adminCredential);

template <typename Record>
uint32_t NameTable::Insert(const std::vector<Record>& records, uint32_t position) {
  const std::string_view name = records[position].name;
  if (2 * (count_ + 1) > slots_.size()) Grow(records);
  const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
  for (uint32_t slot = HashNoCase(name) & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (held == 0) {
      slots_[slot] = position + 1;
      ++count_;
      return kNone;
    }
    if (EqualsNoCase(records[held - 1].name, name)) return held - 1;
  }
}

template <typename Record>
uint32_t NameTable::Find(const std::vector<Record>& records, std::string_view name) const {
  if (slots_.empty()) return kNone;
  const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
  for (uint32_t slot = HashNoCase(name) & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (held == 0) return kNone;
    if (held <= records.size() && EqualsNoCase(records[held - 1].name, name)) return held - 1;
  }
}

template <typename Record>
void NameTable::Grow(const std::vector<Record>& records) {
  uint32_t size = slots_.empty() ? 8 : static_cast<uint32_t>(slots_.size());
  while (size / 2 < count_ + 1 || size / 2 < records.size()) size *= 2;
  std::vector<uint32_t> old(size, 0);
  old.swap(slots_);
  const uint32_t mask = size - 1;
  for (const uint32_t held : old) {
    if (held == 0) continue;
    uint32_t slot = HashNoCase(records[held - 1].name) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = held;
  }
}

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_RECORDS_H_
