// The data objects the library hands out: users, groups and the lists of
// both generations. Internal to the library.
//
// Each holds its records (a database answer shares the store's immutable
// snapshot, a parsed list owns what it read) and writes its XML through
// Serialize (Vocabulary.h). They are immutable except the first-generation
// group list, whose Append takes a lock, so any of them may be used from
// parallel threads.
#ifndef HALDEN_PLATFORM_HALDENAUTH_DATAOBJECTS_H_
#define HALDEN_PLATFORM_HALDENAUTH_DATAOBJECTS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "authsvc/RefPtr.h"
#include "authsvc/authlib/AuthGroup.h"
#include "authsvc/authlib/AuthLists.h"
#include "authsvc/authlib/AuthUser.h"
#include "foundation/StringBase.h"
#include "platform/haldenauth/Records.h"
#include "platform/haldenauth/RefCounted.h"
#include "platform/haldenauth/Vocabulary.h"
#include "platform/haldenauth/XmlSink.h"

namespace haldenauth {

// Serialize's two calls over one writer: with a null cursor (or *cursor
// null) it counts, else it writes at *cursor and advances it.
template <typename Write>
uint32_t SerializeWith(char** cursor, char* end, Write write) {
  if (cursor == nullptr || *cursor == nullptr) {
    XmlSink counter;
    write(counter);
    return counter.Count();
  }
  XmlSink writer(*cursor, end);
  write(writer);
  *cursor += writer.Count();
  return writer.Count();
}

class UserObject final : public RefCounted<UserObject, authlib::AuthUser> {
 public:
  HALDENAUTH_NO_COPY(UserObject);

  // withCredential: whether Serialize writes the credential.
  UserObject(UserRecord record, bool withCredential);

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(4)
  HALDENAUTH_RESERVED(5)
  HALDENAUTH_RESERVED(6)
  HALDENAUTH_RESERVED(8)
  HALDENAUTH_RESERVED(9)
  uint32_t Serialize(char** cursor, char* end) override;
  const halden::kel::LocaleString* GetName() const override { return &name_; }
  const halden::kel::LocaleString* GetCredentialText() const override { return &credential_; }

  const UserRecord& Record() const { return record_; }

 private:
  friend class RefCounted<UserObject, authlib::AuthUser>;
  ~UserObject();  // wipes credential_

  const UserRecord record_;
  const bool withCredential_;
  const halden::kel::LocaleString name_;
  halden::kel::LocaleString credential_;  // a copy of record_.credential
};

class GroupObject final : public RefCounted<GroupObject, authlib::AuthGroup> {
 public:
  HALDENAUTH_NO_COPY(GroupObject);

  explicit GroupObject(GroupRecord record) : record_(std::move(record)) {}

  uint32_t Serialize(char** cursor, char* end) override;
  const GroupRecord& Record() const { return record_; }

 private:
  friend class RefCounted<GroupObject, authlib::AuthGroup>;
  ~GroupObject() = default;

  const GroupRecord record_;
};

// The user lists: AuthUserList (first generation) and AuthUserListV2.
template <typename Interface, Generation kGeneration>
class UserListObject final : public RefCounted<UserListObject<Interface, kGeneration>, Interface> {
 public:
  HALDENAUTH_NO_COPY(UserListObject);

  UserListObject(std::shared_ptr<const std::vector<UserRecord>> records, bool withCredentials)
      : records_(std::move(records)), withCredentials_(withCredentials) {}

  uint32_t Serialize(char** cursor, char* end) override {
    return SerializeWith(cursor, end, [this](XmlSink& sink) {
      WriteUsers(sink, kGeneration, *records_, withCredentials_);
    });
  }
  const std::vector<UserRecord>& Records() const { return *records_; }

 private:
  friend class RefCounted<UserListObject, Interface>;
  ~UserListObject() = default;

  const std::shared_ptr<const std::vector<UserRecord>> records_;
  const bool withCredentials_;
};

// The permission lists: AuthPermissionList and AuthPermissionListV2.
template <typename Interface, Generation kGeneration>
class PermissionListObject final
    : public RefCounted<PermissionListObject<Interface, kGeneration>, Interface> {
 public:
  HALDENAUTH_NO_COPY(PermissionListObject);

  explicit PermissionListObject(std::shared_ptr<const std::vector<PermissionRecord>> records)
      : records_(std::move(records)) {}

  uint32_t Serialize(char** cursor, char* end) override {
    return SerializeWith(cursor, end,
                         [this](XmlSink& sink) { WritePermissions(sink, kGeneration, *records_); });
  }
  const std::vector<PermissionRecord>& Records() const { return *records_; }

 private:
  friend class RefCounted<PermissionListObject, Interface>;
  ~PermissionListObject() = default;

  const std::shared_ptr<const std::vector<PermissionRecord>> records_;
};

// The first-generation group list: its records, then the group objects
// appended to it, on each of which it holds a reference.
class GroupListObject final : public RefCounted<GroupListObject, authlib::AuthGroupList> {
 public:
  HALDENAUTH_NO_COPY(GroupListObject);

  explicit GroupListObject(std::shared_ptr<const std::vector<GroupRecord>> records)
      : records_(std::move(records)) {}

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(4)
  HALDENAUTH_RESERVED(5)
  HALDENAUTH_RESERVED(6)
  HALDENAUTH_RESERVED(7)
  HALDENAUTH_RESERVED(8)
  uint32_t Serialize(char** cursor, char* end) override;
  // Appends `group` with a reference of its own. A null group, or one that
  // this library did not make, is not appended.
  void Append(const authsvc::RefPtr<authlib::AuthGroup>& group) override;

  std::vector<GroupRecord> Records() const;

 private:
  friend class RefCounted<GroupListObject, authlib::AuthGroupList>;
  ~GroupListObject() = default;

  const std::shared_ptr<const std::vector<GroupRecord>> records_;
  mutable std::mutex mutex_;  // guards appended_
  std::vector<authsvc::RefPtr<GroupObject>> appended_;
};

class GroupListV2Object final : public RefCounted<GroupListV2Object, authlib::AuthGroupListV2> {
 public:
  HALDENAUTH_NO_COPY(GroupListV2Object);

  explicit GroupListV2Object(std::shared_ptr<const std::vector<GroupRecord>> records)
      : records_(std::move(records)) {}

  uint32_t Serialize(char** cursor, char* end) override;
  const std::vector<GroupRecord>& Records() const { return *records_; }

 private:
  friend class RefCounted<GroupListV2Object, authlib::AuthGroupListV2>;
  ~GroupListV2Object() = default;

  const std::shared_ptr<const std::vector<GroupRecord>> records_;
};

// The records of `db` as a part that keeps the whole snapshot alive.
template <typename Record>
std::shared_ptr<const std::vector<Record>> Share(const std::shared_ptr<const Database>& db,
                                                 const std::vector<Record>& records) {
  return std::shared_ptr<const std::vector<Record>>(db, &records);
}

// Records that a list owns alone.
template <typename Record>
std::shared_ptr<const std::vector<Record>> Own(std::vector<Record> records) {
  return std::make_shared<const std::vector<Record>>(std::move(records));
}

using UserListV1 = UserListObject<authlib::AuthUserList, Generation::kFirst>;
using UserListV2 = UserListObject<authlib::AuthUserListV2, Generation::kSecond>;
using PermissionListV1 = PermissionListObject<authlib::AuthPermissionList, Generation::kFirst>;
using PermissionListV2 = PermissionListObject<authlib::AuthPermissionListV2, Generation::kSecond>;

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_DATAOBJECTS_H_
