#include "platform/haldenauth/Credential.h"

#include <crypto++/misc.h>
#include <crypto++/osrng.h>
#include <crypto++/secblock.h>

#include "authsvc/Pbkdf2.h"
#include "platform/haldenauth/HaldenAuth.h"

namespace haldenauth {
namespace {

constexpr char kPrefix[] = "$pbkdf2-sha256$";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, or -1.
int Sextet(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return u - 'A';
  if (u >= 'a' && u <= 'z') return u - 'a' + 26;
  if (u >= '0' && u <= '9') return u - '0' + 52;
  if (u == '+') return 62;
  if (u == '/') return 63;
  return -1;
}

void Derive(std::string_view password, const std::string& salt, uint32_t iterations,
            CryptoPP::SecByteBlock* key) {
  key->resize(kKeyBytes);
  authsvc::Pbkdf2HmacSha256(password.data(), password.size(), salt.data(), salt.size(), iterations,
                            key->data(), key->size());
}

// Parses a decimal count without sign or leading zeros.
bool ParseIterations(std::string_view text, uint32_t* out) {
  if (text.empty() || text.size() > 8 || text[0] == '0') return false;
  uint32_t value = 0;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < '0' || u > '9') return false;
    value = value * 10 + (u - '0');
  }
  *out = value;
  return true;
}

// The length of the standard base64 text of `size` bytes.
constexpr size_t Base64Length(size_t size) { return (size + 2) / 3 * 4; }

// Appends the standard base64 text of `bytes` to *out; a caller that reserved
// room for it sees no new block.
template <typename Text>
void AppendBase64(std::string_view bytes, Text* out) {
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                       (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    *out += kAlphabet[(v >> 18) & 63];
    *out += kAlphabet[(v >> 12) & 63];
    *out += kAlphabet[(v >> 6) & 63];
    *out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest != 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    *out += kAlphabet[(v >> 18) & 63];
    *out += kAlphabet[(v >> 12) & 63];
    *out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out += '=';
  }
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve(Base64Length(bytes.size()));
  AppendBase64(bytes, &out);
  return out;
}

namespace {

// Decodes strict standard base64 into out, which holds text.size() / 4 * 3
// bytes; the number of bytes decoded, or false.
bool DecodeInto(std::string_view text, unsigned char* out, size_t* length) {
  if (text.size() % 4 != 0) return false;
  size_t n = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
    int s[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < 4 - padding; ++k) {
      s[k] = Sextet(text[i + k]);
      if (s[k] < 0) return false;
    }
    const uint32_t v = (static_cast<uint32_t>(s[0]) << 18) | (static_cast<uint32_t>(s[1]) << 12) |
                       (static_cast<uint32_t>(s[2]) << 6) | static_cast<uint32_t>(s[3]);
    // Unused low bits must be zero: one text per byte sequence.
    if ((padding == 1 && (v & 0xFF) != 0) || (padding == 2 && (v & 0xFFFF) != 0)) return false;
    out[n++] = static_cast<unsigned char>((v >> 16) & 0xFF);
    if (padding < 2) out[n++] = static_cast<unsigned char>((v >> 8) & 0xFF);
    if (padding < 1) out[n++] = static_cast<unsigned char>(v & 0xFF);
  }
  *length = n;
  return true;
}

// Decodes the base64 text of exactly `size` bytes into *bytes, which is
// wiped storage, without a copy elsewhere.
bool DecodeSecret(std::string_view text, size_t size, CryptoPP::SecByteBlock* bytes) {
  if (text.size() != Base64Length(size)) return false;
  bytes->CleanNew(text.size() / 4 * 3);
  size_t n = 0;
  if (!DecodeInto(text, bytes->data(), &n) || n != size) return false;
  bytes->resize(size);
  return true;
}

}  // namespace

bool Base64Decode(std::string_view text, std::string* bytes) {
  std::string out(text.size() / 4 * 3, '\0');
  size_t n = 0;
  if (!DecodeInto(text, reinterpret_cast<unsigned char*>(&out[0]), &n)) return false;
  out.resize(n);
  bytes->swap(out);
  return true;
}

WipedOnExit::~WipedOnExit() {
  // Its whole capacity, so that nothing of an earlier, longer text stays.
  text_->resize(text_->capacity());
  CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(&(*text_)[0]), text_->size());
  text_->clear();
}

std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  if (count != 0) {
    CryptoPP::OS_GenerateRandomBlock(false, reinterpret_cast<CryptoPP::byte*>(&out[0]), count);
  }
  return out;
}

bool ParseCredential(std::string_view text, CredentialParts* parts) {
  const std::string_view prefix(kPrefix);
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  const size_t keyEnd = text.find('$');
  if (keyEnd == std::string_view::npos) return false;
  const size_t saltEnd = text.find('$', keyEnd + 1);
  if (saltEnd == std::string_view::npos) return false;
  if (!DecodeSecret(text.substr(0, keyEnd), kKeyBytes, &parts->key)) return false;
  if (!Base64Decode(text.substr(keyEnd + 1, saltEnd - keyEnd - 1), &parts->salt) ||
      parts->salt.size() != kSaltBytes) {
    return false;
  }
  return ParseIterations(text.substr(saltEnd + 1), &parts->iterations) &&
         parts->iterations >= kMinIterations && parts->iterations <= kMaxIterations;
}

SecretString MakeCredential(std::string_view password, uint32_t iterations) {
  const std::string salt = RandomBytes(kSaltBytes);
  CryptoPP::SecByteBlock key;
  Derive(password, salt, iterations, &key);
  const std::string count = std::to_string(iterations);  // not secret
  const std::string_view prefix(kPrefix);
  SecretString text;
  text.reserve(prefix.size() + Base64Length(kKeyBytes) + 1 + Base64Length(kSaltBytes) + 1 +
               count.size());
  text += prefix;
  AppendBase64(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), &text);
  text += '$';
  AppendBase64(salt, &text);
  text += '$';
  text += count;
  return text;
}

bool VerifyPassword(std::string_view credential, std::string_view password) {
  CredentialParts parts;
  if (!ParseCredential(credential, &parts)) return false;
  CryptoPP::SecByteBlock key;
  Derive(password, parts.salt, parts.iterations, &key);
  return CryptoPP::VerifyBufsEqual(key.data(), parts.key.data(), kKeyBytes);
}

void SpendVerifyTime(std::string_view password, uint32_t iterations) {
  CryptoPP::SecByteBlock key;
  Derive(password, std::string(kSaltBytes, '\0'), iterations, &key);
}

}  // namespace haldenauth
