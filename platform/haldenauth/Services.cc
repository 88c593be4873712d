#include "platform/haldenauth/Services.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "authsvc/authlib/AuthLib.h"
#include "foundation/Status.h"
#include "platform/haldenauth/Credential.h"
#include "platform/haldenauth/DataObjects.h"
#include "platform/haldenauth/RefCounted.h"
#include "platform/haldenauth/StatusReport.h"
#include "platform/haldenauth/Vocabulary.h"

namespace haldenauth {
namespace {

using halden::kel::Status;

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// --- Operations shared by both generations. ---

template <typename PermissionList, typename UserList, typename GroupList>
void ReadWholeDatabase(const Store& store, authlib::AuthObject** first,
                       authlib::AuthObject** second, authlib::AuthObject** third, Status& status) {
  Guard<int>(status, [&] {
    if (first == nullptr || second == nullptr || third == nullptr) {
      Fail(status, kInvalid, "the whole database needs three outputs");
      return 0;
    }
    const std::shared_ptr<const Database> db = store.Snapshot();
    const authsvc::RefPtr<PermissionList> permissions(
        new PermissionList(Share(db, db->permissions)));
    const authsvc::RefPtr<UserList> users(new UserList(Share(db, db->users), true));
    const authsvc::RefPtr<GroupList> groups(new GroupList(Share(db, db->groups)));
    // One reference each for the caller.
    permissions->AddRef();
    users->AddRef();
    groups->AddRef();
    *first = permissions.Get();
    *second = users.Get();
    *third = groups.Get();
    return 0;
  });
}

// Replaces the database by the given records; a user without a credential
// keeps the one its name had.
void ReplaceWholeDatabase(Store& store, std::vector<PermissionRecord> permissions,
                          std::vector<UserRecord> users, std::vector<GroupRecord> groups,
                          Status& status) {
  std::string error;
  const int32_t code = store.Update(
      [&](Database* db, std::string*) {
        for (UserRecord& user : users) {
          const UserRecord* old = FindUser(static_cast<const Database&>(*db), user.name);
          if (user.credential.empty() && old != nullptr) user.credential = old->credential;
        }
        db->permissions = std::move(permissions);
        db->users = std::move(users);
        db->groups = std::move(groups);
        return 0;
      },
      &error);
  if (code < 0) Fail(status, code, error);
}

// --- First-generation database. ---

class DatabaseV1 final : public Embedded<authlib::UserDatabase> {
 public:
  HALDENAUTH_NO_COPY(DatabaseV1);

  DatabaseV1(authlib::AuthObject* owner, Store* store) : Embedded(owner), store_(store) {}
  ~DatabaseV1() = default;

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(6)
  HALDENAUTH_RESERVED(13)
  HALDENAUTH_RESERVED(14)

  authlib::AuthUser* GetUser(const char* name, Status& status) override {
    return Guard<authlib::AuthUser*>(status, [&]() -> authlib::AuthUser* {
      if (!CheckNameArgument(name, status)) return nullptr;
      const std::shared_ptr<const Database> db = store_->Snapshot();
      const UserRecord* user = FindUser(*db, name);
      if (user == nullptr) return UnknownUser(name, status);
      return new UserObject(*user, false);
    });
  }

  authlib::AuthGroup* GetGroup(const char* name, Status& status) override {
    return Guard<authlib::AuthGroup*>(status, [&]() -> authlib::AuthGroup* {
      if (!CheckNameArgument(name, status)) return nullptr;
      const std::shared_ptr<const Database> db = store_->Snapshot();
      const GroupRecord* group = FindGroup(*db, name);
      if (group == nullptr) {
        Fail(status, kNotFound, "unknown group " + Quoted(name));
        return nullptr;
      }
      return new GroupObject(*group);
    });
  }

  authlib::AuthUserList* GetUsers(Status& status) override {
    return Guard<authlib::AuthUserList*>(status, [&]() -> authlib::AuthUserList* {
      const std::shared_ptr<const Database> db = store_->Snapshot();
      return new UserListV1(Share(db, db->users), false);
    });
  }

