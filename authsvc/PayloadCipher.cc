#include "authsvc/PayloadCipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstring>

#include "authsvc/AnswerNonces.h"
#include "authsvc/Base64.h"
#include "authsvc/Pbkdf2.h"
#include "authsvc/SecureBlock.h"
#include "foundation/Memory.h"
#include "foundation/SafeInteger.h"

namespace authsvc {

namespace {

constexpr unsigned char kSaltSeparator = 0x24;  // "$"
constexpr size_t kBlockLength = 16;

// Scratch space for key material that is wiped when it goes: inline for the
// usual sizes, on the C heap beyond them.
class ScratchBuffer {
 public:
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // Raises std::bad_alloc when a heap block is needed and cannot be had.
  explicit ScratchBuffer(size_t size)
      : data_(size <= sizeof(inline_) ? inline_
                                      : static_cast<unsigned char*>(halden::kel::Allocate(size))),
        size_(size) {}
  ~ScratchBuffer() {
    internal::WipeBytes(data_, size_);
    if (data_ != inline_) halden::kel::Free(data_);
  }

  unsigned char* Data() { return data_; }
  size_t Size() const { return size_; }

 private:
  unsigned char inline_[128];
  unsigned char* data_;
  size_t size_;
};

// Wipes a fixed-size stack array when the scope ends.
template <size_t N>
class WipedArray {
 public:
  WipedArray(const WipedArray&) = delete;
  WipedArray& operator=(const WipedArray&) = delete;

  WipedArray() = default;
  ~WipedArray() { internal::WipeBytes(bytes_, N); }

  unsigned char* Data() { return bytes_; }

