// The two key derivations beside the hash's floor and beside Crypto++'s
// PKCS5_PBKDF2_HMAC on the same input:
//   - the payload IV, DeriveKeyAndIv with a given nonce at the protocol's
//     sizes (a 32-byte secret, so a 44-byte password; a 32-byte credential,
//     so a 49-byte salt; 1000 iterations, 16 bytes): floor 2,000
//     SHA1::Transform calls on one block;
//   - the credential check of our authentication library, VerifyPassword of
//     a credential of 100,000 iterations (PBKDF2-HMAC-SHA256, 32 bytes):
//     floor 200,000 SHA256::Transform calls.
// Beside the IV derivation, what an encrypted write adds to it: the checks of
// its nonce (the answers' tag, the digest of the session's key material, the
// look-up in the record of write nonces and the entry made there).
#include <benchmark/benchmark.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <atomic>
#include <string>

#include "authsvc/AnswerNonces.h"
#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "authsvc/WriteNonceRecord.h"
#include "platform/haldenauth/Credential.h"

namespace {

const std::string kSecret = "0123456789abcdefghijklmnopqrstuv";      // 32 bytes
const std::string kCredential = "credential bytes of 32 bytes ...";  // 32 bytes
const std::string kNonce = "client nonce 16b";
constexpr unsigned kIvIterations = 1000;
constexpr uint32_t kCredentialIterations = 100000;
const std::string kPassword = "correct horse battery";

// The IV derivation's password and salt, as DeriveKeyAndIv forms them.
std::string IvPassword() { return authsvc::Base64Encode(kSecret.data(), kSecret.size(), false); }
std::string IvSalt() { return kCredential + "$" + kNonce; }

void BM_IvDerivation(benchmark::State& state) {
  unsigned char key[authsvc::kPayloadKeyLength];
  unsigned char iv[authsvc::kPayloadIvLength];
  std::string nonce = kNonce;
  for (auto _ : state) {
    void* used = authsvc::DeriveKeyAndIv(kSecret.data(), static_cast<int>(kSecret.size()),
                                         kCredential.data(), static_cast<int>(kCredential.size()),
                                         key, iv, &nonce[0]);
    benchmark::DoNotOptimize(used);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IvDerivation)->Unit(benchmark::kMicrosecond);

void BM_CryptoppIvDerivation(benchmark::State& state) {
  const std::string password = IvPassword();
  const std::string salt = IvSalt();
  CryptoPP::byte iv[authsvc::kPayloadIvLength];
  for (auto _ : state) {
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1> kdf;
    kdf.DeriveKey(iv, sizeof iv, 0, reinterpret_cast<const CryptoPP::byte*>(password.data()),
                  password.size(), reinterpret_cast<const CryptoPP::byte*>(salt.data()),
                  salt.size(), kIvIterations, 0.0);
    benchmark::DoNotOptimize(iv);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CryptoppIvDerivation)->Unit(benchmark::kMicrosecond);

// The checks of one encrypted write's nonce, as FieldDecryption makes them,
// each iteration with a nonce of its own, in a record of the service's size
// whose session is full (so every entry pushes the oldest out). From several
// threads each writes in a session of its own.
void BM_WriteNonceChecks(benchmark::State& state) {
  // Made once, by whichever thread comes first.
  static const bool keyed = (authsvc::StartAnswerNonces(), true);
  static authsvc::WriteNonceRecord shared(authsvc::WriteNonceRecord::kSessions,
                                          authsvc::WriteNonceRecord::kNoncesPerSession);
  benchmark::DoNotOptimize(keyed);
  authsvc::WriteNonceRecord* const record = &shared;
  // Each thread its own secret: a session of its own.
  std::string secret = kSecret;
  secret[0] = static_cast<char>('A' + state.thread_index());
  authsvc::WriteNonceRecord::Nonce nonce = {};
  // Every run and thread counts from a start of its own: no nonce comes twice.
  static std::atomic<uint64_t> starts{0};
  uint64_t counter = starts.fetch_add(uint64_t{1} << 40);
  const auto next = [&] {
    ++counter;
    for (size_t i = 0; i < sizeof counter; ++i) {
      nonce[i] = static_cast<unsigned char>(counter >> (8 * i));
    }
  };
  bool refused = false;
  {
    const authsvc::WriteNonceRecord::Digest session = authsvc::WriteNonceRecord::DigestOf(
        secret.data(), static_cast<int>(secret.size()), kCredential.data(),
        static_cast<int>(kCredential.size()));
    for (uint32_t i = 0; i < authsvc::WriteNonceRecord::kNoncesPerSession; ++i) {
      next();
      refused |= !record->Record(session, nonce);
    }
  }
  for (auto _ : state) {
    next();
    const authsvc::WriteNonceRecord::Digest session = authsvc::WriteNonceRecord::DigestOf(
        secret.data(), static_cast<int>(secret.size()), kCredential.data(),
        static_cast<int>(kCredential.size()));
    refused |= authsvc::IsAnswerNonce(nonce.data()) || record->Contains(session, nonce);
    refused |= !record->Record(session, nonce);
  }
  if (refused) state.SkipWithError("a fresh nonce was refused");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteNonceChecks);
BENCHMARK(BM_WriteNonceChecks)
    ->Name("BM_WriteNonceChecksParallel")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// state.range(0) compressions of one block, the state carried on.
template <class Hash>
void BM_Transform(benchmark::State& state) {
  const int64_t count = state.range(0);
  alignas(16) CryptoPP::word32 digest[8];
  alignas(16) CryptoPP::word32 block[16];
  for (int i = 0; i < 16; ++i) block[i] = 0x01010101u * static_cast<CryptoPP::word32>(i);
  Hash::InitState(digest);
  for (auto _ : state) {
    for (int64_t i = 0; i < count; ++i) Hash::Transform(digest, block);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_TEMPLATE(BM_Transform, CryptoPP::SHA1)
    ->Name("BM_Sha1Transform")
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Transform, CryptoPP::SHA256)
    ->Name("BM_Sha256Transform")
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

void BM_CredentialCheck(benchmark::State& state) {
  const haldenauth::SecretString credential =
      haldenauth::MakeCredential(kPassword, kCredentialIterations);
  if (!haldenauth::VerifyPassword(credential, kPassword)) {
    state.SkipWithError("the credential does not verify");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(haldenauth::VerifyPassword(credential, kPassword));
  }
}
BENCHMARK(BM_CredentialCheck)->Unit(benchmark::kMillisecond);

// What the credential check cost with Crypto++'s PBKDF2: the same derivation
// of the same password and a 16-byte salt.
void BM_CryptoppCredentialCheck(benchmark::State& state) {
  const std::string salt = haldenauth::RandomBytes(haldenauth::kSaltBytes);
  CryptoPP::byte key[haldenauth::kKeyBytes];
  for (auto _ : state) {
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
    kdf.DeriveKey(key, sizeof key, 0, reinterpret_cast<const CryptoPP::byte*>(kPassword.data()),
                  kPassword.size(), reinterpret_cast<const CryptoPP::byte*>(salt.data()),
                  salt.size(), kCredentialIterations, 0.0);
    benchmark::DoNotOptimize(key);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CryptoppCredentialCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