  authlib::AuthGroupList* GetGroups(Status& status) override {
    return Guard<authlib::AuthGroupList*>(status, [&]() -> authlib::AuthGroupList* {
      const std::shared_ptr<const Database> db = store_->Snapshot();
      return new GroupListObject(Share(db, db->groups));
    });
  }

  authlib::AuthPermissionList* GetPermissions(Status& status) override {
    return Guard<authlib::AuthPermissionList*>(status, [&]() -> authlib::AuthPermissionList* {
      const std::shared_ptr<const Database> db = store_->Snapshot();
      return new PermissionListV1(Share(db, db->permissions));
    });
  }

  // The empty name stands for a caller without a user: the permissions of
  // "everyone".
  authlib::AuthPermissionList* GetAggregateUserPermissions(const char* name,
                                                           Status& status) override {
    return Guard<authlib::AuthPermissionList*>(status, [&]() -> authlib::AuthPermissionList* {
      std::vector<const GroupRecord*> groups;
      const std::shared_ptr<const Database> db = store_->Snapshot();
      if (!GroupsOfName(*db, name, &groups, status)) return nullptr;
      return new PermissionListV1(Own(PermissionsOf(*db, groups)));
    });
  }

  authlib::AuthGroupList* GetUserGroups(const char* name, Status& status) override {
    return Guard<authlib::AuthGroupList*>(status, [&]() -> authlib::AuthGroupList* {
      std::vector<const GroupRecord*> groups;
      const std::shared_ptr<const Database> db = store_->Snapshot();
      if (!GroupsOfName(*db, name, &groups, status)) return nullptr;
      std::vector<GroupRecord> records;
      for (const GroupRecord* group : groups) records.push_back(*group);
      return new GroupListObject(Own(std::move(records)));
    });
  }

  void GetAuthDB(authlib::AuthObject** first, authlib::AuthObject** second,
                 authlib::AuthObject** third, Status& status) override {
    ReadWholeDatabase<PermissionListV1, UserListV1, GroupListObject>(*store_, first, second, third,
                                                                     status);
  }

  // Replaces or adds the record of the user's name: its credential, when it
  // carries one. Groups are not touched, so the record grants nothing.
  void SetUser(authlib::AuthUser* user, Status& status) override {
    Guard<int>(status, [&] {
      const UserObject* ours = dynamic_cast<const UserObject*>(user);
      if (ours == nullptr) {
        Fail(status, kInvalid, "SetUser needs a user of this library");
        return 0;
      }
      const UserRecord& record = ours->Record();
      std::string error;
      const int32_t code = store_->Update(
          [&](Database* db, std::string*) {
            UserRecord* stored = FindUser(db, record.name);
            if (stored == nullptr) {
              db->users.push_back(record);
            } else if (!record.credential.empty()) {
              stored->credential = record.credential;
            }
            return 0;
          },
          &error);
      if (code < 0) Fail(status, code, error);
      return 0;
    });
  }

  void SetAuthDB(authlib::AuthPermissionList* permissions, authlib::AuthUserList* users,
                 authlib::AuthGroupList* groups, Status& status) override {
    Guard<int>(status, [&] {
      const auto* p = dynamic_cast<const PermissionListV1*>(permissions);
      const auto* u = dynamic_cast<const UserListV1*>(users);
      const auto* g = dynamic_cast<const GroupListObject*>(groups);
      if (p == nullptr || u == nullptr || g == nullptr) {
        Fail(status, kInvalid, "SetAuthDB needs three lists of this library");
        return 0;
      }
      ReplaceWholeDatabase(*store_, p->Records(), u->Records(), g->Records(), status);
      return 0;
    });
  }

 private:
  static bool CheckNameArgument(const char* name, Status& status) {
    if (name != nullptr) return true;
    Fail(status, kInvalid, "no name given");
    return false;
  }

