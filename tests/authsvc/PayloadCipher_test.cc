#include "authsvc/PayloadCipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/Status.h"

namespace authsvc {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes FromHex(const char* hex) {
  Bytes out;
  for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return out;
}

Bytes Range(unsigned first, unsigned count) {
  Bytes out;
  for (unsigned i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(first + i));
  return out;
}

Bytes FromText(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Owns a Malloc block handed out by the payload operations.
struct Block {
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  Block() = default;
  ~Block() { halden::kel::Free(p); }
  Bytes Get(size_t n) const {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
  }
  void* p = nullptr;
};

// The fixed key material of the known-answer tests below.
const Bytes kSecret = Range(0x01, 32);      // 01 02 .. 20
const Bytes kCredential = Range(0xC0, 20);  // c0 c1 .. d3
const Bytes kNonce = Range(0xF0, 16);       // f0 f1 .. ff

// Computed once with an independent tool:
//   python3: iv = hashlib.pbkdf2_hmac("sha1", base64.b64encode(secret),
//                                     credential + b"$" + nonce, 1000, 16)
//   openssl enc -aes-192-cbc -K <secret[:24]> -iv <iv> -nopad
//     on the plaintext followed by its padding (2 bytes 02; 16 bytes 10).
constexpr char kIvHex[] = "87c9043706e783228e3c3c01afcdb918";
constexpr char kXmlPlain[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Users/>";
constexpr char kXmlCipherHex[] =
    "a0466449b25ad34a9ffe5d470056138bf1f22642e9b06f65520bb3529aba8497"
    "c0b4438e582a473cf75ecb49b7b45080";
constexpr char kBlockPlain[] = "0123456789abcdef";
constexpr char kBlockCipherHex[] =
    "7ed8c95605bc423a901b0bf7a0ae7837ed9dc58987acdc4679588bd75d11784f";

const char* Text(const Bytes& b) { return reinterpret_cast<const char*>(b.data()); }
int Length(const Bytes& b) { return static_cast<int>(b.size()); }

Bytes DeriveIv(const Bytes& secret, const Bytes& credential, Bytes nonce) {
  unsigned char key[kPayloadKeyLength];
  Bytes iv(kPayloadIvLength);
  void* used = DeriveKeyAndIv(Text(secret), Length(secret), credential.data(), Length(credential),
                              key, iv.data(), nonce.data());
  EXPECT_EQ(used, nonce.data());
  return iv;
}

Bytes Encrypt(const Bytes& plain, const Bytes& nonce) {
  halden::kel::Status status;
  Block cipher;
  size_t cipherLength = 0;
  void* n = const_cast<unsigned char*>(nonce.data());
  size_t nonceLength = nonce.size();
  EncryptPayload(Text(kSecret), Length(kSecret), kCredential.data(), Length(kCredential),
                 plain.data(), plain.size(), &cipher.p, &cipherLength, &n, &nonceLength, status);
  EXPECT_FALSE(status.Failed());
  return cipher.Get(cipherLength);
}

// Decrypts with the payload operation; returns the plaintext.
Bytes Decrypt(const Bytes& cipher, const Bytes& nonce) {
  halden::kel::Status status;
  Block plain;
  size_t plainLength = 0;
  DecryptPayload(Text(kSecret), Length(kSecret), kCredential.data(), Length(kCredential),
                 nonce.data(), nonce.size(), cipher.data(), cipher.size(), &plain.p, &plainLength,
                 status);
  EXPECT_FALSE(status.Failed());
  return plain.Get(plainLength);
}

// Raw AES-192-CBC under the fixed key material, without any padding rule.
Bytes RawCbc(const Bytes& in, bool encrypt) {
  const Bytes iv = FromHex(kIvHex);
  Bytes out(in.size());
  if (encrypt) {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption e(kSecret.data(), kPayloadKeyLength, iv.data());
    e.ProcessData(out.data(), in.data(), in.size());
  } else {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption d(kSecret.data(), kPayloadKeyLength, iv.data());
    d.ProcessData(out.data(), in.data(), in.size());
  }
  return out;
}

TEST(PayloadCipher, Pbkdf2HmacSha1MatchesRfc6070) {
  struct Row {
    std::string password, salt;
    unsigned iterations;
    const char* derived;
  } rows[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.derived);
    const Bytes expected = FromHex(row.derived);
    Bytes derived(expected.size());
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1> kdf;
    kdf.DeriveKey(derived.data(), derived.size(), 0,
                  reinterpret_cast<const CryptoPP::byte*>(row.password.data()), row.password.size(),
                  reinterpret_cast<const CryptoPP::byte*>(row.salt.data()), row.salt.size(),
                  row.iterations, 0.0);
    EXPECT_EQ(derived, expected);
  }
}

TEST(PayloadCipher, Aes192CbcMatchesSp800_38a) {
  // F.2.3 CBC-AES192.Encrypt and F.2.4 CBC-AES192.Decrypt.
  const Bytes key = FromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes cipher = FromHex(
      "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
      "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd");
  Bytes out(plain.size());
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption e;
  e.SetKey(key.data(), key.size(),
           MakeIvParameters(CryptoPP::ConstByteArrayParameter(iv.data(), iv.size())));
  e.ProcessData(out.data(), plain.data(), plain.size());
  EXPECT_EQ(out, cipher);
  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption d;
  d.SetKey(key.data(), key.size(),
           MakeIvParameters(CryptoPP::ConstByteArrayParameter(iv.data(), iv.size())));
  d.ProcessData(out.data(), cipher.data(), cipher.size());
  EXPECT_EQ(out, plain);
}

TEST(PayloadCipher, DeriveKeyAndIvMatchesIndependentDerivation) {
  unsigned char key[kPayloadKeyLength];
  unsigned char iv[kPayloadIvLength];
  Bytes nonce = kNonce;
  EXPECT_EQ(DeriveKeyAndIv(Text(kSecret), Length(kSecret), kCredential.data(), Length(kCredential),
                           key, iv, nonce.data()),
            nonce.data());
  EXPECT_EQ(Bytes(key, key + sizeof key), Bytes(kSecret.begin(), kSecret.begin() + 24));
  EXPECT_EQ(Bytes(iv, iv + sizeof iv), FromHex(kIvHex));

  // Key material too long for the inline scratch space. Made with the same
  // python3 line: secret[i] = 3i + 1, credential[i] = 5i + 7 (mod 256).
  Bytes secret(150), credential(130);
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<unsigned char>(3 * i + 1);
  for (size_t i = 0; i < credential.size(); ++i) {
    credential[i] = static_cast<unsigned char>(5 * i + 7);
  }
  EXPECT_EQ(DeriveIv(secret, credential, kNonce), FromHex("a79476eb1daa489d3822eb8e2051a9e0"));
}

TEST(PayloadCipher, EncryptMatchesIndependentCiphertext) {
  EXPECT_EQ(Encrypt(FromText(kXmlPlain), kNonce), FromHex(kXmlCipherHex));
  EXPECT_EQ(Encrypt(FromText(kBlockPlain), kNonce), FromHex(kBlockCipherHex));
  EXPECT_EQ(Decrypt(FromHex(kXmlCipherHex), kNonce), FromText(kXmlPlain));
  EXPECT_EQ(Decrypt(FromHex(kBlockCipherHex), kNonce), FromText(kBlockPlain));
}

TEST(PayloadCipher, PadsToTheNextBlockAndDecryptsBack) {
  struct Row {
    size_t plain, cipher;
  } rows[] = {{1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}, {1000, 1008}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.plain);
    Bytes plain(row.plain);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + 3);
    const Bytes cipher = Encrypt(plain, kNonce);
    ASSERT_EQ(cipher.size(), row.cipher);
    const Bytes padded = RawCbc(cipher, false);
    EXPECT_EQ(Bytes(padded.begin(), padded.begin() + plain.size()), plain);
    const unsigned char pad = static_cast<unsigned char>(row.cipher - row.plain);
    EXPECT_EQ(Bytes(padded.begin() + plain.size(), padded.end()), Bytes(pad, pad));
    EXPECT_EQ(Decrypt(cipher, kNonce), plain);
  }
}

