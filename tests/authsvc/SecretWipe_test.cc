// Checks that key material, the stored credential's text and plaintext copies
// are wiped before they go back to the heap. The test program is linked with
// --wrap=free and --wrap=realloc, so every block that our own code frees, or
// that a realloc of it moves, passes through a scan for marker bytes first.
// It holds the method handlers and the service's interface holders, which the
// tests fill with fakes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "authsvc/Base64.h"
#include "authsvc/Handlers.h"
#include "authsvc/PayloadCipher.h"
#include "authsvc/ServiceState.h"
#include "authsvc/SessionCredentials.h"
#include "authsvc/XmlResponse.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/authsvc/AuthLibFakes.h"

extern "C" void __real_free(void* p);
extern "C" void* __real_realloc(void* p, size_t n);

namespace {

// Set up before a watch is armed, so the scan itself allocates nothing.
std::vector<std::string>* g_markers = nullptr;
int g_freed = 0;
int g_exposed = 0;

// The number of markers that the block at p holds.
int CountMarkers(void* p) {
  const size_t n = malloc_usable_size(p);
  int found = 0;
  for (const std::string& marker : *g_markers) {
    if (memmem(p, n, marker.data(), marker.size()) != nullptr) ++found;
  }
  return found;
}

}  // namespace

extern "C" void __wrap_free(void* p) {
  if (g_markers != nullptr && p != nullptr) {
    ++g_freed;
    g_exposed += CountMarkers(p);
  }
  __real_free(p);
}

// A block that realloc moves is freed with what it held.
extern "C" void* __wrap_realloc(void* p, size_t n) {
  const int found = g_markers != nullptr && p != nullptr ? CountMarkers(p) : 0;
  void* moved = __real_realloc(p, n);
  if (moved != nullptr && moved != p && p != nullptr && g_markers != nullptr) {
    ++g_freed;
    g_exposed += found;
  }
  return moved;
}