  static std::nullptr_t UnknownUser(const char* name, Status& status) {
    Fail(status, kNotFound, "unknown user " + Quoted(name));
    return nullptr;
  }

  // The groups of the user `name`; the empty name has "everyone" alone.
  static bool GroupsOfName(const Database& db, const char* name,
                           std::vector<const GroupRecord*>* groups, Status& status) {
    if (!CheckNameArgument(name, status)) return false;
    if (name[0] == '\0') {
      groups->push_back(FindGroup(db, kEveryoneGroup));
      return true;
    }
    if (FindUser(db, name) == nullptr) {
      UnknownUser(name, status);
      return false;
    }
    *groups = GroupsOf(db, name);
    return true;
  }

  Store* const store_;
};

// --- Second-generation database. ---

class DatabaseV2 final : public Embedded<authlib::UserDatabaseV2> {
 public:
  HALDENAUTH_NO_COPY(DatabaseV2);

  DatabaseV2(authlib::AuthObject* owner, Store* store) : Embedded(owner), store_(store) {}
  ~DatabaseV2() = default;

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(4)
  HALDENAUTH_RESERVED(5)
  HALDENAUTH_RESERVED(6)
  HALDENAUTH_RESERVED(7)
  HALDENAUTH_RESERVED(8)
  HALDENAUTH_RESERVED(9)
  HALDENAUTH_RESERVED(10)
  HALDENAUTH_RESERVED(11)
  HALDENAUTH_RESERVED(12)
  HALDENAUTH_RESERVED(13)
  HALDENAUTH_RESERVED(14)
  HALDENAUTH_RESERVED(15)
  HALDENAUTH_RESERVED(16)
  HALDENAUTH_RESERVED(17)
  HALDENAUTH_RESERVED(18)
  HALDENAUTH_RESERVED(19)
  HALDENAUTH_RESERVED(20)
  HALDENAUTH_RESERVED(21)
  HALDENAUTH_RESERVED(22)
  HALDENAUTH_RESERVED(23)
  HALDENAUTH_RESERVED(24)
  HALDENAUTH_RESERVED(25)
  HALDENAUTH_RESERVED(26)
  HALDENAUTH_RESERVED(27)

  void GetAuthDB2(authlib::AuthObject** first, authlib::AuthObject** second,
                  authlib::AuthObject** third, Status& status) override {
    ReadWholeDatabase<PermissionListV2, UserListV2, GroupListV2Object>(*store_, first, second,
                                                                       third, status);
  }

  void SetAuthDB2(authlib::AuthPermissionListV2* permissions, authlib::AuthUserListV2* users,
                  authlib::AuthGroupListV2* groups, Status& status) override {
    Guard<int>(status, [&] {
      const auto* p = dynamic_cast<const PermissionListV2*>(permissions);
      const auto* u = dynamic_cast<const UserListV2*>(users);
      const auto* g = dynamic_cast<const GroupListV2Object*>(groups);
      if (p == nullptr || u == nullptr || g == nullptr) {
        Fail(status, kInvalid, "SetAuthDB2 needs three lists of this library");
        return 0;
      }
      ReplaceWholeDatabase(*store_, p->Records(), u->Records(), g->Records(), status);
      return 0;
    });
  }

 private:
  Store* const store_;
};

// --- Accounts. ---

// One account: its name and, once SetPassword has run, the new credential
// that SaveUser stores.
class AccountUserObject final : public RefCounted<AccountUserObject, authlib::AccountUser> {
 public:
  HALDENAUTH_NO_COPY(AccountUserObject);

  AccountUserObject(std::string name, uint32_t iterations)
      : name_(std::move(name)), credential_(this, iterations), hasPending_(false) {}

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(4)
  HALDENAUTH_RESERVED(5)
  HALDENAUTH_RESERVED(6)
  HALDENAUTH_RESERVED(7)
  HALDENAUTH_RESERVED(8)
  HALDENAUTH_RESERVED(9)
  HALDENAUTH_RESERVED(10)
  HALDENAUTH_RESERVED(11)
  HALDENAUTH_RESERVED(12)
  HALDENAUTH_RESERVED(13)
  uint32_t Serialize(char**, char*) override { return 0; }
  authlib::AuthCredential* GetCredential() override { return &credential_; }

