#include "authsvc/Pbkdf2.h"

#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <cassert>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace authsvc {
namespace {

using Word = CryptoPP::word32;

// Both hashes work on 64-byte blocks of sixteen 32-bit words. Their
// Transform takes the block as words whose values are the big-endian words
// of the message, in the host's order, and updates the state in place.
constexpr uint32_t kBlockBytes = 64;
constexpr uint32_t kBlockWords = 16;
constexpr uint32_t kMaxStateWords = 8;
constexpr uint32_t kLengthBytes = 8;  // the message length, in bits, ends the last block
constexpr Word kInnerPad = 0x36363636;
constexpr Word kOuterPad = 0x5C5C5C5C;
constexpr Word kPaddingStart = 0x80000000;

template <class Hash>
struct Shape;
template <>
struct Shape<CryptoPP::SHA1> {
  static constexpr uint32_t kDigestWords = 5;
};
template <>
struct Shape<CryptoPP::SHA256> {
  static constexpr uint32_t kDigestWords = 8;
};

Word LoadBigEndian(const unsigned char* p) {
  return (static_cast<Word>(p[0]) << 24) | (static_cast<Word>(p[1]) << 16) |
         (static_cast<Word>(p[2]) << 8) | static_cast<Word>(p[3]);
}

void StoreBigEndian(Word w, unsigned char* p) {
  p[0] = static_cast<unsigned char>(w >> 24);
  p[1] = static_cast<unsigned char>(w >> 16);
  p[2] = static_cast<unsigned char>(w >> 8);
  p[3] = static_cast<unsigned char>(w);
}

void LoadBlock(const unsigned char* bytes, Word* block) {
  for (uint32_t i = 0; i < kBlockWords; ++i) block[i] = LoadBigEndian(bytes + 4 * i);
}

// Called after a compression has left a digest in the first words of a padded
// block. Crypto++'s SHA-NI code stores a 5-word state as 16 bytes and then 4,
// and loads a block 16 bytes at a time: a load of words 4 to 7 that spans two
// earlier stores cannot be served from the store buffer and waits for both to
// reach the cache, on every compression. Rewriting words 4 to 7 with one
// 16-byte store lets the next compression's load take it directly. Elsewhere
// (and for a digest of whole 16-byte groups) nothing needs doing.
template <uint32_t kDigestWords>
inline void JoinDigestTail(Word* block) {
#if defined(__SSE2__)
  if constexpr (kDigestWords % 4 == 1) {
    Word* tail = block + kDigestWords - 1;
    _mm_store_si128(reinterpret_cast<__m128i*>(tail),
                    _mm_set_epi32(0, 0, static_cast<int>(kPaddingStart), static_cast<int>(*tail)));
  }
#else
  static_cast<void>(block);
#endif
}

// Everything one derivation holds, in one place so that one wipe covers it.
// The arrays that Transform reads or updates are 16-byte aligned, as
// Crypto++'s SSE code wants them.
struct Work {
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  Work() = default;
  ~Work() { CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(this), sizeof *this); }

  // States after the inner and the outer pad block.
  alignas(16) Word innerState[kMaxStateWords];
  alignas(16) Word outerState[kMaxStateWords];
  // The two blocks of an iteration, padded once: the inner one carries U
  // (and receives the outer hash, which is the next U), the outer one
  // receives the inner hash.
  alignas(16) Word innerBlock[kBlockWords];
  alignas(16) Word outerBlock[kBlockWords];
  Word sum[kMaxStateWords];  // T, the XOR of every U
  // A hash of a message of any length, from a given state: the password
  // when it is longer than a block, and salt || INT(i) of each U1.
  alignas(16) Word state[kMaxStateWords];
  alignas(16) Word block[kBlockWords];
  unsigned char pending[kBlockBytes];
  unsigned char key[kBlockBytes];  // the HMAC key, zero-padded to a block
  unsigned char out[kMaxStateWords * 4];
  uint32_t pendingBytes;
  uint64_t totalBytes;
};

// A running hash kept in `work`: built from a state, then Absorb any number
// of times, then Finish once.
template <class Hash>
class Absorber {
 public:
  Absorber(const Absorber&) = delete;
  Absorber& operator=(const Absorber&) = delete;

  // Continues from `state`, after `doneBytes` bytes already hashed (whole
  // blocks).
  Absorber(Work& work, const Word* state, uint64_t doneBytes) : w_(work) {
    std::memcpy(w_.state, state, sizeof w_.state);
    w_.pendingBytes = 0;
    w_.totalBytes = doneBytes;
  }

  void Absorb(const unsigned char* p, size_t n) {
    w_.totalBytes += n;
    while (n != 0) {
      const uint32_t room = kBlockBytes - w_.pendingBytes;
      const uint32_t take = n < room ? static_cast<uint32_t>(n) : room;
      std::memcpy(w_.pending + w_.pendingBytes, p, take);
      w_.pendingBytes += take;
      p += take;
      n -= take;
      if (w_.pendingBytes == kBlockBytes) Compress();
    }
  }

