// A request's key material: the session secret that the host reports and the
// authenticated user's credential bytes from the authentication database; and
// the decryption of encrypted form fields with it.
//
// Parallel requests call these with their own handles; the only state they
// share is the record of write nonces (WriteNonceRecord.h), which is
// thread-safe. Every block
// handed out belongs to the caller (SessionKeys releases a set of them).
#ifndef HALDEN_AUTHSVC_SESSIONCREDENTIALS_H_
#define HALDEN_AUTHSVC_SESSIONCREDENTIALS_H_

#include <string>

#include "authsvc/HostRuntime.h"
#include "authsvc/PayloadCipher.h"
#include "authsvc/WriteNonceRecord.h"
#include "foundation/StringBase.h"

namespace authlib {
class AuthService;
}  // namespace authlib

namespace authsvc {

// The root interface of version 1234 that the service holds while it is
// initialised, or null. Defined beside the service's global interface holders.
authlib::AuthService* BoundAuthService();

// Asks the host for the authenticated user and the session secret, and looks
// up the user's credential bytes. Outputs may be null (not wanted); each one
// that is produced belongs to the caller and is released with
// halden::kel::Free:
// - *secret, *secretLength: the session secret as the host reports it (null
//   when the session has none; then nothing else is produced).
// - *userName: the user's NUL-terminated name; untouched when there is none.
// - *credential, *credentialLength (both or neither): the decoded second "$"
//   token of the user's stored credential text; left as they were when the
//   user, the text or the token is missing or does not decode.
void GetSessionCredentials(HostRequestHandle handle, char** userName, char** secret,
                           int* secretLength, void** credential, int* credentialLength);

// Replaces `field`, URL-safe base64 of a ciphertext, by its plaintext, with the
// session's key material and the nonce of the form field "x" (URL-safe
// base64). Returns 0, also when the field is left as it came because the
// session has no secret, the user no usable credential, or the request no
// usable "x"; returns -1 (field unchanged) when all three are there and the
// field does not decrypt, or "x" is the nonce of one of the service's answers
// or one that a write of the session has used. Records no nonce.
[[nodiscard]] int DecryptFormField(HostRequestHandle handle, halden::kel::LocaleString& field);

// One request's key material, filled by GetSessionCredentials and wiped and
// released when it goes.
struct SessionKeys {
  SessionKeys(const SessionKeys&) = delete;
  SessionKeys& operator=(const SessionKeys&) = delete;
  SessionKeys() = default;
  ~SessionKeys();

  // Fills the four fields for `handle`; no user name is asked for.
  void Fetch(HostRequestHandle handle) {
    GetSessionCredentials(handle, nullptr, &secret, &secretLength, &credential, &credentialLength);
  }
  bool Usable() const { return secret != nullptr && credential != nullptr; }

  char* secret = nullptr;
  int secretLength = 0;
  void* credential = nullptr;
  int credentialLength = 0;
};

// The encrypted form fields of one request: the session's key material and
// the nonce of the form field "x" are read when the first field is
// decrypted, and key and IV derived once, for the first field that gets as
// far; they serve every field of the request, which all share that nonce.
// A nonce that the service drew for one of its own answers, or that a write
// of the same session has used (the record of write nonces), refuses every
// field; RecordNonce enters the nonce into that record once the write's
// fields have proved sound. Everything is wiped and released when this goes.
// One request, one thread; `handle` and the record must outlive this.
class FieldDecryption {
 public:
  FieldDecryption(const FieldDecryption&) = delete;
  FieldDecryption& operator=(const FieldDecryption&) = delete;

  enum Result {
    kDecrypted,     // the field holds its plaintext
    kNotEncrypted,  // the session has no secret, the user no usable stored
                    // credential, or the request no usable "x"
    kRefused,       // all three are there and the field does not decrypt,
                    // or "x" is an answer's nonce or one used before
  };

  // The derivation of key and IV (DeriveKeyAndIv, or a test's stand-in).
  using DeriveFunction = void* (*)(const char* secret, int secretLength, const void* credential,
                                   int credentialLength, unsigned char* key, unsigned char* iv,
                                   void* nonce);

  explicit FieldDecryption(HostRequestHandle handle, DeriveFunction derive = &DeriveKeyAndIv,
                           WriteNonceRecord& record = WriteNonces())
      : handle_(handle), derive_(derive), record_(record) {}
  ~FieldDecryption();

  // Replaces `field`, URL-safe base64 of a ciphertext, by its plaintext.
  // Unless the result is kDecrypted the field is left as it came.
  [[nodiscard]] Result Decrypt(halden::kel::LocaleString& field);

  // Records the request's nonce for its session once a field has been
  // decrypted (call it when every field has passed its checks); true when
  // there was nothing to record. Returns false when another request of the
  // session recorded the same nonce first (the same write, sent twice).
  [[nodiscard]] bool RecordNonce();

 private:
  // Reads the key material and "x" on the first call; true when both are
  // usable.
  bool Ready();

  enum class Derivation { kNotYet, kDone, kFailed };

  HostRequestHandle handle_;
  DeriveFunction derive_;
  WriteNonceRecord& record_;
  bool read_ = false;
  bool ready_ = false;
  bool reused_ = false;     // "x" is an answer's nonce or recorded already
  bool decrypted_ = false;  // a field has been decrypted
  SessionKeys keys_;
  std::string nonce_;
  WriteNonceRecord::Digest session_ = {};
  WriteNonceRecord::Nonce recordNonce_ = {};
  Derivation derivation_ = Derivation::kNotYet;
  unsigned char key_[kPayloadKeyLength] = {};
  unsigned char iv_[kPayloadIvLength] = {};
};

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_SESSIONCREDENTIALS_H_