  const std::string& Name() const { return name_; }
  // The credential waiting to be saved; false when SetPassword has not run.
  bool Pending(SecretString* credential) const {
    std::lock_guard<std::mutex> hold(mutex_);
    if (hasPending_) *credential = pending_;
    return hasPending_;
  }

 private:
  friend class RefCounted<AccountUserObject, authlib::AccountUser>;
  ~AccountUserObject() = default;

  class Credential final : public Embedded<authlib::AuthCredential> {
   public:
    HALDENAUTH_NO_COPY(Credential);

    Credential(AccountUserObject* account, uint32_t iterations)
        : Embedded(account), account_(account), iterations_(iterations) {}
    ~Credential() = default;

    HALDENAUTH_RESERVED(3)
    HALDENAUTH_RESERVED(4)
    HALDENAUTH_RESERVED(5)
    void SetPassword(const char* password, Status& status) override {
      Guard<int>(status, [&] {
        if (password == nullptr) {
          Fail(status, kInvalid, "no password given");
          return 0;
        }
        SecretString credential = MakeCredential(password, iterations_);
        std::lock_guard<std::mutex> hold(account_->mutex_);
        account_->pending_.swap(credential);
        account_->hasPending_ = true;
        return 0;
      });
    }

   private:
    AccountUserObject* const account_;
    const uint32_t iterations_;
  };

  const std::string name_;
  Credential credential_;
  mutable std::mutex mutex_;  // guards pending_ and hasPending_
  SecretString pending_;
  bool hasPending_;
};

class AccountStoreImpl final : public Embedded<authlib::AccountStore> {
 public:
  HALDENAUTH_NO_COPY(AccountStoreImpl);

  AccountStoreImpl(authlib::AuthObject* owner, Store* store) : Embedded(owner), store_(store) {}
  ~AccountStoreImpl() = default;

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(4)
  HALDENAUTH_RESERVED(5)
  HALDENAUTH_RESERVED(6)
  HALDENAUTH_RESERVED(7)
  HALDENAUTH_RESERVED(8)
  HALDENAUTH_RESERVED(9)
  HALDENAUTH_RESERVED(10)
  HALDENAUTH_RESERVED(11)
  HALDENAUTH_RESERVED(12)
  HALDENAUTH_RESERVED(13)
  HALDENAUTH_RESERVED(14)
  HALDENAUTH_RESERVED(15)
  HALDENAUTH_RESERVED(16)
  HALDENAUTH_RESERVED(17)
  HALDENAUTH_RESERVED(18)
  HALDENAUTH_RESERVED(19)
  HALDENAUTH_RESERVED(20)
  HALDENAUTH_RESERVED(22)
  HALDENAUTH_RESERVED(23)
  HALDENAUTH_RESERVED(24)
  HALDENAUTH_RESERVED(25)
  HALDENAUTH_RESERVED(26)
  HALDENAUTH_RESERVED(27)
  HALDENAUTH_RESERVED(28)
  HALDENAUTH_RESERVED(29)
  HALDENAUTH_RESERVED(30)
  HALDENAUTH_RESERVED(31)
  HALDENAUTH_RESERVED(32)
  HALDENAUTH_RESERVED(33)

  authlib::AccountUser* FindUser(const char* name, Status& status) override {
    return Guard<authlib::AccountUser*>(status, [&]() -> authlib::AccountUser* {
      if (name == nullptr) {
        Fail(status, kInvalid, "no name given");
        return nullptr;
      }
      const std::shared_ptr<const Database> db = store_->Snapshot();
      const UserRecord* user = haldenauth::FindUser(*db, name);
      if (user == nullptr) {
        Fail(status, kNotFound, "unknown user " + Quoted(name));
        return nullptr;
      }
      return new AccountUserObject(user->name, store_->Iterations());
    });
  }