TEST(PayloadCipher, DecryptRemovesPaddingLeniently) {
  // The last byte alone decides, capped at 16; the bytes before it are not
  // looked at.
  struct Row {
    unsigned char last;
    size_t kept;
  } rows[] = {{0, 32}, {1, 31}, {5, 27}, {16, 16}, {17, 16}, {200, 16}, {255, 16}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.last));
    Bytes padded(32, 0xEE);
    padded[31] = row.last;
    const Bytes plain = Decrypt(RawCbc(padded, true), kNonce);
    EXPECT_EQ(plain, Bytes(padded.begin(), padded.begin() + row.kept));
  }
}

TEST(PayloadCipher, EncryptDrawsAFreshNonceEachTime) {
  const Bytes plain = FromText(kXmlPlain);
  Block nonces[2];
  Bytes ciphers[2];
  for (int i = 0; i < 2; ++i) {
    halden::kel::Status status;
    Block cipher;
    size_t cipherLength = 0;
    size_t nonceLength = 0;
    EncryptPayload(Text(kSecret), Length(kSecret), kCredential.data(), Length(kCredential),
                   plain.data(), plain.size(), &cipher.p, &cipherLength, &nonces[i].p, &nonceLength,
                   status);
    ASSERT_FALSE(status.Failed());
    ASSERT_EQ(nonceLength, 16u);
    ASSERT_NE(nonces[i].p, nullptr);
    ciphers[i] = cipher.Get(cipherLength);
    EXPECT_EQ(Decrypt(ciphers[i], nonces[i].Get(16)), plain);
  }
  EXPECT_NE(nonces[0].Get(16), nonces[1].Get(16));
  EXPECT_NE(ciphers[0], ciphers[1]);
}

