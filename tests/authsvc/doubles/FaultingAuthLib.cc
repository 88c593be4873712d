// A double of libhaldenauth.so that puts our real authentication library
// (HALDEN_REAL_AUTH_LIBRARY, opened on first use) behind GetInterface and
// injects the faults that the real library never shows. The environment
// variable HALDEN_AUTHLIB_FAULTS, read at each GetInterface, names them as
// comma-separated words:
//   refuse<v>     GetInterface answers null for version v (a partial start)
//   nulllists     the list lookups of the first generation (GetUsers,
//                 GetGroups, GetPermissions, GetAggregateUserPermissions,
//                 GetUserGroups) answer null with a status of success
//   throwlists    the lists that those lookups answer throw from Serialize
//   authdbfail    GetAuthDB and GetAuthDB2 report a failure after setting all
//                 three outputs
//   authdbnull2   GetAuthDB and GetAuthDB2 succeed but leave the second
//                 output null
//   authdbthrow2  the second output of GetAuthDB and GetAuthDB2 throws from
//                 Serialize
//   everyonefail  GetGroup reports a failure
//   everyonenull  GetGroup answers null with a status of success
//   nulldatabase  GetUserDatabase of both generations answers null
//   nullstore     GetAccountStore answers null
//   nullstorelater  GetAccountStore answers null from its second call on
//   nullcredential  the account that FindUser answers has no credential
//   passwordfail  SetPassword sets the password, then reports a failure
//   throwgetusers GetUsers throws
//   throwsetauthdb  SetAuthDB throws, after the lists have been parsed
// Without faults every call goes to the real library unchanged (a word that
// names no fault, such as "nofault", only puts the double in front). The
// objects that the double wraps around the real ones count themselves;
// FaultingAuthLibLiveObjects answers how many are alive. FaultingAuthLibLog
// answers what the double saw, as words separated by spaces: "ParseUsers",
// "ParseGroups" and "ParsePermissions" of the first-generation parser,
// "SetAuthDB", "SetPassword" (only under passwordfail) and "SaveUser", and
// "Released1" to "Released3" when the last reference to the first, second or
// third output of GetAuthDB or GetAuthDB2 goes. The log is read and written
// by one thread at a time (the tests run one request at a time).
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "authsvc/RefPtr.h"
#include "authsvc/authlib/AuthLib.h"
#include "foundation/Status.h"

#ifndef HALDEN_REAL_AUTH_LIBRARY
#error "HALDEN_REAL_AUTH_LIBRARY: the path of our libhaldenauth.so"
#endif

extern "C" __attribute__((visibility("default"))) int FaultingAuthLibLiveObjects();
extern "C" __attribute__((visibility("default"))) const char* FaultingAuthLibLog();

namespace {

using halden::kel::Status;

struct Faults {
  bool nullLists = false;
  bool throwLists = false;
  bool authDbFail = false;
  bool authDbNull2 = false;
  bool authDbThrow2 = false;
  bool everyoneFail = false;
  bool everyoneNull = false;
  bool nullDatabase = false;
  bool nullStore = false;
  bool nullStoreLater = false;
  bool nullCredential = false;
  bool passwordFail = false;
  bool throwGetUsers = false;
  bool throwSetAuthDB = false;
};

Faults g_faults;
std::atomic<int> g_liveObjects{0};
std::string g_log;

void Log(const std::string& event) {
  if (!g_log.empty()) g_log += ' ';
  g_log += event;
}

bool Has(const std::string& list, const std::string& word) {
  const std::string padded = "," + list + ",";
  return padded.find("," + word + ",") != std::string::npos;
}

void Fail(Status& status) { status.code = Status::kGenericFailure; }

[[noreturn]] void Unexpected() {
  std::fprintf(stderr, "FaultingAuthLib: a slot the service never calls\n");
  std::abort();
}

authlib::GetInterfaceFunction* RealGetInterface() {
  static authlib::GetInterfaceFunction* const entry = [] {
    void* library = dlopen(HALDEN_REAL_AUTH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* symbol = library == nullptr ? nullptr : dlsym(library, authlib::kGetInterfaceSymbol);
    if (symbol == nullptr) {
      std::fprintf(stderr, "FaultingAuthLib: %s\n", dlerror());
      std::abort();
    }
    return reinterpret_cast<authlib::GetInterfaceFunction*>(symbol);
  }();
  return entry;
}

// A counted stand-in for a real object that holds one reference on it and
// throws from Serialize when told to. `count` is the number of references
// that the new object starts with (0 for an answer, 1 for an output).
template <typename Base>
class Wrapped : public Base {
 public:
  Wrapped(const Wrapped&) = delete;
  Wrapped& operator=(const Wrapped&) = delete;

  Wrapped(Base* real, uint32_t count, bool adopt, bool throws)
      : real_(real), count_(count), throws_(throws) {
    if (!adopt) real_->AddRef();
    ++g_liveObjects;
  }

  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) {
      real_->Release();
      --g_liveObjects;
      delete this;
    }
    return left;
  }
  uint32_t Serialize(char** cursor, char* end) override {
    if (throws_) throw std::runtime_error("serialisation fault");
    return real_->Serialize(cursor, end);
  }

