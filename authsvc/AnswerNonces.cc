#include "authsvc/AnswerNonces.h"

#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include "authsvc/PayloadCipher.h"
#include "authsvc/SecureBlock.h"

namespace authsvc {
namespace {

static_assert(kAnswerNonceRandomLength + kAnswerNonceTagLength == kPayloadNonceLength,
              "an answer nonce is its random bytes and their tag");

constexpr size_t kKeyLength = 32;

// The tag key; `g_keyed` tells whether it holds one.
CryptoPP::byte g_key[kKeyLength];
bool g_keyed = false;

void Tag(const unsigned char* random, unsigned char* tag) {
  CryptoPP::HMAC<CryptoPP::SHA256> mac(g_key, kKeyLength);
  mac.CalculateTruncatedDigest(tag, kAnswerNonceTagLength, random, kAnswerNonceRandomLength);
}

}  // namespace

void StartAnswerNonces() {
  if (g_keyed) return;
  CryptoPP::OS_GenerateRandomBlock(false, g_key, kKeyLength);
  g_keyed = true;
}

void StopAnswerNonces() {
  internal::WipeBytes(g_key, kKeyLength);
  g_keyed = false;
}

void DrawAnswerNonce(unsigned char* nonce) {
  // A generator of its own for every nonce: nothing is shared between
  // requests, and each one is seeded from the operating system.
  CryptoPP::AutoSeededX917RNG<CryptoPP::AES> rng;
  if (!g_keyed) {
    rng.GenerateBlock(nonce, kPayloadNonceLength);
    return;
  }
  rng.GenerateBlock(nonce, kAnswerNonceRandomLength);
  Tag(nonce, nonce + kAnswerNonceRandomLength);
}

bool IsAnswerNonce(const unsigned char* nonce) {
  if (!g_keyed) return false;
  unsigned char tag[kAnswerNonceTagLength];
  Tag(nonce, tag);
  return CryptoPP::VerifyBufsEqual(tag, nonce + kAnswerNonceRandomLength, kAnswerNonceTagLength);
}

}  // namespace authsvc
