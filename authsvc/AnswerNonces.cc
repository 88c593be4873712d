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

// The tag key; wiped also when the library goes without a finalisation.
struct TagKey {
  TagKey(const TagKey&) = delete;
  TagKey& operator=(const TagKey&) = delete;
  constexpr TagKey() = default;
  ~TagKey() { internal::WipeBytes(bytes, kKeyLength); }

  CryptoPP::byte bytes[kKeyLength] = {};
  bool keyed = false;
};
TagKey g_key;

void Tag(const unsigned char* random, unsigned char* tag) {
  CryptoPP::HMAC<CryptoPP::SHA256> mac(g_key.bytes, kKeyLength);
  mac.CalculateTruncatedDigest(tag, kAnswerNonceTagLength, random, kAnswerNonceRandomLength);
}

}  // namespace

void StartAnswerNonces() {
  if (g_key.keyed) return;
  CryptoPP::OS_GenerateRandomBlock(false, g_key.bytes, kKeyLength);
  g_key.keyed = true;
}

void StopAnswerNonces() {
  internal::WipeBytes(g_key.bytes, kKeyLength);
  g_key.keyed = false;
}

void DrawAnswerNonce(unsigned char* nonce) {
  // A generator of its own for every nonce: nothing is shared between
  // requests, and each one is seeded from the operating system.
  CryptoPP::AutoSeededX917RNG<CryptoPP::AES> rng;
  if (!g_key.keyed) {
    rng.GenerateBlock(nonce, kPayloadNonceLength);
    return;
  }
  rng.GenerateBlock(nonce, kAnswerNonceRandomLength);
  Tag(nonce, nonce + kAnswerNonceRandomLength);
}

bool IsAnswerNonce(const unsigned char* nonce) {
  if (!g_key.keyed) return false;
  unsigned char tag[kAnswerNonceTagLength];
  Tag(nonce, tag);
  return CryptoPP::VerifyBufsEqual(tag, nonce + kAnswerNonceRandomLength, kAnswerNonceTagLength);
}

}  // namespace authsvc