namespace authsvc {
namespace {

using testing::FakeAuthService;
using testing::FakeUser;
using testing::FakeXmlObject;

std::string Pattern(const char* unit, size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

// Long enough that the password and the salt do not fit inline scratch space.
const std::string kSecret = Pattern("SeCrEtKeY", 200);
const std::string kCredential = Pattern("CrEdEnTiAl", 200);
const std::string kPlain = Pattern("<PlainXml/>", 100);
const std::string kPassword = Pattern("PaSsWoRd", 100);
// The credential as the stored text holds it.
const std::string kCredentialBase64 = Base64Encode(kCredential.data(), kCredential.size(), false);

class SecretWipe : public ::testing::Test {
 protected:
  SecretWipe()
      : markers_{kSecret.substr(0, 24),
                 kCredential.substr(0, 24),
                 kPlain.substr(0, 24),
                 Base64Encode(kSecret.data(), kSecret.size(), false).substr(0, 24),
                 kCredentialBase64.substr(0, 24),
                 kPassword.substr(0, 24)} {}
  ~SecretWipe() override { g_markers = nullptr; }

  void Arm() {
    g_freed = 0;
    g_exposed = 0;
    g_markers = &markers_;
  }
  void Disarm() { g_markers = nullptr; }

  std::vector<std::string> markers_;
};

TEST_F(SecretWipe, ScanSeesAnUnwipedBlock) {
  void* block = halden::kel::Malloc(kSecret.size());
  std::memcpy(block, kSecret.data(), kSecret.size());
  Arm();
  halden::kel::Free(block);
  Disarm();
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(g_exposed, 1);
}

TEST_F(SecretWipe, PayloadOperationsWipeTheirCopies) {
  halden::kel::Status status;
  void* cipher = nullptr;
  size_t cipherLength = 0;
  void* nonce = nullptr;
  size_t nonceLength = 0;
  void* plain = nullptr;
  size_t plainLength = 0;
  Arm();
  EncryptPayload(kSecret.data(), static_cast<int>(kSecret.size()), kCredential.data(),
                 static_cast<int>(kCredential.size()), kPlain.data(), kPlain.size(), &cipher,
                 &cipherLength, &nonce, &nonceLength, status);
  DecryptPayload(kSecret.data(), static_cast<int>(kSecret.size()), kCredential.data(),
                 static_cast<int>(kCredential.size()), nonce, nonceLength, cipher, cipherLength,
                 &plain, &plainLength, status);
  Disarm();
  ASSERT_FALSE(status.Failed());
  EXPECT_EQ(std::string(static_cast<const char*>(plain), plainLength), kPlain);
  EXPECT_GE(g_freed, 4);  // password and salt, twice
  EXPECT_EQ(g_exposed, 0);
  halden::kel::Free(plain);
  halden::kel::Free(cipher);
  halden::kel::Free(nonce);
}

// Parses every user record as the user "alice".
class FakeXmlParser final : public authlib::AuthXmlParser {
 public:
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  uint32_t Serialize(char**, char*) override { return 0; }
  void Reserved3() override { testing::Unexpected(); }
  authlib::AuthUser* ParseUser(const char* begin, const char* end) override {
    parsedLength = static_cast<size_t>(end - begin);
    return &user;
  }
  void Reserved5() override { testing::Unexpected(); }
  void Reserved6() override { testing::Unexpected(); }
  authlib::AuthUserList* ParseUsers(const char*, const char*) override { testing::Unexpected(); }
  authlib::AuthGroupList* ParseGroups(const char*, const char*) override { testing::Unexpected(); }
  authlib::AuthPermissionList* ParsePermissions(const char*, const char*) override {
    testing::Unexpected();
  }

  uint32_t refs = 0;
  size_t parsedLength = 0;
  FakeUser user{"alice", ""};
};

// A request of the user "alice", whose stored credential holds kCredential,
// in a session with kSecret; the service's holders answer the fakes.
class SecretWipeRequest : public SecretWipe {
 protected:
  SecretWipeRequest() : credentialText_("$pbkdf2-sha256$" + kCredentialBase64 + "$") {
    g_AuthService.pointer = &service_;
    g_XmlParser.pointer = &parser_;
    service_.database.AddUser("alice", credentialText_.c_str());
    request_.SetUser("alice");
    request_.SetSecret(kSecret);
  }
  ~SecretWipeRequest() override {
    g_XmlParser.pointer = static_cast<authlib::AuthXmlParser*>(nullptr);
    g_AuthService.pointer = static_cast<authlib::AuthService*>(nullptr);
  }

  // `plain` encrypted with the session's key material and `nonce`, as a
  // client sends a field (URL-safe base64).
  static std::string SealField(const std::string& plain, const std::string& nonce) {
    halden::kel::Status status;
    void* cipher = nullptr;
    size_t cipherLength = 0;
    void* n = const_cast<char*>(nonce.data());
    size_t nonceLength = nonce.size();
    EncryptPayload(kSecret.data(), static_cast<int>(kSecret.size()), kCredential.data(),
                   static_cast<int>(kCredential.size()), plain.data(), plain.size(), &cipher,
                   &cipherLength, &n, &nonceLength, status);
    EXPECT_FALSE(status.Failed());
    const std::string field = Base64Encode(static_cast<const char*>(cipher), cipherLength, true);
    halden::kel::Free(cipher);
    return field;
  }

  std::string credentialText_;
  FakeAuthService service_;
  FakeXmlParser parser_;
  quillon::ScriptedRequest request_;
};

TEST_F(SecretWipeRequest, SendResponseWipesTheSessionKeyMaterial) {
  const halden::kel::LocaleString body(kPlain.c_str());
  Arm();
  EXPECT_EQ(SendResponse(request_.Handle(), body, true), 0);
  Disarm();
  EXPECT_EQ(request_.Count(quillon::ScriptedRequest::CallKind::kSetHeader), 1u);
  EXPECT_GE(g_freed, 2);  // at least the secret and the credential bytes
  EXPECT_EQ(g_exposed, 0);
}

TEST_F(SecretWipeRequest, DecryptFormFieldWipesTheDecryptedBlock) {
  const std::string nonce(16, '\x5a');
  halden::kel::LocaleString field(SealField(kPlain, nonce).c_str());
  request_.SetFormField("x", Base64Encode(nonce.data(), nonce.size(), true));

  Arm();
  EXPECT_EQ(DecryptFormField(request_.Handle(), field), 0);
  Disarm();
  EXPECT_EQ(std::string(field.CStr(), field.Length()), kPlain);
  EXPECT_GE(g_freed, 3);  // secret, credential bytes, plaintext block
  EXPECT_EQ(g_exposed, 0);
}

// A user record may carry a password: the field's text is wiped whether it
// came in the clear over HTTPS or was decrypted.
TEST_F(SecretWipeRequest, SetUserWipesTheRecordsText) {
  const std::string record =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><User name=\"alice\" password=\"" + kPassword +
      "\"/>";
  const std::string nonce(16, '\x3c');
  const struct {
    const char* name;
    bool https;
    std::string field;
  } cases[] = {
      {"over HTTPS in the clear", true, record},
      {"encrypted over plain HTTP", false, SealField(record, nonce)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillon::ScriptedRequest request;
    request.SetUser("alice");
    request.SetSecret(kSecret);
    if (c.https) request.SetRequestVariable("REQUEST_TRANSPORT", "https");
    request.SetFormField("user", c.field);
    request.SetFormField("x", Base64Encode(nonce.data(), nonce.size(), true));
    service_.database.stored = nullptr;
    halden::kel::Status status;
    Arm();
    EXPECT_EQ(HandleSetUser(request.Handle(), status), 200);
    Disarm();
    EXPECT_EQ(parser_.parsedLength, record.size() - 38);
    EXPECT_EQ(service_.database.stored, &parser_.user);
    EXPECT_GE(g_freed, 1);
    EXPECT_EQ(g_exposed, 0);
  }
}

// The whole database carries every user's stored credential text: its body
// is wiped, in the clear over HTTPS as before encryption.
TEST_F(SecretWipeRequest, GetAuthDBWipesTheBody) {
  FakeXmlObject permissions("<Permissions/>");
  FakeXmlObject users("<Users><User name=\"alice\" credential=\"" + credentialText_ +
                      "\"/></Users>");
  FakeXmlObject groups("<Groups/>");
  service_.database.parts[0] = &permissions;
  service_.database.parts[1] = &users;
  service_.database.parts[2] = &groups;
  for (const bool https : {true, false}) {
    SCOPED_TRACE(https ? "over HTTPS" : "encrypted over plain HTTP");
    quillon::ScriptedRequest request;
    request.SetUser("alice");
    request.SetPermissions({"getdb"});
    request.SetSecret(kSecret);
    if (https) request.SetRequestVariable("REQUEST_TRANSPORT", "https");
    Arm();
    EXPECT_EQ(HandleGetAuthDB(request.Handle()), 200);
    Disarm();
    EXPECT_EQ(request.Count(quillon::ScriptedRequest::CallKind::kSetHeader), https ? 0u : 1u);
    EXPECT_EQ(request.Count(quillon::ScriptedRequest::CallKind::kWriteOutput), 1u);
    EXPECT_GE(g_freed, 1);
    EXPECT_EQ(g_exposed, 0);
  }
  EXPECT_EQ(users.refs, 0u);
}

}  // namespace
}  // namespace authsvc
