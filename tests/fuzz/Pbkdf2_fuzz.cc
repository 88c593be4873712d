// Our PBKDF2-HMAC against Crypto++'s PKCS5_PBKDF2_HMAC on fuzzed passwords,
// salts and output lengths, for SHA-1 and SHA-256: any difference is a
// finding. Password, salt and output each sit in a heap block of exactly
// their size, so a read or write past one is caught.
//
// Input: one byte choosing the hash (low bit) and the iteration count (the
// next three bits: 0 to 7, where 0 counts as 1 for both), one byte for the
// output length (1 to 256), then the pieces (FuzzInput.h) password and salt.
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "authsvc/Pbkdf2.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// A copy of the bytes in a block of exactly their size; null when empty.
struct Exact {
  explicit Exact(const std::string& s) : length(s.size()) {
    if (!s.empty()) {
      bytes.reset(new unsigned char[s.size()]);
      std::memcpy(bytes.get(), s.data(), s.size());
    }
  }
  std::unique_ptr<unsigned char[]> bytes;
  size_t length;
};

template <class Hash>
void Oracle(const std::string& password, const std::string& salt, uint32_t iterations,
            unsigned char* out, size_t length) {
  CryptoPP::PKCS5_PBKDF2_HMAC<Hash> kdf;
  kdf.DeriveKey(out, length, 0, reinterpret_cast<const CryptoPP::byte*>(password.data()),
                password.size(), reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(),
                iterations, 0.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x1000) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t choice = input.Byte();
  const bool sha256 = (choice & 1) != 0;
  const uint32_t iterations = (choice >> 1) & 7;
  const size_t length = static_cast<size_t>(input.Byte()) + 1;
  const std::string passwordText = input.Piece();
  const std::string saltText = input.Rest();
  const Exact password(passwordText);
  const Exact salt(saltText);

  std::unique_ptr<unsigned char[]> ours(new unsigned char[length]);
  std::unique_ptr<unsigned char[]> theirs(new unsigned char[length]);
  if (sha256) {
    authsvc::Pbkdf2HmacSha256(password.bytes.get(), password.length, salt.bytes.get(), salt.length,
                              iterations, ours.get(), length);
    Oracle<CryptoPP::SHA256>(passwordText, saltText, iterations, theirs.get(), length);
  } else {
    authsvc::Pbkdf2HmacSha1(password.bytes.get(), password.length, salt.bytes.get(), salt.length,
                            iterations, ours.get(), length);
    Oracle<CryptoPP::SHA1>(passwordText, saltText, iterations, theirs.get(), length);
  }
  FUZZ_CHECK(std::memcmp(ours.get(), theirs.get(), length) == 0);
  return 0;
}
