// A form field decrypted as a request does it: the session's user, secret
// and stored credential text, the nonce field "x" and the field itself all
// fuzzed, read through the host runtime from a scripted request (with the
// host's failure answers too). A field made by EncryptPayload with the
// session's material must come back as its plaintext.
//
// Input: a mode byte, then the pieces (FuzzInput.h) user, secret, credential
// text, "x", field, transport, plaintext.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "authsvc/RequestInputs.h"
#include "authsvc/SessionCredentials.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"
#include "foundation/StringBase.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/authsvc/AuthLibFakes.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using authsvc::testing::FakeAuthService;
using halden::kel::LocaleString;

enum Mode : uint8_t {
  kHasUser = 1,
  kHasSecret = 2,
  kUserKnown = 4,
  kServiceBound = 8,
  kHasNonce = 16,
  kNonceFails = 32,       // the host reports "x", then fails to deliver it
  kAuthDetailsFail = 64,  // the host fails the session query
  kRoundTrip = 128,       // the field is an encryption of the plaintext piece
};

struct Freed {
  ~Freed() { halden::kel::Free(p); }
  void* p = nullptr;
};

// Encrypts `plain` with the request's own key material and the nonce of its
// "x"; answers the URL-safe base64 text, or "" when that material is missing.
std::string EncryptForRequest(quillon::ScriptedRequest& request, const std::string& x,
                              const std::string& plain) {
  authsvc::SessionKeys keys;
  keys.Fetch(request.Handle());
  std::string nonce = authsvc::Base64Decode(x, true);
  if (!keys.Usable() || nonce.size() != 16 || plain.empty()) return std::string();
  Freed cipher;
  size_t cipherLength = 0;
  void* noncePointer = &nonce[0];
  size_t nonceLength = nonce.size();
  halden::kel::Status status;
  authsvc::EncryptPayload(keys.secret, keys.secretLength, keys.credential, keys.credentialLength,
                          plain.data(), plain.size(), &cipher.p, &cipherLength, &noncePointer,
                          &nonceLength, status);
  if (status.Failed()) return std::string();
  return authsvc::Base64Encode(static_cast<const char*>(cipher.p), cipherLength, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x4000) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.Byte();
  const std::string user = input.Piece();
  const std::string secret = input.Piece();
  const std::string credentialText = input.Piece();
  const std::string x = input.Piece();
  std::string field = input.Piece();
  const std::string transport = input.Piece();
  const std::string plain = input.Rest();

  FakeAuthService service;
  authsvc::testing::g_BoundService = (mode & kServiceBound) ? &service : nullptr;
  // The fake database keys users by C text.
  if (mode & kUserKnown) service.database.AddUser(user.c_str(), credentialText.c_str());

  quillon::ScriptedRequest request;
  if (mode & kHasUser) request.SetUser(user);
  if (mode & kHasSecret) request.SetSecret(secret);
  if (mode & kHasNonce) request.SetFormField("x", x);
  if (mode & kNonceFails) request.FailFormField("x", 5, 1);
  if (mode & kAuthDetailsFail) request.FailAuthDetails(5);
  request.SetRequestVariable("REQUEST_TRANSPORT", transport);
  const HostRequestHandle handle = request.Handle();

  // The transport test reads the variable through the two-call protocol and
  // compares it as C text (the host's value ends at its first NUL).
  const bool https = authsvc::IsHttpsRequest(handle);
  if (std::strlen(transport.c_str()) != 5) FUZZ_CHECK(!https);

  // The key material as the host and the database hand it out.
  {
    char* name = nullptr;
    char* secretBlock = nullptr;
    int secretLength = -7;
    void* credential = nullptr;
    int credentialLength = -7;
    authsvc::GetSessionCredentials(handle, &name, &secretBlock, &secretLength, &credential,
                                   &credentialLength);
    if (secretBlock != nullptr) {
      FUZZ_CHECK(secretLength >= 0 && static_cast<size_t>(secretLength) == secret.size());
      FUZZ_CHECK(std::memcmp(secretBlock, secret.data(), secret.size()) == 0);
    }
    if (credential != nullptr) {
      FUZZ_CHECK(credentialLength >= 0);
      FUZZ_CHECK(fuzz::Readable(credential, static_cast<size_t>(credentialLength)));
    } else {
      FUZZ_CHECK(credentialLength == -7);
    }
    if (name != nullptr) FUZZ_CHECK(std::strcmp(name, user.c_str()) == 0);
    halden::kel::Free(name);
    halden::kel::Free(secretBlock);
    halden::kel::Free(credential);
  }

  // The service reads "x" as C text: a NUL would cut the nonce it decodes.
  const bool roundTrip = (mode & kRoundTrip) && (mode & kHasNonce) &&
                         !(mode & (kNonceFails | kAuthDetailsFail)) &&
                         x.find('\0') == std::string::npos;
  std::string expected;
  if (roundTrip) {
    const std::string text = EncryptForRequest(request, x, plain);
    if (!text.empty()) {
      field = text;
      expected = plain;
    }
  }

  // The field travels as a form field too, read the way the service reads it.
  request.SetFormField("f", field);
  LocaleString value("unchanged");
  if (authsvc::ReadFormDataString(handle, "f", value) != 0) return 0;
  FUZZ_CHECK(value.Length() == field.size() &&
             std::memcmp(value.CStr(), field.data(), field.size()) == 0);

  const LocaleString before(value);
  const int result = authsvc::DecryptFormField(handle, value);
  FUZZ_CHECK(result == 0 || result == -1);
  if (result != 0)
    FUZZ_CHECK(value.Length() == before.Length() &&
               std::memcmp(value.CStr(), before.CStr(), before.Length()) == 0);
  if (!expected.empty()) {
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(value.Length() == expected.size());
    FUZZ_CHECK(std::memcmp(value.CStr(), expected.data(), expected.size()) == 0);
  }
  authsvc::testing::g_BoundService = nullptr;
  return 0;
}
