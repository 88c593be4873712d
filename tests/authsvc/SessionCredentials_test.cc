/*
 * Tests how a session's key material is fetched from a scripted host request and a fake credential
 * database, and how form fields are decrypted with it. The base fixture binds the fake service to
 * the global g_BoundService for the length of one test, which is where the lookups find their
 * database. The decryption fixture builds on it: it encrypts with the same secret and credential
 * that the request and the database hold, puts the nonce in the field "x" and expects the plain
 * text back. The last tests pass in a counting derivation to show that FieldDecryption derives
 * once per request, while DecryptFormField reads everything again for each field.
 */
#include "authsvc/SessionCredentials.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/authsvc/AuthLibFakes.h"

namespace authsvc {
namespace {

using testing::FakeAuthService;
using testing::g_BoundService;

// 32 bytes of secret; the credential "credential-bytes" (16 bytes) is stored
// as the second "$" token of the user's credential text.
const std::string kSecret = "0123456789abcdefghijklmnopqrstuv";
const std::string kCredential = "credential-bytes";
const std::string kCredentialText = "$pbkdf2-sha256$Y3JlZGVudGlhbC1ieXRlcw==$c2FsdA==$1000";

// Outputs are preset to this made-up address so that a test can tell "not written" from "written
// as null". It points to no real object, so it must never be dereferenced or freed.
void* const kSentinel = reinterpret_cast<void*>(uintptr_t{0x5150});
constexpr int kLengthSentinel = 4242;

class SessionCredentialsTest : public ::testing::Test {
 protected:
  // The members are already constructed when this body runs, so the address bound here is valid.
  // Without the binding a lookup finds no database and gives no credential.
  SessionCredentialsTest() {
    g_BoundService = &service_;
    request_.SetUser("alice");
    request_.SetSecret(kSecret);
    service_.database.AddUser("alice", kCredentialText.c_str());
  }
  // Unbound before service_ is destroyed, so the global never points to a dead fake between two
  // tests.
  ~SessionCredentialsTest() override { g_BoundService = nullptr; }

  // The credential bytes produced for the text, or "<none>".
  std::string CredentialFor(const char* text) {
    // The text is stored for "alice" whatever user the request names; the test of the unknown user
    // relies on that. It goes to service_ directly, so this step also works while the global is
    // null.
    service_.database.AddUser("alice", text);
    SessionKeys keys;
    keys.credential = kSentinel;
    keys.credentialLength = kLengthSentinel;
    GetSessionCredentials(request_.Handle(), nullptr, &keys.secret, &keys.secretLength,
                          &keys.credential, &keys.credentialLength);
    // An untouched pointer must come with an untouched length: the two outputs are written
    // together or not at all. The sentinel is then taken out of keys, which must not leave the
    // scope holding an address that was never allocated.
    if (keys.credential == kSentinel) {
      EXPECT_EQ(keys.credentialLength, kLengthSentinel);
      keys.credential = nullptr;
      return "<none>";
    }
    return std::string(static_cast<const char*>(keys.credential),
                       static_cast<size_t>(keys.credentialLength));
  }