  // Stores the account's new credential; an account without one is left
  // as it is.
  void SaveUser(authlib::AccountUser* user, Status& status) override {
    Guard<int>(status, [&] {
      const AccountUserObject* account = dynamic_cast<const AccountUserObject*>(user);
      if (account == nullptr) {
        Fail(status, kInvalid, "SaveUser needs an account of this library");
        return 0;
      }
      SecretString credential;
      if (!account->Pending(&credential)) return 0;
      std::string error;
      const int32_t code = store_->Update(
          [&](Database* db, std::string* why) {
            UserRecord* stored = haldenauth::FindUser(db, account->Name());
            if (stored == nullptr) {
              *why = "unknown user \"" + account->Name() + "\"";
              return kNotFound;
            }
            stored->credential = credential;
            return int32_t{0};
          },
          &error);
      if (code < 0) Fail(status, code, error);
      return 0;
    });
  }

 private:
  Store* const store_;
};

// --- Parsers. ---

template <typename Derived, typename Interface>
class Root : public RefCounted<Derived, Interface> {
 public:
  HALDENAUTH_NO_COPY(Root);

  uint32_t Serialize(char**, char*) override { return 0; }

 protected:
  explicit Root(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  ~Root() = default;

  const std::shared_ptr<Store> store_;
};

class ParserV1 final : public Root<ParserV1, authlib::AuthXmlParser> {
 public:
  HALDENAUTH_NO_COPY(ParserV1);

  explicit ParserV1(std::shared_ptr<Store> store) : Root(std::move(store)) {}

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(5)
  HALDENAUTH_RESERVED(6)

  // A password attribute becomes a new credential here; the password is not
  // kept.
  authlib::AuthUser* ParseUser(const char* begin, const char* end) override {
    try {
      UserRecord record;
      std::string password;
      const WipedOnExit wipe(&password);  // also when the credential cannot be made
      bool hasPassword = false;
      if (!haldenauth::ParseUser(begin, end, &record, &password, &hasPassword)) return nullptr;
      if (hasPassword) record.credential = MakeCredential(password, store_->Iterations());
      return new UserObject(std::move(record), true);
    } catch (...) {
      return nullptr;
    }
  }

  authlib::AuthUserList* ParseUsers(const char* begin, const char* end) override {
    try {
      std::vector<UserRecord> records;
      if (!haldenauth::ParseUsers(begin, end, Generation::kFirst, &records)) return nullptr;
      return new UserListV1(Own(std::move(records)), true);
    } catch (...) {
      return nullptr;
    }
  }

  authlib::AuthGroupList* ParseGroups(const char* begin, const char* end) override {
    try {
      std::vector<GroupRecord> records;
      if (!haldenauth::ParseGroups(begin, end, Generation::kFirst, &records)) return nullptr;
      return new GroupListObject(Own(std::move(records)));
    } catch (...) {
      return nullptr;
    }
  }

  authlib::AuthPermissionList* ParsePermissions(const char* begin, const char* end) override {
    try {
      std::vector<PermissionRecord> records;
      if (!haldenauth::ParsePermissions(begin, end, Generation::kFirst, &records)) {
        return nullptr;
      }
      return new PermissionListV1(Own(std::move(records)));
    } catch (...) {
      return nullptr;
    }
  }

 private:
  friend class RefCounted<ParserV1, authlib::AuthXmlParser>;
  ~ParserV1() = default;
};

class ParserV2 final : public Root<ParserV2, authlib::AuthXmlParserV2> {
 public:
  HALDENAUTH_NO_COPY(ParserV2);

  explicit ParserV2(std::shared_ptr<Store> store) : Root(std::move(store)) {}

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(4)
  HALDENAUTH_RESERVED(5)
  HALDENAUTH_RESERVED(6)
  HALDENAUTH_RESERVED(7)
  HALDENAUTH_RESERVED(8)
  HALDENAUTH_RESERVED(9)
  HALDENAUTH_RESERVED(10)
  HALDENAUTH_RESERVED(12)
  HALDENAUTH_RESERVED(14)

