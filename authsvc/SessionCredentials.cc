#include "authsvc/SessionCredentials.h"

#include <cstdint>
#include <cstring>

#include "authsvc/AnswerNonces.h"
#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "authsvc/RefPtr.h"
#include "authsvc/RequestInputs.h"
#include "authsvc/SecureBlock.h"
#include "authsvc/authlib/AuthService.h"
#include "authsvc/authlib/AuthUser.h"
#include "authsvc/authlib/UserDatabase.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"

namespace authsvc {

namespace {

// A C-heap block that is only freed (nothing secret in it).
struct FreedBlock {
  FreedBlock(const FreedBlock&) = delete;
  FreedBlock& operator=(const FreedBlock&) = delete;
  FreedBlock() = default;
  ~FreedBlock() { halden::kel::Free(p); }
  void* p = nullptr;
};

// Decodes the second "$" token of `text` (standard base64) into a new Malloc
// block. Returns false, producing nothing, when there is no such token or it
// does not decode. Tokens are split at "$" with leading "$" and runs of "$"
// skipped, as the tokenizer does without empty tokens; the token is read in
// place, so no copy of the credential text is made.
bool DecodeCredential(const halden::kel::LocaleString& text, void** credential,
                      int* credentialLength) {
  const char* p = text.Begin();
  const char* const textEnd = text.End();
  const auto skipSeparators = [&] {
    while (p != textEnd && *p == '$') ++p;
  };
  const auto skipToken = [&] {
    while (p != textEnd && *p != '$') ++p;
  };
  skipSeparators();
  if (p == textEnd) return false;
  skipToken();  // the first token names the scheme; not used
  skipSeparators();
  if (p == textEnd) return false;
  const char* const begin = p;
  skipToken();
  const char* const end = p;

  const size_t bound = Base64DecodeStandardBound(begin, end);
  internal::SecureBlock block(halden::kel::Malloc(bound), bound);
  if (block.Get() == nullptr) return false;
  const int count = Base64DecodeStandard(begin, end, static_cast<char*>(block.Get()));
  if (count < 0) return false;
  *credential = block.Release();
  *credentialLength = count;
  return true;
}

}  // namespace

SessionKeys::~SessionKeys() {
  internal::WipeAndFree(secret, secretLength > 0 ? static_cast<size_t>(secretLength) : 0);
  internal::WipeAndFree(credential,
                        credentialLength > 0 ? static_cast<size_t>(credentialLength) : 0);
}

void GetSessionCredentials(HostRequestHandle handle, char** userName, char** secret,
                           int* secretLength, void** credential, int* credentialLength) {
  FreedBlock user;
  char* name = nullptr;
  // The result is not looked at: what the host filled in decides.
  (void)GetAuthDetails_C_REST_HALDEN_VELO_(handle, &name, nullptr, nullptr, nullptr, nullptr,
                                           secret, secretLength);
  user.p = name;
  if (secret != nullptr && *secret == nullptr) return;
  if (name == nullptr) return;

  if (credential != nullptr && credentialLength != nullptr) {
    authlib::AuthService* service = BoundAuthService();
    authlib::UserDatabase* database = service != nullptr ? service->GetUserDatabase() : nullptr;
    if (database != nullptr) {
      halden::kel::Status status;
      RefPtr<authlib::AuthUser> account(database->GetUser(name, status));
      const halden::kel::LocaleString* text =
          account.IsNull() ? nullptr : account->GetCredentialText();
      if (text != nullptr) (void)DecodeCredential(*text, credential, credentialLength);
    }
  }

  if (userName != nullptr) {
    *userName = name;
    user.p = nullptr;
  }
}

int DecryptFormField(HostRequestHandle handle, halden::kel::LocaleString& field) {
  FieldDecryption decryption(handle);
  return decryption.Decrypt(field) == FieldDecryption::kRefused ? -1 : 0;
}

bool FieldDecryption::Ready() {
  if (read_) return ready_;
  read_ = true;
  keys_.Fetch(handle_);
  if (!keys_.Usable()) return false;

  halden::kel::LocaleString x;
  (void)ReadFormDataString(handle_, "x", x);
  const size_t xLength = std::strlen(x.CStr());
  if (xLength == 0) return false;
  nonce_ = Base64Decode(std::string(x.CStr(), xLength), true);
  ready_ = !nonce_.empty();
  if (ready_ && nonce_.size() == recordNonce_.size()) {
    std::memcpy(recordNonce_.data(), nonce_.data(), recordNonce_.size());
    session_ = WriteNonceRecord::DigestOf(keys_.secret, keys_.secretLength, keys_.credential,
                                          keys_.credentialLength);
    reused_ = IsAnswerNonce(recordNonce_.data()) || record_.Contains(session_, recordNonce_);
  }
  return ready_;
}

bool FieldDecryption::RecordNonce() {
  if (!decrypted_) return true;
  return record_.Record(session_, recordNonce_);
}

FieldDecryption::~FieldDecryption() {
  internal::WipeBytes(key_, sizeof key_);
  internal::WipeBytes(iv_, sizeof iv_);
}

FieldDecryption::Result FieldDecryption::Decrypt(halden::kel::LocaleString& field) {
  if (!Ready()) return kNotEncrypted;
  // Refused before anything is decrypted: an answer sent back, or a write
  // sent again, must not reach a parser.
  if (reused_) return kRefused;

  // The field's ciphertext, decoded straight from the field's own text.
  const char* text = field.CStr();
  const char* textEnd = text + std::strlen(text);
  const uint32_t cipherLength = Base64DecodedLength(text, textEnd);
  FreedBlock cipher;
  size_t usable = 0;
  if (cipherLength != 0 && cipherLength != UINT32_C(0xFFFFFFFF)) {
    cipher.p = halden::kel::Allocate(cipherLength);
    char* out = static_cast<char*>(cipher.p);
    if (Base64DecodeRange(text, textEnd, out, out + cipherLength, true) == 0) usable = cipherLength;
  }
  // Refused before any derivation, as DecryptPayload refuses them.
  if (usable == 0 || usable % kPayloadBlockLength != 0 ||
      nonce_.size() != static_cast<size_t>(kPayloadNonceLength)) {
    return kRefused;
  }

  if (derivation_ == Derivation::kNotYet) {
    const bool derived = derive_(keys_.secret, keys_.secretLength, keys_.credential,
                                 keys_.credentialLength, key_, iv_, &nonce_[0]) != nullptr;
    derivation_ = derived ? Derivation::kDone : Derivation::kFailed;
  }
  if (derivation_ == Derivation::kFailed) return kRefused;

  halden::kel::Status status;
  internal::SecureBlock plain;
  void* plainBlock = nullptr;
  size_t plainLength = 0;
  DecryptPayloadWithKey(key_, iv_, cipher.p, usable, &plainBlock, &plainLength, status);
  plain.Reset(plainBlock, usable);  // the whole block: the padding is plaintext too
  if (status.Failed()) return kRefused;
  field.Assign(static_cast<const char*>(plain.Get()), static_cast<uint32_t>(plainLength));
  decrypted_ = true;
  return kDecrypted;
}

}  // namespace authsvc