  Base* Real() const { return real_; }

 protected:
  virtual ~Wrapped() = default;
  Base* const real_;

 private:
  std::atomic<uint32_t> count_;
  const bool throws_;
};

// One output of a whole-database read: `part` 1, 2 or 3.
class WrappedObject final : public Wrapped<authlib::AuthObject> {
 public:
  WrappedObject(authlib::AuthObject* real, bool throws, int part)
      : Wrapped(real, 1, true, throws), part_(part) {}

 private:
  ~WrappedObject() override { Log("Released" + std::to_string(part_)); }
  const int part_;
};

class WrappedPermissionList final : public Wrapped<authlib::AuthPermissionList> {
 public:
  using Wrapped::Wrapped;
};

class WrappedUserList final : public Wrapped<authlib::AuthUserList> {
 public:
  using Wrapped::Wrapped;
};

class WrappedGroupList final : public Wrapped<authlib::AuthGroupList> {
 public:
  using Wrapped::Wrapped;
  void Reserved3() override { Unexpected(); }
  void Reserved4() override { Unexpected(); }
  void Reserved5() override { Unexpected(); }
  void Reserved6() override { Unexpected(); }
  void Reserved7() override { Unexpected(); }
  void Reserved8() override { Unexpected(); }
  void Append(const authsvc::RefPtr<authlib::AuthGroup>& group) override { real_->Append(group); }
};

// A list answer of the first generation, as the faults make it.
template <typename Wrapper, typename List>
List* ListAnswer(List* real) {
  if (g_faults.nullLists) {
    // The real answer carries no reference: taking and giving one back
    // releases it.
    const authsvc::RefPtr<List> drop(real);
    return nullptr;
  }
  if (real == nullptr || !g_faults.throwLists) return real;
  return new Wrapper(real, 0, false, true);
}

// The whole-database outputs, as the faults make them.
void WholeDatabaseAnswer(authlib::AuthObject** first, authlib::AuthObject** second,
                         authlib::AuthObject** third, Status& status) {
  authlib::AuthObject** outputs[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    if (*outputs[i] == nullptr) continue;
    *outputs[i] = new WrappedObject(*outputs[i], i == 1 && g_faults.authDbThrow2, i + 1);
  }
  if (g_faults.authDbNull2 && *second != nullptr) {
    (*second)->Release();
    *second = nullptr;
  }
  if (g_faults.authDbFail) Fail(status);
}

class ProxyDatabase final : public authlib::UserDatabase {
 public:
  ProxyDatabase() = default;
  authlib::UserDatabase* real = nullptr;

