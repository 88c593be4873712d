// Checks that the library wipes the secrets it handles before their memory
// goes back to the heap: the stored derived key, parsed at every login; the
// plaintext password of a parsed user record, also when its credential
// cannot be made; the credentials of parsed user lists; the generated
// password of "admin", also when the first start fails; the credentials of
// the store in every generation of the database, in the store file's text as
// it is read and written, in answers and while new ones are made. The test program
// replaces the global operator new and delete, which the library loaded into
// it uses too, and installs pugixml's memory functions (the library and the
// test share libpugixml.so), so every block either frees while a watch is
// armed passes a scan first.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <crypto++/base64.h>
#include <crypto++/filters.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tests/platform/haldenauth/AuthLibraryFixture.h"

namespace {

// The length of the generated password of "admin".
constexpr size_t kGeneratedLength = 20;

// Set up before a watch is armed, so the scan itself allocates nothing.
const std::vector<std::string>* g_markers = nullptr;
bool g_armed = false;
int g_freed = 0;
int g_pugiFreed = 0;
int g_exposed = 0;
int g_generatedExposed = 0;
int g_credentialExposed = 0;

// A block that starts as a string holding a password as "admin"'s is
// generated: kGeneratedLength letters and digits, then a NUL or line break.
bool LooksGenerated(const unsigned char* p, size_t n) {
  if (n <= kGeneratedLength) return false;
  for (size_t i = 0; i < kGeneratedLength; ++i) {
    if (!((p[i] >= 'a' && p[i] <= 'z') || (p[i] >= 'A' && p[i] <= 'Z') ||
          (p[i] >= '0' && p[i] <= '9'))) {
      return false;
    }
  }
  return p[kGeneratedLength] == '\0' || p[kGeneratedLength] == '\n';
}

bool IsBase64(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// A block that holds any credential text, or starts as a string holding the
// base64 text of a derived key alone: 43 characters, "=", then its NUL.
bool HoldsCredentialText(const unsigned char* p, size_t n) {
  static constexpr char kPrefix[] = "$pbkdf2-sha256$";
  if (memmem(p, n, kPrefix, sizeof kPrefix - 1) != nullptr) return true;
  constexpr size_t kKeyText = 44;
  if (n <= kKeyText) return false;
  for (size_t i = 0; i + 1 < kKeyText; ++i) {
    if (!IsBase64(p[i])) return false;
  }
  return p[kKeyText - 1] == '=' && p[kKeyText] == '\0';
}

// Scans a block freed while a watch is armed. One freed at any other time
// is wiped instead, so that a block handed out again under a watch holds no
// earlier text of the test's own (the library need not overwrite all of a
// block it gets: pugixml's pages, say).
void Scan(void* p) {
  if (p == nullptr) return;
  const size_t n = malloc_usable_size(p);
  if (!g_armed) {
    explicit_bzero(p, n);
    return;
  }
  ++g_freed;
  if (LooksGenerated(static_cast<const unsigned char*>(p), n)) ++g_generatedExposed;
  if (HoldsCredentialText(static_cast<const unsigned char*>(p), n)) ++g_credentialExposed;
  if (g_markers == nullptr) return;
  for (const std::string& marker : *g_markers) {
    if (memmem(p, n, marker.data(), marker.size()) != nullptr) ++g_exposed;
  }
}

void* PugiAllocate(size_t n) { return std::malloc(n); }
void PugiDeallocate(void* p) {
  if (g_armed && p != nullptr) ++g_pugiFreed;
  Scan(p);
  std::free(p);
}

}  // namespace

// Not inlined, neither this nor operator delete: GCC would see malloc's
// block reach operator delete or free and warn of a mismatch that is none.
__attribute__((noinline)) void* operator new(size_t n) {
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return ::operator new(n); }
__attribute__((noinline)) void operator delete(void* p) noexcept {
  Scan(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, size_t) noexcept { ::operator delete(p); }

namespace haldenauth_test {
namespace {

using authsvc::RefPtr;

class SecretWipe : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    pugi::set_memory_management_functions(PugiAllocate, PugiDeallocate);
  }
  void Arm(const std::vector<std::string>* markers) {
    g_freed = 0;
    g_pugiFreed = 0;
    g_exposed = 0;
    g_generatedExposed = 0;
    g_credentialExposed = 0;
    g_markers = markers;
    g_armed = true;
  }
  void Disarm() {
    g_armed = false;
    g_markers = nullptr;
  }
  // The stored credential of "admin": "$pbkdf2-sha256$<key>$<salt>$<iterations>",
  // the key from kKeyBegin on; "" when there is none.
  static constexpr size_t kKeyBegin = sizeof "$pbkdf2-sha256$" - 1;
  std::string AdminCredential() {
    halden::kel::Status status;
    const RefPtr<authlib::AuthUser> admin(Db()->GetUser("admin", status));
    return admin.IsNull() ? std::string() : std::string(admin->GetCredentialText()->CStr());
  }
  void TearDown() override {
    Disarm();
    StoreTest::TearDown();
    pugi::set_memory_management_functions(std::malloc, std::free);
  }
};

// While active, no descriptor can be opened in its scope, so the system's
// random source cannot be read.
class ScopedNoDescriptors {
 public:
  ScopedNoDescriptors(const ScopedNoDescriptors&) = delete;
  ScopedNoDescriptors& operator=(const ScopedNoDescriptors&) = delete;
  explicit ScopedNoDescriptors(bool active) : active_(active) {
    if (!active_) return;
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int next = ::dup(0);
    ::close(next);
    struct rlimit none = saved_;
    none.rlim_cur = static_cast<rlim_t>(next);
    ::setrlimit(RLIMIT_NOFILE, &none);
  }
  ~ScopedNoDescriptors() {
    if (active_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  const bool active_;
  struct rlimit saved_ {};
};

// While active, no file can grow beyond `limit` bytes: a longer write fails
// with EFBIG (the signal it raises is ignored meanwhile).
class ScopedFileSizeLimit {
 public:
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  explicit ScopedFileSizeLimit(rlim_t limit) : active_(limit != RLIM_INFINITY) {
    if (!active_) return;
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~ScopedFileSizeLimit() {
    if (!active_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, savedSignal_);
  }

 private:
  const bool active_;
  struct rlimit saved_ {};
  void (*savedSignal_)(int) = SIG_DFL;
};

TEST_F(SecretWipe, LoginWipesTheStoredKey) {
  const std::string text = AdminCredential();
  ASSERT_FALSE(text.empty());
  const std::string keyText = text.substr(kKeyBegin, text.find('$', kKeyBegin) - kKeyBegin);
  std::string key;
  CryptoPP::StringSource decode(keyText, true,
                                new CryptoPP::Base64Decoder(new CryptoPP::StringSink(key)));
  ASSERT_EQ(32u, key.size());
  const std::vector<std::string> markers{key.substr(0, 16), key.substr(16)};

  Arm(&markers);
  EXPECT_EQ(HALDENAUTH_HOST_OK, Verify("admin", kAdminPassword));
  EXPECT_EQ(HALDENAUTH_HOST_DENIED, Verify("admin", "not the password"));
  Disarm();
  EXPECT_GE(g_freed, 2);
  EXPECT_EQ(0, g_exposed);
}

TEST_F(SecretWipe, ParsedPasswordIsWipedAlsoWhenNoCredentialCanBeMade) {
  std::string password;
  while (password.size() < 100) password += "PaSsWoRd";
  const std::string xml = "<User name=\"carol\" password=\"" + password + "\"/>";
  const std::vector<std::string> markers{password.substr(0, 24)};
  authlib::AuthXmlParser* parser = Parser();
  for (const bool randomFails : {false, true}) {
    SCOPED_TRACE(randomFails ? "no random source" : "credential made");
    authlib::AuthUser* user = nullptr;
    Arm(&markers);
    {
      const ScopedNoDescriptors none(randomFails);
      user = parser->ParseUser(xml.data(), xml.data() + xml.size());
    }
    Disarm();
    const RefPtr<authlib::AuthUser> held(user);  // released at the end of the step
    EXPECT_EQ(randomFails, held.IsNull());
    EXPECT_GE(g_freed, 1);
    EXPECT_EQ(0, g_exposed);
  }
}

// The credentials of a user list, as SetAuthDB and SetAuthDB2 bodies carry
// them, in either generation's form.
TEST_F(SecretWipe, ParsedCredentialsAreWiped) {
  const std::string credential = AdminCredential();
  ASSERT_FALSE(credential.empty());
  const std::vector<std::string> markers{credential.substr(kKeyBegin, 24)};
  std::string first = "<Users>";
  std::string second = "<UserList2>";
  for (int i = 0; i < 20; ++i) {
    const std::string name = "user" + std::to_string(i);
    first += "<User name=\"" + name + "\" credential=\"" + credential + "\"/>";
    second += "<User><Name>" + name + "</Name><Credential>" + credential + "</Credential></User>";
  }
  first += "</Users>";
  second += "</UserList2>";
  authlib::AuthXmlParser* parser = Parser();
  authlib::AuthXmlParserV2* parserV2 = ParserV2();
  for (const bool v2 : {false, true}) {
    SCOPED_TRACE(v2 ? "second generation" : "first generation");
    authlib::AuthObject* users = nullptr;
    Arm(&markers);
    if (v2) {
      users = parserV2->ParseUsers(second.data(), second.data() + second.size());
    } else {
      users = parser->ParseUsers(first.data(), first.data() + first.size());
    }
    Disarm();
    const RefPtr<authlib::AuthObject> held(users);  // released at the end of the step
    EXPECT_FALSE(held.IsNull());
    EXPECT_GE(g_pugiFreed, 1) << "the library's parser does not use the test's pugixml";
    EXPECT_EQ(0, g_exposed);
  }
}

// A first start without a password setting, where everything is written,
// where the store cannot be written after the password file, and where the
// password file cannot be written.
TEST_F(SecretWipe, GeneratedAdminPasswordIsWipedAlsoWhenTheFirstStartFails) {
  unsetenv("HALDENAUTH_ADMIN_PASSWORD");
  const struct {
    const char* name;
    rlim_t fileSizeLimit;
    bool created;
    bool passwordWritten;
  } kCases[] = {
      {"written", RLIM_INFINITY, true, true},
      {"store not written", 64, false, true},
      {"password file not written", 8, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + std::to_string(&c - kCases) + ".xml";
    setenv("HALDENAUTH_STORE", path.c_str(), 1);
    authlib::AuthService* service = nullptr;
    Arm(nullptr);
    {
      const ScopedFileSizeLimit limit(c.fileSizeLimit);
      service = static_cast<authlib::AuthService*>(Entry()(authlib::kAuthServiceVersion));
    }
    Disarm();
    const RefPtr<authlib::AuthService> held(service);  // released at the end of the step
    EXPECT_EQ(c.created, !held.IsNull());
    const std::string written = ReadFile(path + ".admin-password");
    if (c.passwordWritten) {
      ASSERT_EQ(kGeneratedLength + 1, written.size());
      EXPECT_TRUE(
          LooksGenerated(reinterpret_cast<const unsigned char*>(written.data()), written.size()))
          << "the check would not see the password";
    } else {
      EXPECT_EQ("<missing>", written);
    }
    EXPECT_GE(g_freed, 1);
    EXPECT_EQ(0, g_generatedExposed);
  }
}

// The lists of a database of "admin", without a credential so that it keeps
// its own, and `count` users with `credential`.
const char kPermissionsXml[] =
    "<Permissions><Permission name=\"getdb\" description=\"\"/>"
    "<Permission name=\"setdb\" description=\"\"/></Permissions>";
const char kGroupsXml[] =
    "<Groups><Group name=\"admin\"><Member name=\"admin\"/><Permission name=\"getdb\"/>"
    "<Permission name=\"setdb\"/></Group><Group name=\"everyone\"/></Groups>";

std::string UsersXml(const std::string& credential, int count) {
  std::string users = "<Users><User name=\"admin\"/>";
  for (int i = 0; i < count; ++i) {
    users += "<User name=\"user" + std::to_string(i) + "\" credential=\"" + credential + "\"/>";
  }
  return users + "</Users>";
}

// SetAuthDB applied twice: users with credentials come in and the first
// start's generation goes, then they are replaced and theirs goes; between
// the two, the answers of GetAuthDB and GetAuthDB2 are written into a region
// of the test and given back.
TEST_F(SecretWipe, AppliedDatabaseChangesLeaveNoCredentialInFreedBlocks) {
  const std::string credential = AdminCredential();
  ASSERT_FALSE(credential.empty());
  const std::vector<std::string> markers{credential.substr(kKeyBegin, 24)};
  const std::string permissions = kPermissionsXml;
  const std::string groups = kGroupsXml;
  const std::string users = UsersXml(credential, 50);
  const std::string adminAlone = UsersXml(credential, 0);
  static char answers[1 << 20];
  char* cursor = answers;
  Arm(&markers);
  EXPECT_EQ(0, SetAuthDb(permissions, users, groups));
  for (const bool v2 : {false, true}) {
    authlib::AuthObject* parts[3] = {nullptr, nullptr, nullptr};
    halden::kel::Status status;
    if (v2) {
      DbV2()->GetAuthDB2(&parts[0], &parts[1], &parts[2], status);
    } else {
      Db()->GetAuthDB(&parts[0], &parts[1], &parts[2], status);
    }
    for (authlib::AuthObject* part : parts) {
      ASSERT_NE(nullptr, part);
      part->Serialize(&cursor, answers + sizeof answers);
      EXPECT_EQ(0u, part->Release()) << "each output carries one reference";
    }
  }
  EXPECT_EQ(0, SetAuthDb(permissions, adminAlone, groups));
  Disarm();
  EXPECT_GE(g_freed, 1);
  EXPECT_EQ(0, g_exposed);
  EXPECT_EQ(0, g_credentialExposed);
  EXPECT_NE(nullptr, memmem(answers, static_cast<size_t>(cursor - answers), credential.data(),
                            credential.size()))
      << "the answers carried no credential";
}

// A store file of several reads' size loaded at the start, saved with the new
// password of an account, a user answered with its credential, and the store
// closing with its last root.
TEST_F(SecretWipe, StoreLoadAndSaveLeaveNoCredentialInFreedBlocks) {
  const std::string credential = AdminCredential();
  ASSERT_FALSE(credential.empty());
  const std::vector<std::string> markers{credential.substr(kKeyBegin, 24)};
  ASSERT_EQ(0, SetAuthDb(kPermissionsXml, UsersXml(credential, 300), kGroupsXml));
  CloseAll();
  ASSERT_GT(ReadFile(storePath_).size(), 2u * 16384u);
  Arm(&markers);
  {
    halden::kel::Status found;
    const RefPtr<authlib::AuthUser> user(Db()->GetUser("user1", found));
    EXPECT_FALSE(user.IsNull());
    const RefPtr<authlib::AccountUser> account(Accounts()->FindUser("user2", found));
    ASSERT_FALSE(account.IsNull());
    halden::kel::Status saved;
    account->GetCredential()->SetPassword("a new password", saved);
    Accounts()->SaveUser(account.Get(), saved);
    EXPECT_TRUE(saved.Succeeded());
  }
  CloseAll();
  Disarm();
  EXPECT_GE(g_freed, 1);
  EXPECT_EQ(0, g_exposed);
  EXPECT_EQ(0, g_credentialExposed);
  EXPECT_EQ(HALDENAUTH_HOST_OK, Verify("user2", "a new password"));
}

}  // namespace
}  // namespace haldenauth_test
