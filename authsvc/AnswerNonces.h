// The nonces of encrypted answers carry a keyed tag, so that one sent back as
// the "x" of a write (the answer's ciphertext offered as a field) is known for
// what it is: 8 random bytes, then the first 8 bytes of their HMAC-SHA256
// under a key that the service draws when it initialises and wipes when it
// finalises. To a client the nonce stays 16 opaque bytes.
//
// The key changes only while the service lock is held exclusively
// (initialisation, finalisation) and is read while it is held shared (a
// request); the other functions keep their state on the stack.
#ifndef HALDEN_AUTHSVC_ANSWERNONCES_H_
#define HALDEN_AUTHSVC_ANSWERNONCES_H_

namespace authsvc {

constexpr int kAnswerNonceRandomLength = 8;
constexpr int kAnswerNonceTagLength = 8;

// Draws a new tag key from the operating system (once: a key that is there
// stays). The random source's exceptions pass to the caller.
// REQUIRES: g_ServiceLock held exclusively.
void StartAnswerNonces();

// Wipes the key; later answers' nonces are wholly random and no nonce counts
// as an answer's until StartAnswerNonces draws a new key.
// REQUIRES: g_ServiceLock held exclusively.
void StopAnswerNonces();

// Writes a new 16-byte answer nonce to `nonce`: 8 bytes from a freshly seeded
// X9.17 generator and their tag; 16 random bytes while there is no key. The
// generator's exceptions pass to the caller.
void DrawAnswerNonce(unsigned char* nonce);

// True when the 16 bytes at `nonce` carry the tag of the current key: a nonce
// of one of the service's own answers. A client's random nonce passes with a
// chance of 2^-64. False while there is no key.
bool IsAnswerNonce(const unsigned char* nonce);

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_ANSWERNONCES_H_