  uint32_t AddRef() override { return real->AddRef(); }
  uint32_t Release() override { return real->Release(); }
  uint32_t Serialize(char**, char*) override { return 0; }
  void Reserved3() override { Unexpected(); }
  authlib::AuthUser* GetUser(const char* name, Status& status) override {
    return real->GetUser(name, status);
  }
  authlib::AuthGroup* GetGroup(const char* name, Status& status) override {
    if (g_faults.everyoneFail) {
      Fail(status);
      return nullptr;
    }
    if (g_faults.everyoneNull) return nullptr;
    return real->GetGroup(name, status);
  }
  void Reserved6() override { Unexpected(); }
  authlib::AuthUserList* GetUsers(Status& status) override {
    if (g_faults.throwGetUsers) throw std::runtime_error("library fault");
    return ListAnswer<WrappedUserList>(real->GetUsers(status));
  }
  authlib::AuthGroupList* GetGroups(Status& status) override {
    return ListAnswer<WrappedGroupList>(real->GetGroups(status));
  }
  authlib::AuthPermissionList* GetPermissions(Status& status) override {
    return ListAnswer<WrappedPermissionList>(real->GetPermissions(status));
  }
  authlib::AuthPermissionList* GetAggregateUserPermissions(const char* name,
                                                           Status& status) override {
    return ListAnswer<WrappedPermissionList>(real->GetAggregateUserPermissions(name, status));
  }
  authlib::AuthGroupList* GetUserGroups(const char* name, Status& status) override {
    return ListAnswer<WrappedGroupList>(real->GetUserGroups(name, status));
  }
  void GetAuthDB(authlib::AuthObject** first, authlib::AuthObject** second,
                 authlib::AuthObject** third, Status& status) override {
    real->GetAuthDB(first, second, third, status);
    WholeDatabaseAnswer(first, second, third, status);
  }
  void Reserved13() override { Unexpected(); }
  void Reserved14() override { Unexpected(); }
  void SetUser(authlib::AuthUser* user, Status& status) override { real->SetUser(user, status); }
  void SetAuthDB(authlib::AuthPermissionList* permissions, authlib::AuthUserList* users,
                 authlib::AuthGroupList* groups, Status& status) override {
    Log("SetAuthDB");
    if (g_faults.throwSetAuthDB) throw std::runtime_error("library fault");
    real->SetAuthDB(permissions, users, groups, status);
  }
};

#define FAULTING_RESERVED(n) \
  void Reserved##n() override { Unexpected(); }

class ProxyDatabaseV2 final : public authlib::UserDatabaseV2 {
 public:
  ProxyDatabaseV2() = default;
  authlib::UserDatabaseV2* real = nullptr;

  uint32_t AddRef() override { return real->AddRef(); }
  uint32_t Release() override { return real->Release(); }
  uint32_t Serialize(char**, char*) override { return 0; }
  FAULTING_RESERVED(3)
  FAULTING_RESERVED(4)
  FAULTING_RESERVED(5)
  FAULTING_RESERVED(6)
  FAULTING_RESERVED(7)
  FAULTING_RESERVED(8)
  FAULTING_RESERVED(9)
  FAULTING_RESERVED(10)
  FAULTING_RESERVED(11)
  FAULTING_RESERVED(12)
  FAULTING_RESERVED(13)
  FAULTING_RESERVED(14)
  FAULTING_RESERVED(15)
  FAULTING_RESERVED(16)
  FAULTING_RESERVED(17)
  FAULTING_RESERVED(18)
  FAULTING_RESERVED(19)
  FAULTING_RESERVED(20)
  FAULTING_RESERVED(21)
  FAULTING_RESERVED(22)
  FAULTING_RESERVED(23)
  FAULTING_RESERVED(24)
  FAULTING_RESERVED(25)
  FAULTING_RESERVED(26)
  FAULTING_RESERVED(27)
  void GetAuthDB2(authlib::AuthObject** first, authlib::AuthObject** second,
                  authlib::AuthObject** third, Status& status) override {
    real->GetAuthDB2(first, second, third, status);
    WholeDatabaseAnswer(first, second, third, status);
  }
  void SetAuthDB2(authlib::AuthPermissionListV2* permissions, authlib::AuthUserListV2* users,
                  authlib::AuthGroupListV2* groups, Status& status) override {
    real->SetAuthDB2(permissions, users, groups, status);
  }
};

// The two database roots: their counts are the real roots' counts.
class ProxyAuthService final : public authlib::AuthService {
 public:
  ProxyAuthService() = default;
  authlib::AuthService* real = nullptr;

  uint32_t AddRef() override { return real->AddRef(); }
  uint32_t Release() override { return real->Release(); }
  uint32_t Serialize(char**, char*) override { return 0; }
  void Reserved3() override { Unexpected(); }
  authlib::UserDatabase* GetUserDatabase() override {
    if (g_faults.nullDatabase) return nullptr;
    database_.real = real->GetUserDatabase();
    return database_.real == nullptr ? nullptr : &database_;
  }

 private:
  ProxyDatabase database_;
};

class ProxyAuthServiceV2 final : public authlib::AuthServiceV2 {
 public:
  ProxyAuthServiceV2() = default;
  authlib::AuthServiceV2* real = nullptr;

