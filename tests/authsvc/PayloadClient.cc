/*
 * Encrypts request fields and decrypts answers with Crypto++ through free functions that share no
 * state. EncryptField and DecryptAnswer are the outer calls; both go through the payload
 * functions, which derive the IV from secret, credential and nonce, so both ends need the same
 * three values. Outgoing fields are URL-safe base64, while an answer brings its nonce in standard
 * base64 and its body as raw ciphertext.
 */
#include "tests/authsvc/PayloadClient.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <algorithm>

namespace authsvc {
namespace testing {
namespace {

// The pointer is valid only while `s` lives unchanged, so pass a named string, not a temporary
// that ends before the use.
const CryptoPP::byte* Bytes(const std::string& s) {
  return reinterpret_cast<const CryptoPP::byte*>(s.data());
}

}  // namespace

std::string Base64(const std::string& bytes) {
  std::string text;
  // `true` pumps the whole input inside the constructor, so `text` is complete when the temporary
  // dies, and the source deletes the attached filters. `false` turns line breaks off; a newline
  // would otherwise become part of the password in PayloadIv.
  CryptoPP::StringSource(bytes, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

std::string Base64Url(const std::string& bytes) {
  std::string text = Base64(bytes);
  // One character replaces one, so length and "=" padding stay: the bytes FB FF encode to "+/8="
  // and become "-_8=".
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

std::string FromBase64(const std::string& text) {
  std::string bytes;
  try {
    CryptoPP::StringSource(text, true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  } catch (const CryptoPP::Exception&) {
    // Empty text also decodes to "", so a caller that must notice failure checks the size, as
    // DecryptAnswer does.
    return "";
  }
  return bytes;
}

std::string PayloadIv(const std::string& secret, const std::string& credential,
                      const std::string& nonce) {
  const std::string password = Base64(secret);
  const std::string salt = credential + "$" + nonce;
  std::string iv(16, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1> pbkdf2;
  // The 0 is a purpose byte that PBKDF2 ignores, and the time limit of 0.0 leaves the 1000 rounds
  // as the sole cost.
  pbkdf2.DeriveKey(reinterpret_cast<CryptoPP::byte*>(&iv[0]), iv.size(), 0, Bytes(password),
                   password.size(), Bytes(salt), salt.size(), 1000, 0.0);
  return iv;
}

std::string EncryptPayload(const std::string& secret, const std::string& credential,
                           const std::string& nonce, const std::string& plain) {
  const std::string iv = PayloadIv(secret, credential, nonce);
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher;
  // Reads 24 bytes whatever the secret's size, so callers must pass at least that many.
  cipher.SetKeyWithIV(Bytes(secret), 24, Bytes(iv), iv.size());
  std::string out;
  // Padding adds 1 to 16 bytes: an empty plaintext gives 16 bytes, one of 16 gives 32.
  CryptoPP::StringSource(
      plain, true,
      new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out),
                                               CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
  return out;
}

std::string DecryptPayload(const std::string& secret, const std::string& credential,
                           const std::string& nonce, const std::string& cipherText) {
  const std::string iv = PayloadIv(secret, credential, nonce);
  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher;
  cipher.SetKeyWithIV(Bytes(secret), 24, Bytes(iv), iv.size());
  std::string out;
  try {
    CryptoPP::StringSource(
        cipherText, true,
        new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out),
                                                 CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
  } catch (const CryptoPP::Exception&) {
    // `out` may already hold decrypted blocks when the padding check throws; they are dropped for
    // the marker.
    return "<undecryptable>";
  }
  return out;
}

std::string EncryptField(const std::string& secret, const std::string& credential,
                         const std::string& nonce, const std::string& plain) {
  return Base64Url(EncryptPayload(secret, credential, nonce, plain));
}

std::string NonceField(const std::string& nonce) { return Base64Url(nonce); }

std::string DecryptAnswer(const std::string& secret, const std::string& credential,
                          const std::string& headerValue, const std::string& body) {
  // A header value shorter than two characters compares unequal without throwing, and a match
  // guarantees that substr(2) is in range.
  if (headerValue.compare(0, 2, "x=") != 0) return "<no nonce>";
  const std::string nonce = FromBase64(headerValue.substr(2));
  if (nonce.size() != 16) return "<no nonce>";
  return DecryptPayload(secret, credential, nonce, body);
}

}  // namespace testing
}  // namespace authsvc
