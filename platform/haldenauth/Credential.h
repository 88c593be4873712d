// Stored credentials: "$pbkdf2-sha256$<key>$<salt>$<iterations>" with key and
// salt in standard base64. Internal to the library; stateless and thread-safe.
#ifndef HALDEN_PLATFORM_HALDENAUTH_CREDENTIAL_H_
#define HALDEN_PLATFORM_HALDENAUTH_CREDENTIAL_H_

#include <crypto++/secblock.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/haldenauth/SecretString.h"

namespace haldenauth {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSaltBytes = 16;

// The parts of a well-formed credential text.
struct CredentialParts {
  CredentialParts() = default;
  CredentialParts(const CredentialParts&) = default;
  CredentialParts& operator=(const CredentialParts&) = default;
  CredentialParts(CredentialParts&&) = default;
  CredentialParts& operator=(CredentialParts&&) = default;

  CryptoPP::SecByteBlock key;  // kKeyBytes raw bytes, wiped when freed
  std::string salt;            // kSaltBytes raw bytes
  uint32_t iterations = 0;
};

// Parses `text`; returns false (parts unspecified) unless it is exactly
// "$pbkdf2-sha256$" + base64(32 bytes) + "$" + base64(16 bytes) + "$" + a
// decimal iteration count from kMinIterations to kMaxIterations.
bool ParseCredential(std::string_view text, CredentialParts* parts);

// Returns the credential text of `password` with a new random salt, built in
// one block of its final size. Raises CryptoPP::Exception when the system's
// random source fails.
SecretString MakeCredential(std::string_view password, uint32_t iterations);

// Returns true when `password` matches the well-formed `credential`; false
// for a wrong password and for an empty or malformed credential. Compares
// in constant time.
bool VerifyPassword(std::string_view credential, std::string_view password);

// Spends about the time of one VerifyPassword with `iterations`, so that a
// lookup of an unknown user takes as long as a wrong password.
void SpendVerifyTime(std::string_view password, uint32_t iterations);

// `count` random bytes from the system's random source.
std::string RandomBytes(size_t count);

// Wipes the whole buffer of a std::string that holds a secret (its spare
// capacity too) when the scope ends, however it ends.
class WipedOnExit {
 public:
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

  explicit WipedOnExit(std::string* text) : text_(text) {}
  ~WipedOnExit();

 private:
  std::string* const text_;
};

// Standard base64 with "=" padding.
std::string Base64Encode(std::string_view bytes);
// Decodes strict standard base64 (padding required, no white space); returns
// false on anything else.
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_CREDENTIAL_H_