  uint32_t AddRef() override { return real->AddRef(); }
  uint32_t Release() override { return real->Release(); }
  uint32_t Serialize(char**, char*) override { return 0; }
  FAULTING_RESERVED(3)
  FAULTING_RESERVED(4)
  FAULTING_RESERVED(5)
  authlib::UserDatabaseV2* GetUserDatabase() override {
    if (g_faults.nullDatabase) return nullptr;
    database_.real = real->GetUserDatabase();
    return database_.real == nullptr ? nullptr : &database_;
  }

 private:
  ProxyDatabaseV2 database_;
};

// The first-generation parser, logging the three list parses.
class ProxyXmlParser final : public authlib::AuthXmlParser {
 public:
  ProxyXmlParser() = default;
  authlib::AuthXmlParser* real = nullptr;

  uint32_t AddRef() override { return real->AddRef(); }
  uint32_t Release() override { return real->Release(); }
  uint32_t Serialize(char**, char*) override { return 0; }
  FAULTING_RESERVED(3)
  authlib::AuthUser* ParseUser(const char* begin, const char* end) override {
    return real->ParseUser(begin, end);
  }
  FAULTING_RESERVED(5)
  FAULTING_RESERVED(6)
  authlib::AuthUserList* ParseUsers(const char* begin, const char* end) override {
    Log("ParseUsers");
    return real->ParseUsers(begin, end);
  }
  authlib::AuthGroupList* ParseGroups(const char* begin, const char* end) override {
    Log("ParseGroups");
    return real->ParseGroups(begin, end);
  }
  authlib::AuthPermissionList* ParsePermissions(const char* begin, const char* end) override {
    Log("ParsePermissions");
    return real->ParsePermissions(begin, end);
  }
};

// An account whose credential the faults take away or make fail.
class WrappedAccountUser final : public Wrapped<authlib::AccountUser> {
 public:
  explicit WrappedAccountUser(authlib::AccountUser* real)
      : Wrapped(real, 0, false, false), credential_(this) {}

  FAULTING_RESERVED(3)
  FAULTING_RESERVED(4)
  FAULTING_RESERVED(5)
  FAULTING_RESERVED(6)
  FAULTING_RESERVED(7)
  FAULTING_RESERVED(8)
  FAULTING_RESERVED(9)
  FAULTING_RESERVED(10)
  FAULTING_RESERVED(11)
  FAULTING_RESERVED(12)
  FAULTING_RESERVED(13)
  authlib::AuthCredential* GetCredential() override {
    return g_faults.nullCredential ? nullptr : &credential_;
  }

 private:
  class Credential final : public authlib::AuthCredential {
   public:
    explicit Credential(WrappedAccountUser* account) : account_(account) {}
    uint32_t AddRef() override { return account_->AddRef(); }
    uint32_t Release() override { return account_->Release(); }
    uint32_t Serialize(char**, char*) override { return 0; }
    FAULTING_RESERVED(3)
    FAULTING_RESERVED(4)
    FAULTING_RESERVED(5)
    void SetPassword(const char* password, Status& status) override {
      Log("SetPassword");
      account_->Real()->GetCredential()->SetPassword(password, status);
      if (g_faults.passwordFail) Fail(status);
    }

   private:
    WrappedAccountUser* const account_;
  };

  ~WrappedAccountUser() override = default;
  Credential credential_;
};

class ProxyAccountStore final : public authlib::AccountStore {
 public:
  ProxyAccountStore() = default;
  authlib::AccountStore* real = nullptr;

