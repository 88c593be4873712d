// Checks that the library wipes the secrets it handles before their memory
// goes back to the heap: the stored derived key, parsed at every login, and
// the plaintext password of a parsed user record, also when its credential
// cannot be made. The test program replaces the global operator new and
// delete, which the library loaded into it uses too, so every C++ block freed
// while a watch is armed passes a scan for marker bytes first.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <crypto++/base64.h>
#include <crypto++/filters.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tests/platform/haldenauth/AuthLibraryFixture.h"

namespace {

// Set up before a watch is armed, so the scan itself allocates nothing.
const std::vector<std::string>* g_markers = nullptr;
int g_freed = 0;
int g_exposed = 0;

void Scan(void* p) {
  if (g_markers == nullptr || p == nullptr) return;
  ++g_freed;
  const size_t n = malloc_usable_size(p);
  for (const std::string& marker : *g_markers) {
    if (memmem(p, n, marker.data(), marker.size()) != nullptr) ++g_exposed;
  }
}

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept {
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
  void Arm(const std::vector<std::string>* markers) {
    g_freed = 0;
    g_exposed = 0;
    g_markers = markers;
  }
  void Disarm() { g_markers = nullptr; }
  void TearDown() override {
    Disarm();
    StoreTest::TearDown();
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

TEST_F(SecretWipe, LoginWipesTheStoredKey) {
  halden::kel::Status status;
  const RefPtr<authlib::AuthUser> admin(Db()->GetUser("admin", status));
  ASSERT_FALSE(admin.IsNull());
  // "$pbkdf2-sha256$<key>$<salt>$<iterations>"
  const std::string text = admin->GetCredentialText()->CStr();
  const size_t keyBegin = std::strlen("$pbkdf2-sha256$");
  const std::string keyText = text.substr(keyBegin, text.find('$', keyBegin) - keyBegin);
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

}  // namespace
}  // namespace haldenauth_test