 private:
  unsigned char bytes_[N];
};

bool KeyMaterialUsable(const char* secret, int secretLength, const void* credential,
                       int credentialLength) {
  return secret != nullptr && credential != nullptr && secretLength >= kPayloadKeyLength &&
         credentialLength > 0;
}

}  // namespace

void* DeriveKeyAndIv(const char* secret, int secretLength, const void* credential,
                     int credentialLength, unsigned char* key, unsigned char* iv, void* nonce) {
  if (!KeyMaterialUsable(secret, secretLength, credential, credentialLength)) return nullptr;

  // A drawn nonce is the caller's only once everything else has worked.
  internal::SecureBlock drawn;
  if (nonce == nullptr) {
    drawn.Reset(halden::kel::Malloc(kPayloadNonceLength), kPayloadNonceLength);
    if (drawn.Get() == nullptr) return nullptr;
    // Only answers draw: their nonces carry the tag that tells them apart
    // from a client's.
    DrawAnswerNonce(static_cast<unsigned char*>(drawn.Get()));
    nonce = drawn.Get();
  }

  // Both sizes fit 32 bits for any non-negative int length.
  const uint32_t secretBytes = static_cast<uint32_t>(secretLength);
  const uint32_t credentialBytes = static_cast<uint32_t>(credentialLength);
  const size_t passwordLength = Base64EncodedLength(secret, secret + secretBytes);
  const uint32_t saltLength =
      halden::kel::SafeInteger::Add(credentialBytes, 1 + kPayloadNonceLength);

  ScratchBuffer password(passwordLength);
  char* passwordText = reinterpret_cast<char*>(password.Data());
  if (Base64EncodeRange(secret, secret + secretBytes, passwordText, passwordText + passwordLength,
                        false) != 0) {
    return nullptr;
  }

  ScratchBuffer salt(saltLength);
  unsigned char* s = salt.Data();
  std::memcpy(s, credential, credentialBytes);
  s[credentialBytes] = kSaltSeparator;
  std::memcpy(s + credentialBytes + 1, nonce, kPayloadNonceLength);

  Pbkdf2HmacSha1(password.Data(), password.Size(), salt.Data(), salt.Size(), kPayloadIvIterations,
                 iv, kPayloadIvLength);
  std::memcpy(key, secret, kPayloadKeyLength);
  drawn.Release();
  return nonce;
}

CryptoPP::AlgorithmParameters MakeIvParameters(const CryptoPP::ConstByteArrayParameter& iv) {
  return CryptoPP::MakeParameters(CryptoPP::Name::IV(), iv);
}

void EncryptPayload(const char* secret, int secretLength, const void* credential,
                    int credentialLength, const void* plain, size_t plainLength, void** cipher,
                    size_t* cipherLength, void** nonce, size_t* nonceLength,
                    halden::kel::Status& status) {
  if (status.Failed()) return;
  if (secret == nullptr || credential == nullptr || secretLength <= 0 || credentialLength <= 0 ||
      plain == nullptr || plainLength == 0 || plainLength > kMaxPayloadPlainLength ||
      cipher == nullptr || *cipher != nullptr || cipherLength == nullptr || nonce == nullptr ||
      nonceLength == nullptr) {
    status.SetError();
    return;
  }

  WipedArray<kPayloadKeyLength> key;
  WipedArray<kPayloadIvLength> iv;
  if (*nonceLength == 0) {
    *nonce = DeriveKeyAndIv(secret, secretLength, credential, credentialLength, key.Data(),
                            iv.Data(), nullptr);
    if (*nonce != nullptr) {
      *nonceLength = kPayloadNonceLength;
    } else {
      status.SetError();
    }
  } else if (*nonceLength != static_cast<size_t>(kPayloadNonceLength) || *nonce == nullptr ||
             DeriveKeyAndIv(secret, secretLength, credential, credentialLength, key.Data(),
                            iv.Data(), *nonce) == nullptr) {
    // A null nonce with a length of 16 would otherwise draw one that the
    // caller never sees.
    status.SetError();
  }
  if (status.Failed()) {
    *cipherLength = 0;
    return;
  }

  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption;
  const CryptoPP::byte* ivBytes = iv.Data();
  encryption.SetKey(
      key.Data(), kPayloadKeyLength,
      MakeIvParameters(CryptoPP::ConstByteArrayParameter(ivBytes, encryption.IVSize())));

  // Padded length; cannot wrap, plainLength was bounded above.
  const size_t whole = plainLength & ~(kBlockLength - 1);
  const size_t padded = whole + kBlockLength;
  unsigned char* out = static_cast<unsigned char*>(halden::kel::Malloc(padded));
  if (out == nullptr) {
    *cipherLength = 0;
    status.SetError();
    return;
  }
  *cipher = out;
  // The whole blocks go straight from the caller's text; only the last block,
  // with its padding, is assembled (and wiped) here.
  const unsigned char* in = static_cast<const unsigned char*>(plain);
  if (whole != 0) encryption.ProcessData(out, in, whole);
  WipedArray<kBlockLength> last;
  const size_t rest = plainLength - whole;
  const unsigned char pad = static_cast<unsigned char>(kBlockLength - rest);
  std::memcpy(last.Data(), in + whole, rest);
  std::memset(last.Data() + rest, pad, pad);
  encryption.ProcessData(out + whole, last.Data(), kBlockLength);
  *cipherLength = padded;
}

void DecryptPayload(const char* secret, int secretLength, const void* credential,
                    int credentialLength, const void* nonce, size_t nonceLength, const void* cipher,
                    size_t cipherLength, void** plain, size_t* plainLength,
                    halden::kel::Status& status) {
  if (status.Failed()) return;
  if (secret == nullptr || credential == nullptr || nonce == nullptr || cipher == nullptr ||
      plain == nullptr || plainLength == nullptr || secretLength <= 0 || credentialLength <= 0 ||
      cipherLength == 0 || cipherLength > UINT32_C(0xFFFFFFFF) ||
      nonceLength != static_cast<size_t>(kPayloadNonceLength) || *plain != nullptr) {
    status.SetError();
    return;
  }
  // Checked before the derivation: a ciphertext that is not whole blocks is
  // refused without spending a PBKDF2 run on it.
  if (cipherLength % kBlockLength != 0) {
    *plainLength = 0;
    status.SetError();
    return;
  }

  WipedArray<kPayloadKeyLength> key;
  WipedArray<kPayloadIvLength> iv;
  if (DeriveKeyAndIv(secret, secretLength, credential, credentialLength, key.Data(), iv.Data(),
                     const_cast<void*>(nonce)) == nullptr) {
    *plainLength = 0;
    status.SetError();
    return;
  }
  DecryptPayloadWithKey(key.Data(), iv.Data(), cipher, cipherLength, plain, plainLength, status);
}

void DecryptPayloadWithKey(const unsigned char* key, const unsigned char* iv, const void* cipher,
                           size_t cipherLength, void** plain, size_t* plainLength,
                           halden::kel::Status& status) {
  if (status.Failed()) return;
  if (key == nullptr || iv == nullptr || cipher == nullptr || plain == nullptr ||
      plainLength == nullptr || cipherLength == 0 || cipherLength > UINT32_C(0xFFFFFFFF) ||
      *plain != nullptr) {
    status.SetError();
    return;
  }
  if (cipherLength % kBlockLength != 0) {
    *plainLength = 0;
    status.SetError();
    return;
  }

  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
  decryption.SetKey(key, kPayloadKeyLength,
                    MakeIvParameters(CryptoPP::ConstByteArrayParameter(iv, decryption.IVSize())));

  internal::SecureBlock out(halden::kel::Malloc(cipherLength), cipherLength);
  if (out.Get() == nullptr) {
    *plainLength = 0;
    status.SetError();
    return;
  }
  unsigned char* bytes = static_cast<unsigned char*>(out.Get());
  decryption.ProcessData(bytes, static_cast<const unsigned char*>(cipher), cipherLength);

  // Lenient on purpose: clients rely on a last byte of 0 keeping the whole
  // block and on values above 16 dropping one block.
  size_t pad = bytes[cipherLength - 1];
  if (pad > kBlockLength) pad = kBlockLength;
  *plain = out.Release();
  *plainLength = cipherLength - pad;
}

}  // namespace authsvc