  quillon::ScriptedRequest request_;
  FakeAuthService service_;
};

TEST_F(SessionCredentialsTest, CredentialIsTheSecondDollarToken) {
  // Runs of "$" count as one separator, so leading or doubled signs do not shift the tokens:
  // "$$pbkdf2-sha256$$$Y3Jl..." still has the base64 text second. In "QQ==QUJD" the first group
  // gives "A" and the second "ABC", together "AABC". A missing second token and one that does not
  // decode both leave the outputs alone.
  struct Row {
    const char* text;
    const char* credential;
  } rows[] = {
      {"$pbkdf2-sha256$Y3JlZGVudGlhbC1ieXRlcw==$c2FsdA==$1000", "credential-bytes"},
      {"pbkdf2-sha256$Y3JlZGVudGlhbC1ieXRlcw==", "credential-bytes"},
      {"$$pbkdf2-sha256$$$Y3JlZGVudGlhbC1ieXRlcw==$$", "credential-bytes"},
      {"$a$QQ==QUJD$", "AABC"},  // a padded group inside the token decodes on
      {"$pbkdf2-sha256$", "<none>"},
      {"pbkdf2-sha256", "<none>"},
      {"$$$", "<none>"},
      {"", "<none>"},
      {"$a$Y3Jl-ZW50", "<none>"},  // URL-safe characters are not the stored form
      {"$a$Y3J", "<none>"},        // an incomplete group
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(CredentialFor(row.text), row.credential);
  }
}

TEST_F(SessionCredentialsTest, GivesSecretAndCredential) {
  SessionKeys keys;
  // Fetch fills secret and credential in one call, and Usable has to hold before either pointer is
  // read. Both values are compared by their lengths, since the credential is raw bytes.
  keys.Fetch(request_.Handle());
  ASSERT_TRUE(keys.Usable());
  EXPECT_EQ(std::string(keys.secret, static_cast<size_t>(keys.secretLength)), kSecret);
  EXPECT_EQ(std::string(static_cast<const char*>(keys.credential),
                        static_cast<size_t>(keys.credentialLength)),
            kCredential);
}

TEST_F(SessionCredentialsTest, WithoutSecretNothingElseIsProduced) {
  request_.ClearSecret();
  char* user = static_cast<char*>(kSentinel);
  SessionKeys keys;
  keys.credential = kSentinel;
  // The secret is settled first. Without one the call ends before it writes the user name or the
  // credential and before it asks the database, so the presets survive.
  GetSessionCredentials(request_.Handle(), &user, &keys.secret, &keys.secretLength,
                        &keys.credential, &keys.credentialLength);
  EXPECT_EQ(keys.secret, nullptr);
  EXPECT_EQ(user, kSentinel);
  EXPECT_EQ(keys.credential, kSentinel);
  EXPECT_EQ(service_.database.lookups, 0);
  keys.credential = nullptr;
}

TEST_F(SessionCredentialsTest, WithoutUserTheNameIsNotTouched) {
  request_.ClearUser();
  char* user = static_cast<char*>(kSentinel);
  SessionKeys keys;
  // A missing user does not hold back the secret. It does rule out the credential, which is looked
  // up by user name, so the database is not asked.
  GetSessionCredentials(request_.Handle(), &user, &keys.secret, &keys.secretLength,
                        &keys.credential, &keys.credentialLength);
  EXPECT_EQ(user, kSentinel);
  EXPECT_NE(keys.secret, nullptr);
  EXPECT_EQ(keys.credential, nullptr);
  EXPECT_EQ(service_.database.lookups, 0);
}

TEST_F(SessionCredentialsTest, UserNameAlone) {
  char* user = nullptr;
  // Each output may be null when the caller has no use for it. With the name alone requested no
  // lookup is made, and the caller owns the returned name and releases it with Free.
  GetSessionCredentials(request_.Handle(), &user, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(user, nullptr);
  EXPECT_STREQ(user, "alice");
  EXPECT_EQ(service_.database.lookups, 0);
  halden::kel::Free(user);
}

TEST_F(SessionCredentialsTest, UnknownUserOrUnboundServiceGivesNoCredential) {
  request_.SetUser("bob");
  EXPECT_EQ(CredentialFor(kCredentialText.c_str()), "<none>");
  request_.SetUser("alice");
  g_BoundService = nullptr;
  EXPECT_EQ(CredentialFor(kCredentialText.c_str()), "<none>");
}

// --- DecryptFormField ---

class DecryptFormFieldTest : public SessionCredentialsTest {
 protected:
  // URL-safe base64 of the ciphertext of `plain` under the session's key
  // material and `nonce`.
  std::string EncryptedField(const std::string& plain, const std::string& nonce) {
    halden::kel::Status status;
    void* cipher = nullptr;
    size_t cipherLength = 0;
    // The nonce is passed by address, as a pointer and length that the callee could change, hence
    // the const_cast. It points into the caller's string, so unlike the ciphertext it is not freed
    // here.
    void* n = const_cast<char*>(nonce.data());
    size_t nonceLength = nonce.size();
    EncryptPayload(kSecret.data(), static_cast<int>(kSecret.size()), kCredential.data(),
                   static_cast<int>(kCredential.size()), plain.data(), plain.size(), &cipher,
                   &cipherLength, &n, &nonceLength, status);
    EXPECT_FALSE(status.Failed());
    std::string text = Base64Encode(static_cast<const char*>(cipher), cipherLength, true);
    halden::kel::Free(cipher);
    return text;
  }

  // The first bytes are picked for their encoding: fb ff 01 becomes "-_8B" in the URL-safe
  // alphabet and "+/8B" in the standard one, so a mix-up of the alphabets shows.
  const std::string nonce_ =
      std::string("\xfb\xff\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\xfe", 16);
  const std::string plain_ = "<User name=\"alice\"><Permission>getdb</Permission></User>";
};

TEST_F(DecryptFormFieldTest, DecryptsWithTheNonceOfX) {
  request_.SetFormField("x", Base64Encode(nonce_.data(), nonce_.size(), true));
  const std::string text = EncryptedField(plain_, nonce_);
  halden::kel::LocaleString field(text.c_str());
  // The field is decrypted in place: after a return of 0 the same object holds the plain text.
  EXPECT_EQ(DecryptFormField(request_.Handle(), field), 0);
  EXPECT_EQ(std::string(field.CStr(), field.Length()), plain_);
}

TEST_F(DecryptFormFieldTest, FieldIsUsedAsItCameWithoutKeyMaterialOrX) {
  const std::string text = EncryptedField(plain_, nonce_);
  const std::string x = Base64Encode(nonce_.data(), nonce_.size(), true);
  // A return of 0 does not mean that anything was decrypted. In these rows the field has to come
  // out exactly as it went in. The "x" made of "+/" would decode to 16 bytes in the standard
  // alphabet, so its alphabet alone makes it count as absent.
  struct Row {
    const char* what;
    bool secret, user, knownUser;
    const char* x;  // null: no field "x"
  } rows[] = {
      {"no secret", false, true, true, x.c_str()},
      {"no user", true, false, true, x.c_str()},
      {"no stored credential", true, true, false, x.c_str()},
      {"no x", true, true, true, nullptr},
      {"empty x", true, true, true, ""},
      {"x not URL-safe base64", true, true, true, "+/+/+/+/+/+/+/+/+/+/+w=="},
      {"x not base64", true, true, true, "not base64!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A request of its own for each row, because the fixture's request already carries a secret
    // and a user.
    quillon::ScriptedRequest request;
    if (row.secret) request.SetSecret(kSecret);
    if (row.user) request.SetUser(row.knownUser ? "alice" : "nobody");
    if (row.x != nullptr) request.SetFormField("x", row.x);
    halden::kel::LocaleString field(text.c_str());
    EXPECT_EQ(DecryptFormField(request.Handle(), field), 0);
    EXPECT_EQ(std::string(field.CStr(), field.Length()), text);
  }
}

TEST_F(DecryptFormFieldTest, RefusesAFieldThatDoesNotDecrypt) {
  const std::string x = Base64Encode(nonce_.data(), nonce_.size(), true);
  const std::string good = EncryptedField(plain_, nonce_);
  const std::string cipher = Base64Decode(good, true);
  // The same ciphertext bytes in the other alphabet. The check further down that both texts differ
  // keeps the last case from passing the accepted form by accident.
  const std::string standard = Base64Encode(cipher.data(), cipher.size(), false);
  // Here key material and a decodable "x" are present, so failure is an error: -1, with the field
  // left as it was. An empty field is refused, whereas an empty "x" merely switches decryption
  // off. The 20 bytes are not whole blocks, and a nonce must have 16 bytes exactly.
  struct Row {
    const char* what;
    std::string field;
    std::string x;
  } rows[] = {
      {"field not base64", "<User/>", x},
      {"empty field", "", x},
      {"ciphertext of 20 bytes", Base64Encode("0123456789abcdefghij", 20, true), x},
      {"nonce of 15 bytes", good, Base64Encode(nonce_.data(), 15, true)},
      {"nonce of 17 bytes", good, Base64Encode((nonce_ + "!").data(), 17, true)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    request_.SetFormField("x", row.x);
    halden::kel::LocaleString field(row.field.c_str());
    EXPECT_EQ(DecryptFormField(request_.Handle(), field), -1);
    EXPECT_EQ(std::string(field.CStr(), field.Length()), row.field);
  }
  // The fields travel in the URL-safe alphabet only: the same ciphertext in
  // the standard alphabet (this one shows "+" or "/") is refused.
  ASSERT_NE(standard, good);
  request_.SetFormField("x", x);
  halden::kel::LocaleString field(standard.c_str());
  EXPECT_EQ(DecryptFormField(request_.Handle(), field), -1);
}

// --- FieldDecryption ---

int g_Derivations = 0;

// Has the signature that FieldDecryption takes as a plain function pointer, which is why the
// counter is a global. It counts before it delegates, so a derivation that fails is counted as
// well.
void* CountedDerivation(const char* secret, int secretLength, const void* credential,
                        int credentialLength, unsigned char* key, unsigned char* iv, void* nonce) {
  ++g_Derivations;
  return DeriveKeyAndIv(secret, secretLength, credential, credentialLength, key, iv, nonce);
}

// One read of a field can take several lookups, so the tests compare multiples of a measured read
// instead of a fixed number.
size_t Lookups(const quillon::ScriptedRequest& request, const std::string& field) {
  size_t count = 0;
  for (const auto& call : request.Calls()) {
    if (call.kind == quillon::ScriptedRequest::CallKind::kFindFormField && call.name == field) {
      ++count;
    }
  }
  return count;
}

// The fields of one request share the nonce of "x": key material and "x" are
// read once and key and IV derived once for all of them.
TEST_F(DecryptFormFieldTest, OneDerivationServesEveryFieldOfARequest) {
  request_.SetFormField("x", Base64Encode(nonce_.data(), nonce_.size(), true));
  // Three lengths, the last of 70 bytes spanning several blocks. Each is encrypted from the same
  // starting IV, so decrypting one field must not leave a changed IV for the next.
  const std::string plains[] = {"<Users/>", plain_, std::string(70, 'p')};
  g_Derivations = 0;
  {
    FieldDecryption decryption(request_.Handle(), &CountedDerivation);
    for (const std::string& plain : plains) {
      halden::kel::LocaleString field(EncryptedField(plain, nonce_).c_str());
      ASSERT_EQ(decryption.Decrypt(field), FieldDecryption::kDecrypted);
      EXPECT_EQ(std::string(field.CStr(), field.Length()), plain);
    }
    // A field that does not decrypt is refused without a derivation of its own.
    halden::kel::LocaleString broken("AAAA");
    EXPECT_EQ(decryption.Decrypt(broken), FieldDecryption::kRefused);
  }
  EXPECT_EQ(g_Derivations, 1);
  EXPECT_EQ(request_.Count(quillon::ScriptedRequest::CallKind::kGetAuthDetails), 1u);
  const size_t oneRead = Lookups(request_, "x");
  EXPECT_GE(oneRead, 1u);

  // DecryptFormField, field by field, derives and reads for each.
  quillon::ScriptedRequest separate;
  separate.SetUser("alice");
  separate.SetSecret(kSecret);
  separate.SetFormField("x", Base64Encode(nonce_.data(), nonce_.size(), true));
  for (const std::string& plain : plains) {
    halden::kel::LocaleString field(EncryptedField(plain, nonce_).c_str());
    ASSERT_EQ(DecryptFormField(separate.Handle(), field), 0);
  }
  EXPECT_EQ(separate.Count(quillon::ScriptedRequest::CallKind::kGetAuthDetails), 3u);
  EXPECT_EQ(Lookups(separate, "x"), 3 * oneRead);
}

// A derivation that fails (a secret too short to key the cipher) is not
// tried again for the next field.
TEST_F(DecryptFormFieldTest, AFailedDerivationRefusesEveryField) {
  quillon::ScriptedRequest request;
  request.SetUser("alice");
  // Cut to 23 bytes for the session alone; EncryptedField still uses the full secret, so the
  // ciphertext itself is sound. A short secret refuses the field, unlike a missing one, which
  // leaves it to be used as it came.
  request.SetSecret(kSecret.substr(0, 23));
  request.SetFormField("x", Base64Encode(nonce_.data(), nonce_.size(), true));
  g_Derivations = 0;
  FieldDecryption decryption(request.Handle(), &CountedDerivation);
  for (int i = 0; i < 3; ++i) {
    const std::string text = EncryptedField(plain_, nonce_);
    halden::kel::LocaleString field(text.c_str());
    EXPECT_EQ(decryption.Decrypt(field), FieldDecryption::kRefused);
    EXPECT_EQ(std::string(field.CStr(), field.Length()), text);
  }
  // EncryptedField does not go through the counting function, so this 1 stands for the first
  // Decrypt; the other two reuse the remembered failure.
  EXPECT_EQ(g_Derivations, 1);
}

}  // namespace
}  // namespace authsvc