TEST(PayloadCipher, IvDependsOnEverySecretCredentialAndNonceByte) {
  const Bytes base = DeriveIv(kSecret, kCredential, kNonce);
  EXPECT_EQ(base, FromHex(kIvHex));
  for (size_t i = 0; i < kSecret.size(); ++i) {
    SCOPED_TRACE("secret byte " + std::to_string(i));
    Bytes secret = kSecret;
    secret[i] ^= 0x01;
    EXPECT_NE(DeriveIv(secret, kCredential, kNonce), base);
  }
  for (size_t i = 0; i < kCredential.size(); ++i) {
    SCOPED_TRACE("credential byte " + std::to_string(i));
    Bytes credential = kCredential;
    credential[i] ^= 0x80;
    EXPECT_NE(DeriveIv(kSecret, credential, kNonce), base);
  }
  for (size_t i = 0; i < kNonce.size(); ++i) {
    SCOPED_TRACE("nonce byte " + std::to_string(i));
    Bytes nonce = kNonce;
    nonce[i] ^= 0x10;
    EXPECT_NE(DeriveIv(kSecret, kCredential, nonce), base);
  }
  // The credential's length counts too: the separator sits elsewhere.
  EXPECT_NE(DeriveIv(kSecret, Bytes(kCredential.begin(), kCredential.end() - 1), kNonce), base);
}

