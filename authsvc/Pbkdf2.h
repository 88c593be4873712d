// PBKDF2 (RFC 8018) with HMAC-SHA1 and HMAC-SHA256, computed directly on
// Crypto++'s compression functions: the HMAC key is prepared and its two pad
// blocks hashed once per derivation, and every further iteration costs two
// compressions. Any number of calls may run in parallel. Every buffer that
// held key material is wiped before a call returns.
//
// Before the first derivation of a process, each hash is derived once (a few
// iterations) by this code and by Crypto++'s PKCS5_PBKDF2_HMAC; a hash whose
// bytes differ there (a Crypto++ build whose Transform writes more than the
// digest's words of its state) is derived by PKCS5_PBKDF2_HMAC for the rest
// of the process, which one line on stderr says.
#ifndef HALDEN_AUTHSVC_PBKDF2_H_
#define HALDEN_AUTHSVC_PBKDF2_H_

#include <cstddef>
#include <cstdint>

namespace authsvc {

constexpr size_t kSha1DigestLength = 20;
constexpr size_t kSha256DigestLength = 32;

// Writes outLength bytes of PBKDF2-HMAC-SHA1 of password and salt with
// `iterations` iterations to `out`: the bytes that
// CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1>::DeriveKey gives with purpose 0
// and no time limit. An iteration count of 0 counts as 1; a password longer
// than the hash's 64-byte block is hashed first, as HMAC keys are; an
// outLength of 0 writes nothing.
// REQUIRES: out holds outLength bytes and overlaps neither input; password and
// salt may be null only with a length of 0; outLength <= (2^32 - 1) * 20.
void Pbkdf2HmacSha1(const void* password, size_t passwordLength, const void* salt,
                    size_t saltLength, uint32_t iterations, void* out, size_t outLength);

// The same with HMAC-SHA256 (CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256>).
// REQUIRES: as above, with outLength <= (2^32 - 1) * 32.
void Pbkdf2HmacSha256(const void* password, size_t passwordLength, const void* salt,
                      size_t saltLength, uint32_t iterations, void* out, size_t outLength);

// ---- Test seam ---------------------------------------------------------
// A test stands in a compression of its own for a hash's Transform, which
// the next derivation checks as it checks Crypto++'s:
//
//   SetPbkdf2CompressionsForTesting(&BrokenSha1, nullptr);
//   ... Pbkdf2HmacSha1 now derives with PKCS5_PBKDF2_HMAC<SHA1> ...
//   SetPbkdf2CompressionsForTesting(nullptr, nullptr);  // Crypto++'s again
//
// REQUIRES: no derivation runs meanwhile.

using Pbkdf2Compression = void (*)(uint32_t* state, const uint32_t* block);

// Makes our derivations use sha1 and sha256 (nullptr: Crypto++'s Transform)
// and forgets the check's answer, so that the next derivation checks again.
void SetPbkdf2CompressionsForTesting(Pbkdf2Compression sha1, Pbkdf2Compression sha256);

// Whether the SHA-256 (else the SHA-1) derivation goes to Crypto++'s
// PKCS5_PBKDF2_HMAC, after the check (which it runs when it has not run).
bool Pbkdf2UsesCryptoppForTesting(bool sha256);

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_PBKDF2_H_
