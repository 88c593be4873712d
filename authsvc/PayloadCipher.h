// AES-192-CBC protection of XML payloads for requests that do not come over
// HTTPS, keyed from a session's key material (PayloadProtocol.md describes the
// wire form a client relies on).
//
// The key is the first 24 bytes of the session secret; the IV is derived with
// PBKDF2-HMAC-SHA1 from the whole secret, the user's credential bytes and a
// 16-byte nonce. Every function keeps its state on the stack (a drawn nonce's
// tag reads the key of AnswerNonces.h, which changes only outside requests),
// so all may run in parallel. Blocks handed out (nonce, ciphertext, plaintext) come from
// halden::kel::Malloc and belong to the caller, who releases them with
// halden::kel::Free.
#ifndef HALDEN_AUTHSVC_PAYLOADCIPHER_H_
#define HALDEN_AUTHSVC_PAYLOADCIPHER_H_

#include <cryptopp/algparam.h>

#include <cstddef>
#include <cstdint>

#include "foundation/Status.h"

namespace authsvc {

constexpr int kPayloadKeyLength = 24;    // AES-192
constexpr int kPayloadIvLength = 16;     // one AES block
constexpr int kPayloadBlockLength = 16;  // ciphertexts are whole AES blocks
constexpr int kPayloadNonceLength = 16;  // travels beside the ciphertext
constexpr unsigned kPayloadIvIterations = 1000;
// The longest plaintext whose padded size still fits 32 bits.
constexpr size_t kMaxPayloadPlainLength = UINT32_C(0xFFFFFFEF);

// Writes the key (the first 24 bytes of the secret) to `key` and the IV derived
// from secret, credential and nonce to `iv`. With a null `nonce` a new answer
// nonce is drawn (DrawAnswerNonce: random bytes and their tag) into a new
// Malloc block that the caller owns. Returns the nonce used (the given one or the new block), or
// null when secretLength < 24, credentialLength < 1, secret or credential is null, or a new block
// cannot be obtained; then nothing is written. Exceptions of the random generator and
// std::bad_alloc pass to the caller (a drawn block is released first). REQUIRES: key holds 24
// bytes, iv 16, a given nonce 16.
[[nodiscard]] void* DeriveKeyAndIv(const char* secret, int secretLength, const void* credential,
                                   int credentialLength, unsigned char* key, unsigned char* iv,
                                   void* nonce);

// Returns parameters with the single entry "IV" that refers to `iv`'s bytes;
// the bytes must outlive the returned object's use.
CryptoPP::AlgorithmParameters MakeIvParameters(const CryptoPP::ConstByteArrayParameter& iv);

// Encrypts plainLength bytes at `plain`. The plaintext is padded to
// (plainLength rounded down to a multiple of 16) + 16 bytes, each pad byte
// holding the pad's length (1 to 16). With *nonceLength 0 a new nonce is drawn
// and handed out in *nonce (*nonceLength becomes 16); with *nonceLength 16 the
// nonce at *nonce is used. On success *cipher and *cipherLength hold the
// ciphertext.
// Does nothing when `status` has failed on entry. Refusals (a null pointer,
// *cipher already set, a zero or negative length, plainLength above
// kMaxPayloadPlainLength) set the status to -1 and leave every output
// untouched. A nonce length other than 0 and 16, *nonceLength 16 with a null
// *nonce, a failed derivation or a failed allocation set it to -1 with
// *cipherLength 0.
void EncryptPayload(const char* secret, int secretLength, const void* credential,
                    int credentialLength, const void* plain, size_t plainLength, void** cipher,
                    size_t* cipherLength, void** nonce, size_t* nonceLength,
                    halden::kel::Status& status);

// Decrypts cipherLength bytes at `cipher` with the given 16-byte nonce. The
// padding is removed leniently: the last decrypted byte, capped at 16, is the
// number of bytes dropped (0 drops nothing); the other pad bytes are not
// checked. On success *plain and *plainLength hold the plaintext.
// Does nothing when `status` has failed on entry. Refusals (a null pointer,
// *plain already set, a zero or negative length, cipherLength above 32 bits,
// nonceLength other than 16) set the status to -1 and leave every output
// untouched; a ciphertext that is not whole blocks, a failed derivation or a
// failed allocation sets it to -1 with *plainLength 0.
void DecryptPayload(const char* secret, int secretLength, const void* credential,
                    int credentialLength, const void* nonce, size_t nonceLength, const void* cipher,
                    size_t cipherLength, void** plain, size_t* plainLength,
                    halden::kel::Status& status);

// Decrypts as DecryptPayload does, with a key and IV that DeriveKeyAndIv has
// written: one derivation serves every ciphertext that shares its nonce.
// Does nothing when `status` has failed on entry. Refusals (a null pointer,
// *plain already set, cipherLength 0 or above 32 bits) set the status to -1
// and leave every output untouched; a ciphertext that is not whole blocks or
// a failed allocation sets it to -1 with *plainLength 0.
// REQUIRES: key holds 24 bytes, iv 16.
void DecryptPayloadWithKey(const unsigned char* key, const unsigned char* iv, const void* cipher,
                           size_t cipherLength, void** plain, size_t* plainLength,
                           halden::kel::Status& status);

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_PAYLOADCIPHER_H_