TEST(PayloadCipher, DeriveKeyAndIvRefusesUnusableKeyMaterial) {
  struct Row {
    const char* what;
    int secretLength, credentialLength;
    bool nullSecret, nullCredential;
  } rows[] = {
      {"secret of 23 bytes", 23, 20, false, false},
      {"negative secret length", -1, 20, false, false},
      {"empty credential", 32, 0, false, false},
      {"negative credential length", 32, -5, false, false},
      {"null secret", 32, 20, true, false},
      {"null credential", 32, 20, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    unsigned char key[kPayloadKeyLength];
    unsigned char iv[kPayloadIvLength];
    std::memset(key, 0xAB, sizeof key);
    std::memset(iv, 0xAB, sizeof iv);
    EXPECT_EQ(DeriveKeyAndIv(row.nullSecret ? nullptr : Text(kSecret), row.secretLength,
                             row.nullCredential ? nullptr : kCredential.data(),
                             row.credentialLength, key, iv, nullptr),
              nullptr);
    EXPECT_EQ(Bytes(key, key + sizeof key), Bytes(sizeof key, 0xAB));
    EXPECT_EQ(Bytes(iv, iv + sizeof iv), Bytes(sizeof iv, 0xAB));
  }
  // 24 bytes are enough.
  unsigned char key[kPayloadKeyLength];
  unsigned char iv[kPayloadIvLength];
  Block drawn;
  drawn.p = DeriveKeyAndIv(Text(kSecret), 24, kCredential.data(), 1, key, iv, nullptr);
  EXPECT_NE(drawn.p, nullptr);
}

// Sentinels for the outputs that a refusal must not touch.
void* const kCipherSentinel = reinterpret_cast<void*>(uintptr_t{0x5150});
constexpr size_t kLengthSentinel = 4242;

TEST(PayloadCipher, EncryptRefusals) {
  const Bytes plain = FromText(kXmlPlain);
  unsigned char nonceBytes[16] = {};
  struct Row {
    const char* what;
    int secretLength, credentialLength;
    size_t plainLength;
    bool cipherPreset;
    size_t nonceLength;
    bool nullNonce;
    bool untouched;  // outputs stay as they were (else only *cipherLength := 0)
  } rows[] = {
      {"empty plaintext", 32, 20, 0, false, 0, false, true},
      {"*cipher already set", 32, 20, 46, true, 0, false, true},
      {"empty secret", 0, 20, 46, false, 0, false, true},
      {"negative secret length", -32, 20, 46, false, 0, false, true},
      {"negative credential length", 32, -1, 46, false, 0, false, true},
      {"padded size beyond 32 bits", 32, 20, size_t{0xFFFFFFF0}, false, 0, false, true},
      {"nonce of 15 bytes", 32, 20, 46, false, 15, false, false},
      {"nonce of 17 bytes", 32, 20, 46, false, 17, false, false},
      {"nonce length 16 without a nonce", 32, 20, 46, false, 16, true, false},
      {"secret shorter than the key", 23, 20, 46, false, 16, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    halden::kel::Status status;
    void* cipher = row.cipherPreset ? kCipherSentinel : nullptr;
    size_t cipherLength = kLengthSentinel;
    void* nonce = row.nullNonce ? nullptr : nonceBytes;
    size_t nonceLength = row.nonceLength;
    EncryptPayload(Text(kSecret), row.secretLength, kCredential.data(), row.credentialLength,
                   plain.data(), row.plainLength, &cipher, &cipherLength, &nonce, &nonceLength,
                   status);
    EXPECT_TRUE(status.Failed());
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(cipher, row.cipherPreset ? kCipherSentinel : nullptr);
    EXPECT_EQ(cipherLength, row.untouched ? kLengthSentinel : 0u);
    EXPECT_EQ(nonce, row.nullNonce ? nullptr : static_cast<void*>(nonceBytes));
    EXPECT_EQ(nonceLength, row.nonceLength);
  }
}

TEST(PayloadCipher, DecryptRefusals) {
  const Bytes cipher = FromHex(kXmlCipherHex);
  const Bytes nonce = Range(0xF0, 17);
  struct Row {
    const char* what;
    int secretLength;
    size_t nonceLength, cipherLength;
    bool plainPreset;
    bool untouched;  // else only *plainLength := 0
  } rows[] = {
      {"nonce of 15 bytes", 32, 15, 48, false, true},
      {"nonce of 17 bytes", 32, 17, 48, false, true},
      {"*plain already set", 32, 16, 48, true, true},
      {"empty ciphertext", 32, 16, 0, false, true},
      {"negative secret length", -1, 16, 48, false, true},
      {"ciphertext of 20 bytes", 32, 16, 20, false, false},
      {"secret shorter than the key", 16, 16, 48, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    halden::kel::Status status;
    void* plain = row.plainPreset ? kCipherSentinel : nullptr;
    size_t plainLength = kLengthSentinel;
    DecryptPayload(Text(kSecret), row.secretLength, kCredential.data(), Length(kCredential),
                   nonce.data(), row.nonceLength, cipher.data(), row.cipherLength, &plain,
                   &plainLength, status);
    EXPECT_TRUE(status.Failed());
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(plain, row.plainPreset ? kCipherSentinel : nullptr);
    EXPECT_EQ(plainLength, row.untouched ? kLengthSentinel : 0u);
  }
  if (sizeof(size_t) > 4) {
    // A length that the 32-bit sizes cannot carry is refused, never cut.
    halden::kel::Status status;
    void* plain = nullptr;
    size_t plainLength = kLengthSentinel;
    DecryptPayload(Text(kSecret), Length(kSecret), kCredential.data(), Length(kCredential),
                   nonce.data(), 16, cipher.data(), static_cast<size_t>(UINT64_C(0x100000030)),
                   &plain, &plainLength, status);
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(plain, nullptr);
    EXPECT_EQ(plainLength, kLengthSentinel);
  }
}

TEST(PayloadCipher, FailedStatusIsLeftExactlyAsItWas) {
  const Bytes plain = FromText(kXmlPlain);
  const Bytes cipher = FromHex(kXmlCipherHex);
  const halden::kel::WideString message(L"earlier failure");
  halden::kel::Status status;
  status.code = -7;
  status.SetMessage(&message);

  void* out = nullptr;
  size_t outLength = kLengthSentinel;
  void* nonce = nullptr;
  size_t nonceLength = 0;
  EncryptPayload(Text(kSecret), Length(kSecret), kCredential.data(), Length(kCredential),
                 plain.data(), plain.size(), &out, &outLength, &nonce, &nonceLength, status);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outLength, kLengthSentinel);
  EXPECT_EQ(nonce, nullptr);
  EXPECT_EQ(nonceLength, 0u);

  DecryptPayload(Text(kSecret), Length(kSecret), kCredential.data(), Length(kCredential),
                 kNonce.data(), kNonce.size(), cipher.data(), cipher.size(), &out, &outLength,
                 status);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outLength, kLengthSentinel);

  EXPECT_EQ(status.code, -7);
  ASSERT_NE(status.message, nullptr);
  EXPECT_EQ(std::wstring(status.message->CStr()), L"earlier failure");
}

}  // namespace
}  // namespace authsvc
