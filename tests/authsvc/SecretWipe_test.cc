// Checks that key material and plaintext copies are wiped before they go back
// to the heap. The test program is linked with --wrap=free, so every free() of
// our own code passes through a scan for marker bytes first.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "authsvc/SessionCredentials.h"
#include "authsvc/XmlResponse.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/authsvc/AuthLibFakes.h"

extern "C" void __real_free(void* p);

namespace {

// Set up before a watch is armed, so the scan itself allocates nothing.
std::vector<std::string>* g_markers = nullptr;
int g_freed = 0;
int g_exposed = 0;

}  // namespace

extern "C" void __wrap_free(void* p) {
  if (g_markers != nullptr && p != nullptr) {
    ++g_freed;
    const size_t n = malloc_usable_size(p);
    for (const std::string& marker : *g_markers) {
      if (memmem(p, n, marker.data(), marker.size()) != nullptr) ++g_exposed;
    }
  }
  __real_free(p);
}

namespace authsvc {
namespace {

using testing::FakeAuthService;
using testing::g_BoundService;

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

class SecretWipe : public ::testing::Test {
 protected:
  SecretWipe()
      : markers_{kSecret.substr(0, 24), kCredential.substr(0, 24), kPlain.substr(0, 24),
                 Base64Encode(kSecret.data(), kSecret.size(), false).substr(0, 24)} {}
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

class SecretWipeRequest : public SecretWipe {
 protected:
  SecretWipeRequest()
      : credentialText_("$pbkdf2-sha256$" +
                        Base64Encode(kCredential.data(), kCredential.size(), false) + "$") {
    g_BoundService = &service_;
    service_.database.AddUser("alice", credentialText_.c_str());
    request_.SetUser("alice");
    request_.SetSecret(kSecret);
  }
  ~SecretWipeRequest() override { g_BoundService = nullptr; }

  std::string credentialText_;
  FakeAuthService service_;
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
  halden::kel::Status status;
  void* cipher = nullptr;
  size_t cipherLength = 0;
  void* n = const_cast<char*>(nonce.data());
  size_t nonceLength = 16;
  EncryptPayload(kSecret.data(), static_cast<int>(kSecret.size()), kCredential.data(),
                 static_cast<int>(kCredential.size()), kPlain.data(), kPlain.size(), &cipher,
                 &cipherLength, &n, &nonceLength, status);
  ASSERT_FALSE(status.Failed());
  halden::kel::LocaleString field(
      Base64Encode(static_cast<const char*>(cipher), cipherLength, true).c_str());
  halden::kel::Free(cipher);
  request_.SetFormField("x", Base64Encode(nonce.data(), nonce.size(), true));

  Arm();
  EXPECT_EQ(DecryptFormField(request_.Handle(), field), 0);
  Disarm();
  EXPECT_EQ(std::string(field.CStr(), field.Length()), kPlain);
  EXPECT_GE(g_freed, 3);  // secret, credential bytes, plaintext block
  EXPECT_EQ(g_exposed, 0);
}

}  // namespace
}  // namespace authsvc