  uint32_t AddRef() override { return real->AddRef(); }
  uint32_t Release() override { return real->Release(); }
  uint32_t Serialize(char**, char*) override { return 0; }
  FAULTING_RESERVED(3)
  FAULTING_RESERVED(4)
  FAULTING_RESERVED(5)
  FAULTING_RESERVED(6)
  FAULTING_RESERVED(7)
  FAULTING_RESERVED(8)
  FAULTING_RESERVED(9)
  FAULTING_RESERVED(10)
  FAULTING_RESERVED(11)
  FAULTING_RESERVED(12)
  FAULTING_RESERVED(13)
  FAULTING_RESERVED(14)
  FAULTING_RESERVED(15)
  FAULTING_RESERVED(16)
  FAULTING_RESERVED(17)
  FAULTING_RESERVED(18)
  FAULTING_RESERVED(19)
  FAULTING_RESERVED(20)
  authlib::AccountUser* FindUser(const char* name, Status& status) override {
    authlib::AccountUser* const account = real->FindUser(name, status);
    if (account == nullptr || !(g_faults.nullCredential || g_faults.passwordFail)) return account;
    return new WrappedAccountUser(account);
  }
  FAULTING_RESERVED(22)
  FAULTING_RESERVED(23)
  FAULTING_RESERVED(24)
  FAULTING_RESERVED(25)
  FAULTING_RESERVED(26)
  FAULTING_RESERVED(27)
  FAULTING_RESERVED(28)
  FAULTING_RESERVED(29)
  FAULTING_RESERVED(30)
  FAULTING_RESERVED(31)
  FAULTING_RESERVED(32)
  FAULTING_RESERVED(33)
  void SaveUser(authlib::AccountUser* user, Status& status) override {
    Log("SaveUser");
    auto* const wrapped = dynamic_cast<WrappedAccountUser*>(user);
    real->SaveUser(wrapped != nullptr ? wrapped->Real() : user, status);
  }
};

class ProxyAccountService final : public authlib::AccountService {
 public:
  ProxyAccountService() = default;
  authlib::AccountService* real = nullptr;

  uint32_t AddRef() override { return real->AddRef(); }
  uint32_t Release() override { return real->Release(); }
  uint32_t Serialize(char**, char*) override { return 0; }
  FAULTING_RESERVED(3)
  FAULTING_RESERVED(4)
  FAULTING_RESERVED(5)
  FAULTING_RESERVED(6)
  authlib::AccountStore* GetAccountStore() override {
    ++calls_;
    if (g_faults.nullStore || (g_faults.nullStoreLater && calls_ > 1)) return nullptr;
    store_.real = real->GetAccountStore();
    return store_.real == nullptr ? nullptr : &store_;
  }

 private:
  int calls_ = 0;
  ProxyAccountStore store_;
};

#undef FAULTING_RESERVED

ProxyAuthService g_authService;
ProxyAuthServiceV2 g_authServiceV2;
ProxyXmlParser g_xmlParser;
ProxyAccountService g_accountService;

}  // namespace

extern "C" __attribute__((visibility("default"))) authlib::AuthObject* GetInterface(int version) {
  const char* text = std::getenv("HALDEN_AUTHLIB_FAULTS");
  const std::string faults = text != nullptr ? text : "";
  if (Has(faults, "refuse" + std::to_string(version))) return nullptr;
  g_faults.nullLists = Has(faults, "nulllists");
  g_faults.throwLists = Has(faults, "throwlists");
  g_faults.authDbFail = Has(faults, "authdbfail");
  g_faults.authDbNull2 = Has(faults, "authdbnull2");
  g_faults.authDbThrow2 = Has(faults, "authdbthrow2");
  g_faults.everyoneFail = Has(faults, "everyonefail");
  g_faults.everyoneNull = Has(faults, "everyonenull");
  g_faults.nullDatabase = Has(faults, "nulldatabase");
  g_faults.nullStore = Has(faults, "nullstore");
  g_faults.nullStoreLater = Has(faults, "nullstorelater");
  g_faults.nullCredential = Has(faults, "nullcredential");
  g_faults.passwordFail = Has(faults, "passwordfail");
  g_faults.throwGetUsers = Has(faults, "throwgetusers");
  g_faults.throwSetAuthDB = Has(faults, "throwsetauthdb");

  authlib::AuthObject* const real = RealGetInterface()(version);
  if (real == nullptr) return nullptr;
  switch (version) {
    case authlib::kAuthServiceVersion:
      g_authService.real = static_cast<authlib::AuthService*>(real);
      return &g_authService;
    case authlib::kAuthServiceV2Version:
      g_authServiceV2.real = static_cast<authlib::AuthServiceV2*>(real);
      return &g_authServiceV2;
    case authlib::kAuthXmlParserVersion:
      g_xmlParser.real = static_cast<authlib::AuthXmlParser*>(real);
      return &g_xmlParser;
    case authlib::kAccountServiceVersion:
      g_accountService.real = static_cast<authlib::AccountService*>(real);
      return &g_accountService;
    default:
      return real;
  }
}

int FaultingAuthLibLiveObjects() { return g_liveObjects.load(); }

const char* FaultingAuthLibLog() { return g_log.c_str(); }
