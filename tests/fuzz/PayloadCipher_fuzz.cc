// DecryptPayload with fuzzed secret, credential, nonce and ciphertext, each
// in a heap block of its own length so a read past it is caught; and the way
// back: what EncryptPayload makes of the same bytes decrypts to them.
//
// Input pieces (FuzzInput.h): secret, credential, nonce, ciphertext.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "authsvc/PayloadCipher.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// A copy of the bytes in a block of exactly their size; null when empty, as
// a caller without the value would pass.
struct Exact {
  explicit Exact(const std::string& s) : length(s.size()) {
    if (!s.empty()) {
      bytes.reset(new char[s.size()]);
      std::memcpy(bytes.get(), s.data(), s.size());
    }
  }
  const char* Get() const { return bytes.get(); }
  int Int() const { return static_cast<int>(length); }
  std::unique_ptr<char[]> bytes;
  size_t length;
};

// Owns a block the cipher handed out.
struct Handed {
  ~Handed() { halden::kel::Free(p); }
  void* p = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x4000) return 0;
  fuzz::FuzzInput input(data, size);
  const Exact secret(input.Piece());
  const Exact credential(input.Piece());
  const Exact nonce(input.Piece());
  const Exact cipher(input.Rest());

  Handed plain;
  size_t plainLength = 4242;
  halden::kel::Status status;
  authsvc::DecryptPayload(secret.Get(), secret.Int(), credential.Get(), credential.Int(),
                          nonce.Get(), nonce.length, cipher.Get(), cipher.length, &plain.p,
                          &plainLength, status);
  if (!status.Failed()) {
    FUZZ_CHECK(plain.p != nullptr);
    FUZZ_CHECK(cipher.length % 16 == 0 && cipher.length != 0);
    FUZZ_CHECK(plainLength <= cipher.length && plainLength + 16 >= cipher.length);
    FUZZ_CHECK(fuzz::Readable(plain.p, plainLength));
  } else {
    FUZZ_CHECK(plain.p == nullptr);
    FUZZ_CHECK(plainLength == 0 || plainLength == 4242);
  }

  // Encrypt the ciphertext's bytes as a plaintext with the same material and
  // nonce, then decrypt that: the bytes come back.
  if (cipher.length == 0 || nonce.length != 16) return 0;
  Handed encrypted;
  size_t encryptedLength = 0;
  void* nonceBlock = const_cast<char*>(nonce.Get());
  size_t nonceLength = nonce.length;
  halden::kel::Status encryptStatus;
  authsvc::EncryptPayload(secret.Get(), secret.Int(), credential.Get(), credential.Int(),
                          cipher.Get(), cipher.length, &encrypted.p, &encryptedLength, &nonceBlock,
                          &nonceLength, encryptStatus);
  FUZZ_CHECK(nonceBlock == nonce.Get() && nonceLength == 16);
  if (encryptStatus.Failed()) {
    FUZZ_CHECK(encrypted.p == nullptr);
    return 0;
  }
  FUZZ_CHECK(encryptedLength == (cipher.length / 16 + 1) * 16);
  Handed decrypted;
  size_t decryptedLength = 0;
  halden::kel::Status decryptStatus;
  authsvc::DecryptPayload(secret.Get(), secret.Int(), credential.Get(), credential.Int(),
                          nonce.Get(), nonce.length, encrypted.p, encryptedLength, &decrypted.p,
                          &decryptedLength, decryptStatus);
  FUZZ_CHECK(!decryptStatus.Failed());
  FUZZ_CHECK(decryptedLength == cipher.length);
  FUZZ_CHECK(std::memcmp(decrypted.p, cipher.Get(), cipher.length) == 0);
  return 0;
}
