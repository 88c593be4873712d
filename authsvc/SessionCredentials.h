// A request's key material: the session secret that the host reports and the
// authenticated user's credential bytes from the authentication database; and
// the decryption of encrypted form fields with it.
//
// Stateless; parallel requests call these with their own handles. Every block
// handed out belongs to the caller (SessionKeys releases a set of them).
#ifndef HALDEN_AUTHSVC_SESSIONCREDENTIALS_H_
#define HALDEN_AUTHSVC_SESSIONCREDENTIALS_H_

#include <string>

#include "authsvc/HostRuntime.h"
#include "authsvc/PayloadCipher.h"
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
// field does not decrypt.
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
// Everything is wiped and released when this goes. One request, one thread;
// `handle` must outlive this.
class FieldDecryption {
 public:
  FieldDecryption(const FieldDecryption&) = delete;
  FieldDecryption& operator=(const FieldDecryption&) = delete;

  enum Result {
    kDecrypted,     // the field holds its plaintext
    kNotEncrypted,  // the session has no secret, the user no usable stored
                    // credential, or the request no usable "x"
    kRefused,       // all three are there and the field does not decrypt
  };

  // The derivation of key and IV (DeriveKeyAndIv, or a test's stand-in).
  using DeriveFunction = void* (*)(const char* secret, int secretLength, const void* credential,
                                   int credentialLength, unsigned char* key, unsigned char* iv,
                                   void* nonce);

  explicit FieldDecryption(HostRequestHandle handle, DeriveFunction derive = &DeriveKeyAndIv)
      : handle_(handle), derive_(derive) {}
  ~FieldDecryption();

  // Replaces `field`, URL-safe base64 of a ciphertext, by its plaintext.
  // Unless the result is kDecrypted the field is left as it came.
  [[nodiscard]] Result Decrypt(halden::kel::LocaleString& field);

 private:
  // Reads the key material and "x" on the first call; true when both are
  // usable.
  bool Ready();

  enum class Derivation { kNotYet, kDone, kFailed };

  HostRequestHandle handle_;
  DeriveFunction derive_;
  bool read_ = false;
  bool ready_ = false;
  SessionKeys keys_;
  std::string nonce_;
  Derivation derivation_ = Derivation::kNotYet;
  unsigned char key_[kPayloadKeyLength] = {};
  unsigned char iv_[kPayloadIvLength] = {};
};

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_SESSIONCREDENTIALS_H_