  authlib::AuthPermissionListV2* ParsePermissions(const char* begin, const char* end) override {
    try {
      std::vector<PermissionRecord> records;
      if (!haldenauth::ParsePermissions(begin, end, Generation::kSecond, &records)) {
        return nullptr;
      }
      return new PermissionListV2(Own(std::move(records)));
    } catch (...) {
      return nullptr;
    }
  }

  authlib::AuthGroupListV2* ParseGroups(const char* begin, const char* end) override {
    try {
      std::vector<GroupRecord> records;
      if (!haldenauth::ParseGroups(begin, end, Generation::kSecond, &records)) return nullptr;
      return new GroupListV2Object(Own(std::move(records)));
    } catch (...) {
      return nullptr;
    }
  }

  authlib::AuthUserListV2* ParseUsers(const char* begin, const char* end) override {
    try {
      std::vector<UserRecord> records;
      if (!haldenauth::ParseUsers(begin, end, Generation::kSecond, &records)) return nullptr;
      return new UserListV2(Own(std::move(records)), true);
    } catch (...) {
      return nullptr;
    }
  }

 private:
  friend class RefCounted<ParserV2, authlib::AuthXmlParserV2>;
  ~ParserV2() = default;
};

// --- Service roots. ---

class AuthServiceRoot final : public Root<AuthServiceRoot, authlib::AuthService> {
 public:
  HALDENAUTH_NO_COPY(AuthServiceRoot);

  explicit AuthServiceRoot(std::shared_ptr<Store> store)
      : Root(std::move(store)), database_(this, store_.get()) {}

  HALDENAUTH_RESERVED(3)
  authlib::UserDatabase* GetUserDatabase() override { return &database_; }

 private:
  friend class RefCounted<AuthServiceRoot, authlib::AuthService>;
  ~AuthServiceRoot() = default;

  DatabaseV1 database_;
};

class AuthServiceV2Root final : public Root<AuthServiceV2Root, authlib::AuthServiceV2> {
 public:
  HALDENAUTH_NO_COPY(AuthServiceV2Root);

  explicit AuthServiceV2Root(std::shared_ptr<Store> store)
      : Root(std::move(store)), database_(this, store_.get()) {}

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(4)
  HALDENAUTH_RESERVED(5)
  authlib::UserDatabaseV2* GetUserDatabase() override { return &database_; }

 private:
  friend class RefCounted<AuthServiceV2Root, authlib::AuthServiceV2>;
  ~AuthServiceV2Root() = default;

  DatabaseV2 database_;
};

class AccountServiceRoot final : public Root<AccountServiceRoot, authlib::AccountService> {
 public:
  HALDENAUTH_NO_COPY(AccountServiceRoot);

  explicit AccountServiceRoot(std::shared_ptr<Store> store)
      : Root(std::move(store)), accounts_(this, store_.get()) {}

  HALDENAUTH_RESERVED(3)
  HALDENAUTH_RESERVED(4)
  HALDENAUTH_RESERVED(5)
  HALDENAUTH_RESERVED(6)
  authlib::AccountStore* GetAccountStore() override { return &accounts_; }

 private:
  friend class RefCounted<AccountServiceRoot, authlib::AccountService>;
  ~AccountServiceRoot() = default;

  AccountStoreImpl accounts_;
};

}  // namespace

authlib::AuthObject* CreateRoot(int version, const std::shared_ptr<Store>& store) {
  switch (version) {
    case authlib::kAuthServiceVersion:
      return new AuthServiceRoot(store);
    case authlib::kAuthXmlParserVersion:
      return new ParserV1(store);
    case authlib::kAuthServiceV2Version:
      return new AuthServiceV2Root(store);
    case authlib::kAuthXmlParserV2Version:
      return new ParserV2(store);
    case authlib::kAccountServiceVersion:
      return new AccountServiceRoot(store);
    default:
      return nullptr;
  }
}

}  // namespace haldenauth
