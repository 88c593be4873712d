#include "tests/platform/haldenauth/AuthLibraryFixture.h"

#include <dlfcn.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace haldenauth_test {
namespace {

void* Library() {
  static void* handle = [] {
    const char* path = std::getenv("HALDENAUTH_TEST_LIBRARY");
    void* h = path == nullptr ? nullptr : dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (h == nullptr) {
      std::fprintf(stderr, "cannot open the library: %s\n",
                   path == nullptr ? "no path" : dlerror());
    }
    return h;
  }();
  return handle;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

authlib::GetInterfaceFunction* Entry() {
  void* symbol = Library() == nullptr ? nullptr : dlsym(Library(), authlib::kGetInterfaceSymbol);
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<authlib::GetInterfaceFunction*>(symbol);
}

HaldenAuthHostVerifyFunction* HostVerify() {
  void* symbol = Library() == nullptr ? nullptr : dlsym(Library(), HALDENAUTH_HOST_VERIFY_SYMBOL);
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<HaldenAuthHostVerifyFunction*>(symbol);
}

HaldenAuthHostLookupFunction* HostLookup() {
  void* symbol = Library() == nullptr ? nullptr : dlsym(Library(), HALDENAUTH_HOST_LOOKUP_SYMBOL);
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<HaldenAuthHostLookupFunction*>(symbol);
}

HaldenAuthHostTakeWriteFailureFunction* HostTakeWriteFailure() {
  void* symbol =
      Library() == nullptr ? nullptr : dlsym(Library(), HALDENAUTH_HOST_TAKE_WRITE_FAILURE_SYMBOL);
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<HaldenAuthHostTakeWriteFailureFunction*>(symbol);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Xml(authlib::AuthObject* object) {
  if (object == nullptr) return "<null>";
  char* none = nullptr;
  const uint32_t size = object->Serialize(&none, nullptr);
  constexpr size_t kGuard = 16;
  std::vector<char> buffer(size + kGuard, '\x5A');
  char* cursor = buffer.data();
  object->Serialize(&cursor, buffer.data() + size);
  EXPECT_EQ(cursor, buffer.data() + size) << "the write ended elsewhere than the size query said";
  for (size_t i = size; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], '\x5A') << "written past the size query at " << i;
  }
  return std::string(buffer.data(), size);
}

std::string MessageOf(const halden::kel::Status& status) {
  std::string out;
  if (status.message == nullptr) return out;
  for (uint32_t i = 0; i < status.message->Length(); ++i) {
    const uint32_t c = static_cast<uint32_t>((*status.message)[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void StoreTest::SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/haldenauth-test-XXXXXX";
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  dir_ = pattern;
  storePath_ = dir_ + "/store.xml";
  setenv("HALDENAUTH_STORE", storePath_.c_str(), 1);
  setenv("HALDENAUTH_ADMIN_PASSWORD", kAdminPassword, 1);
  setenv("HALDENAUTH_PBKDF2_ITERATIONS", std::to_string(kTestIterations).c_str(), 1);
}

void StoreTest::TearDown() {
  CloseAll();
  if (!dir_.empty()) nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

authlib::UserDatabase* StoreTest::Db() {
  if (service_.IsNull()) service_ = Open<authlib::AuthService>(authlib::kAuthServiceVersion);
  return service_.IsNull() ? nullptr : service_->GetUserDatabase();
}

authlib::UserDatabaseV2* StoreTest::DbV2() {
  if (serviceV2_.IsNull()) {
    serviceV2_ = Open<authlib::AuthServiceV2>(authlib::kAuthServiceV2Version);
  }
  return serviceV2_.IsNull() ? nullptr : serviceV2_->GetUserDatabase();
}

authlib::AuthXmlParser* StoreTest::Parser() {
  if (parser_.IsNull()) parser_ = Open<authlib::AuthXmlParser>(authlib::kAuthXmlParserVersion);
  return parser_.Get();
}

authlib::AuthXmlParserV2* StoreTest::ParserV2() {
  if (parserV2_.IsNull()) {
    parserV2_ = Open<authlib::AuthXmlParserV2>(authlib::kAuthXmlParserV2Version);
  }
  return parserV2_.Get();
}

authlib::AccountStore* StoreTest::Accounts() {
  if (accounts_.IsNull()) {
    accounts_ = Open<authlib::AccountService>(authlib::kAccountServiceVersion);
  }
  return accounts_.IsNull() ? nullptr : accounts_->GetAccountStore();
}

void StoreTest::CloseAll() {
  service_ = nullptr;
  serviceV2_ = nullptr;
  parser_ = nullptr;
  parserV2_ = nullptr;
  accounts_ = nullptr;
}

namespace {

std::string WholeDb(authlib::AuthObject* first, authlib::AuthObject* second,
                    authlib::AuthObject* third, const halden::kel::Status& status) {
  EXPECT_TRUE(status.Succeeded()) << MessageOf(status);
  std::string text = Xml(first) + Xml(second) + Xml(third);
  for (authlib::AuthObject* object : {first, second, third}) {
    if (object != nullptr) {
      EXPECT_EQ(object->Release(), 0u) << "each output carries one reference";
    }
  }
  return text;
}

}  // namespace

std::string StoreTest::AuthDb() {
  authlib::AuthObject* first = nullptr;
  authlib::AuthObject* second = nullptr;
  authlib::AuthObject* third = nullptr;
  halden::kel::Status status;
  Db()->GetAuthDB(&first, &second, &third, status);
  return WholeDb(first, second, third, status);
}

std::string StoreTest::AuthDb2() {
  authlib::AuthObject* first = nullptr;
  authlib::AuthObject* second = nullptr;
  authlib::AuthObject* third = nullptr;
  halden::kel::Status status;
  DbV2()->GetAuthDB2(&first, &second, &third, status);
  return WholeDb(first, second, third, status);
}

int32_t StoreTest::SetAuthDb(const std::string& permissions, const std::string& users,
                             const std::string& groups) {
  const authsvc::RefPtr<authlib::AuthPermissionList> p(
      Parser()->ParsePermissions(permissions.data(), permissions.data() + permissions.size()));
  const authsvc::RefPtr<authlib::AuthUserList> u(
      Parser()->ParseUsers(users.data(), users.data() + users.size()));
  const authsvc::RefPtr<authlib::AuthGroupList> g(
      Parser()->ParseGroups(groups.data(), groups.data() + groups.size()));
  EXPECT_FALSE(p.IsNull() || u.IsNull() || g.IsNull()) << "a list did not parse";
  halden::kel::Status status;
  Db()->SetAuthDB(p.Get(), u.Get(), g.Get(), status);
  return status.code;
}

int StoreTest::Verify(const std::string& user, const std::string& password) {
  HaldenAuthHostUser out;
  const int result = HostVerify()(user.c_str(), password.c_str(), &out);
  HaldenAuthHostUserRelease(&out);
  return result;
}

}  // namespace haldenauth_test
