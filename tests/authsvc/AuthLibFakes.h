// Test doubles of the authentication library's objects that the payload and
// response code reaches: a root whose database knows users with credential
// texts, and a data object whose XML and failures a test sets.
#ifndef HALDEN_TESTS_AUTHSVC_AUTHLIBFAKES_H_
#define HALDEN_TESTS_AUTHSVC_AUTHLIBFAKES_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "authsvc/authlib/AuthObject.h"
#include "authsvc/authlib/AuthService.h"
#include "authsvc/authlib/AuthUser.h"
#include "authsvc/authlib/UserDatabase.h"
#include "foundation/StringBase.h"

namespace authsvc {
namespace testing {

// Counts references; never deletes (the test owns the object).
#define HALDEN_FAKE_REFCOUNT                     \
  uint32_t AddRef() override { return ++refs; }  \
  uint32_t Release() override { return --refs; } \
  uint32_t refs = 0

[[noreturn]] inline void Unexpected() { std::abort(); }

class FakeUser final : public authlib::AuthUser {
 public:
  explicit FakeUser(const char* name, const char* credentialText)
      : name_(name), credentialText_(credentialText) {}
  HALDEN_FAKE_REFCOUNT;
  uint32_t Serialize(char**, char*) override { return 0; }
  void Reserved3() override { Unexpected(); }
  void Reserved4() override { Unexpected(); }
  void Reserved5() override { Unexpected(); }
  void Reserved6() override { Unexpected(); }
  const halden::kel::LocaleString* GetName() const override { return &name_; }
  void Reserved8() override { Unexpected(); }
  void Reserved9() override { Unexpected(); }
  const halden::kel::LocaleString* GetCredentialText() const override { return &credentialText_; }

 private:
  halden::kel::LocaleString name_;
  halden::kel::LocaleString credentialText_;
};

class FakeUserDatabase final : public authlib::UserDatabase {
 public:
  HALDEN_FAKE_REFCOUNT;
  uint32_t Serialize(char**, char*) override { return 0; }
  void Reserved3() override { Unexpected(); }
  authlib::AuthUser* GetUser(const char* name, halden::kel::Status&) override {
    ++lookups;
    auto it = users.find(name);
    return it == users.end() ? nullptr : it->second.get();
  }
  authlib::AuthGroup* GetGroup(const char*, halden::kel::Status&) override { Unexpected(); }
  void Reserved6() override { Unexpected(); }
  authlib::AuthUserList* GetUsers(halden::kel::Status&) override { Unexpected(); }
  authlib::AuthGroupList* GetGroups(halden::kel::Status&) override { Unexpected(); }
  authlib::AuthPermissionList* GetPermissions(halden::kel::Status&) override { Unexpected(); }
  authlib::AuthPermissionList* GetAggregateUserPermissions(const char*,
                                                           halden::kel::Status&) override {
    Unexpected();
  }
  authlib::AuthGroupList* GetUserGroups(const char*, halden::kel::Status&) override {
    Unexpected();
  }
  // Hands out `parts`, each with a reference.
  void GetAuthDB(authlib::AuthObject** first, authlib::AuthObject** second,
                 authlib::AuthObject** third, halden::kel::Status&) override {
    authlib::AuthObject** outputs[3] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
      if (parts[i] == nullptr) Unexpected();
      parts[i]->AddRef();
      *outputs[i] = parts[i];
    }
  }
  void Reserved13() override { Unexpected(); }
  void Reserved14() override { Unexpected(); }
  void SetUser(authlib::AuthUser* user, halden::kel::Status&) override { stored = user; }
  void SetAuthDB(authlib::AuthPermissionList*, authlib::AuthUserList*, authlib::AuthGroupList*,
                 halden::kel::Status&) override {
    Unexpected();
  }

  void AddUser(const char* name, const char* credentialText) {
    users[name] = std::make_unique<FakeUser>(name, credentialText);
  }

  std::map<std::string, std::unique_ptr<FakeUser>> users;
  int lookups = 0;
  authlib::AuthUser* stored = nullptr;                          // the last user handed to SetUser
  authlib::AuthObject* parts[3] = {nullptr, nullptr, nullptr};  // GetAuthDB's answer
};

class FakeAuthService final : public authlib::AuthService {
 public:
  HALDEN_FAKE_REFCOUNT;
  uint32_t Serialize(char**, char*) override { return 0; }
  void Reserved3() override { Unexpected(); }
  authlib::UserDatabase* GetUserDatabase() override { return &database; }

  FakeUserDatabase database;
};

// The root that BoundAuthService() answers in these tests (null: none).
extern FakeAuthService* g_BoundService;

// A data object whose XML is `xml`; it can throw from its size query or from
// its write (after writing the first half, so a partial write is seen).
class FakeXmlObject final : public authlib::AuthObject {
 public:
  explicit FakeXmlObject(std::string text) : xml(std::move(text)) {}
  HALDEN_FAKE_REFCOUNT;
  uint32_t Serialize(char** cursor, char* end) override {
    if (*cursor == nullptr) {
      if (throwOnQuery) throw std::runtime_error("size query failed");
      return static_cast<uint32_t>(xml.size());
    }
    if (static_cast<size_t>(end - *cursor) < xml.size()) std::abort();
    if (throwOnWrite) {
      std::memcpy(*cursor, xml.data(), xml.size() / 2);
      throw std::runtime_error("write failed");
    }
    std::memcpy(*cursor, xml.data(), xml.size());
    *cursor += xml.size();
    return static_cast<uint32_t>(xml.size());
  }

  std::string xml;
  bool throwOnQuery = false;
  bool throwOnWrite = false;
};

#undef HALDEN_FAKE_REFCOUNT

}  // namespace testing
}  // namespace authsvc

#endif  // HALDEN_TESTS_AUTHSVC_AUTHLIBFAKES_H_