  // Pads the message, hashes the rest and leaves the digest in w_.state.
  void Finish() {
    const uint64_t bits = w_.totalBytes * 8;
    w_.pending[w_.pendingBytes++] = 0x80;
    if (w_.pendingBytes > kBlockBytes - kLengthBytes) {
      std::memset(w_.pending + w_.pendingBytes, 0, kBlockBytes - w_.pendingBytes);
      Compress();
    }
    std::memset(w_.pending + w_.pendingBytes, 0, kBlockBytes - kLengthBytes - w_.pendingBytes);
    StoreBigEndian(static_cast<Word>(bits >> 32), w_.pending + kBlockBytes - 8);
    StoreBigEndian(static_cast<Word>(bits), w_.pending + kBlockBytes - 4);
    Compress();
  }

 private:
  void Compress() {
    LoadBlock(w_.pending, w_.block);
    Hash::Transform(w_.state, w_.block);
    w_.pendingBytes = 0;
  }

  Work& w_;
};

template <class Hash>
void Derive(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
            uint32_t iterations, void* out, size_t outLength) {
  constexpr uint32_t kDigestWords = Shape<Hash>::kDigestWords;
  constexpr uint32_t kDigestBytes = kDigestWords * 4;
  assert(password != nullptr || passwordLength == 0);
  assert(salt != nullptr || saltLength == 0);
  assert(out != nullptr || outLength == 0);
  assert(static_cast<uint64_t>(outLength) / kDigestBytes <= UINT32_C(0xFFFFFFFF));
  if (outLength == 0) return;
  if (iterations == 0) iterations = 1;

  Work w;
  alignas(16) Word initial[kMaxStateWords];
  Hash::InitState(initial);

  // The HMAC key block.
  std::memset(w.key, 0, sizeof w.key);
  if (passwordLength > kBlockBytes) {
    Absorber<Hash> hash(w, initial, 0);
    hash.Absorb(static_cast<const unsigned char*>(password), passwordLength);
    hash.Finish();
    for (uint32_t i = 0; i < kDigestWords; ++i) StoreBigEndian(w.state[i], w.key + 4 * i);
  } else if (passwordLength != 0) {
    std::memcpy(w.key, password, passwordLength);
  }

  // The pad states, then the padding of the two blocks that every iteration
  // hashes: a digest after the 64 bytes of a pad.
  LoadBlock(w.key, w.block);
  for (uint32_t i = 0; i < kBlockWords; ++i) {
    w.innerBlock[i] = w.block[i] ^ kInnerPad;
    w.outerBlock[i] = w.block[i] ^ kOuterPad;
  }
  std::memcpy(w.innerState, initial, sizeof initial);
  std::memcpy(w.outerState, initial, sizeof initial);
  Hash::Transform(w.innerState, w.innerBlock);
  Hash::Transform(w.outerState, w.outerBlock);
  for (Word* b : {w.innerBlock, w.outerBlock}) {
    b[kDigestWords] = kPaddingStart;
    for (uint32_t i = kDigestWords + 1; i < kBlockWords - 1; ++i) b[i] = 0;
    b[kBlockWords - 1] = (kBlockBytes + kDigestBytes) * 8;
  }

  unsigned char* o = static_cast<unsigned char*>(out);
  for (uint32_t index = 1; outLength != 0; ++index) {
    // U1 = HMAC(salt || INT(index)): the inner hash of any length, then the
    // outer one on the prepared block.
    unsigned char count[4];
    StoreBigEndian(index, count);
    {
      Absorber<Hash> inner(w, w.innerState, kBlockBytes);
      inner.Absorb(static_cast<const unsigned char*>(salt), saltLength);
      inner.Absorb(count, sizeof count);
      inner.Finish();
    }
    std::memcpy(w.outerBlock, w.state, kDigestBytes);
    std::memcpy(w.innerBlock, w.outerState, kDigestBytes);
    Hash::Transform(w.innerBlock, w.outerBlock);
    std::memcpy(w.sum, w.innerBlock, kDigestBytes);

    // U(j+1) = HMAC(U(j)): each hash updates the first words of the other
    // block, which are its input's digest slot.
    JoinDigestTail<kDigestWords>(w.innerBlock);
    for (uint32_t j = 1; j < iterations; ++j) {
      std::memcpy(w.outerBlock, w.innerState, kDigestBytes);
      Hash::Transform(w.outerBlock, w.innerBlock);
      JoinDigestTail<kDigestWords>(w.outerBlock);
      std::memcpy(w.innerBlock, w.outerState, kDigestBytes);
      Hash::Transform(w.innerBlock, w.outerBlock);
      JoinDigestTail<kDigestWords>(w.innerBlock);
      for (uint32_t i = 0; i < kDigestWords; ++i) w.sum[i] ^= w.innerBlock[i];
    }

    for (uint32_t i = 0; i < kDigestWords; ++i) StoreBigEndian(w.sum[i], w.out + 4 * i);
    const size_t take = outLength < kDigestBytes ? outLength : kDigestBytes;
    std::memcpy(o, w.out, take);
    o += take;
    outLength -= take;
  }
}

}  // namespace

void Pbkdf2HmacSha1(const void* password, size_t passwordLength, const void* salt,
                    size_t saltLength, uint32_t iterations, void* out, size_t outLength) {
  Derive<CryptoPP::SHA1>(password, passwordLength, salt, saltLength, iterations, out, outLength);
}

void Pbkdf2HmacSha256(const void* password, size_t passwordLength, const void* salt,
                      size_t saltLength, uint32_t iterations, void* out, size_t outLength) {
  Derive<CryptoPP::SHA256>(password, passwordLength, salt, saltLength, iterations, out, outLength);
}

}  // namespace authsvc
