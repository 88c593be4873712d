#include "authsvc/Pbkdf2.h"

#include <cryptopp/misc.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace authsvc {
namespace {

using Word = CryptoPP::word32;
static_assert(std::is_same<Word, uint32_t>::value, "the compressions take 32-bit words");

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
// (and for a digest of whole 16-byte groups) nothing needs doing. The store
// is unaligned (one movdqu, which costs the same on an aligned address), so
// block may lie anywhere.
template <uint32_t kDigestWords>
inline void JoinDigestTail(Word* block) {
#if defined(__SSE2__)
  if constexpr (kDigestWords % 4 == 1) {
    Word* tail = block + kDigestWords - 1;
    const __m128i joined =
        _mm_set_epi32(0, 0, static_cast<int>(kPaddingStart), static_cast<int>(*tail));
    std::memcpy(tail, &joined, sizeof joined);
  }
#else
  static_cast<void>(block);
#endif
}

// A hash's compression: Transform of Crypto++, or a test's stand-in.
using Compression = void (*)(Word* state, const Word* block);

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
  Compression compress;
};

// A running hash kept in `work`: built from a state, then Absorb any number
// of times, then Finish once.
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
    w_.compress(w_.state, w_.block);
    w_.pendingBytes = 0;
  }

  Work& w_;
};

// Our derivation, on `compress`.
template <class Hash>
void Derive(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
            uint32_t iterations, void* out, size_t outLength, Compression compress) {
  constexpr uint32_t kDigestWords = Shape<Hash>::kDigestWords;
  constexpr uint32_t kDigestBytes = kDigestWords * 4;
  assert(password != nullptr || passwordLength == 0);
  assert(salt != nullptr || saltLength == 0);
  assert(out != nullptr || outLength == 0);
  assert(static_cast<uint64_t>(outLength) / kDigestBytes <= UINT32_C(0xFFFFFFFF));
  if (outLength == 0) return;
  if (iterations == 0) iterations = 1;

  Work w;
  w.compress = compress;
  alignas(16) Word initial[kMaxStateWords];
  Hash::InitState(initial);

  // The HMAC key block.
  std::memset(w.key, 0, sizeof w.key);
  if (passwordLength > kBlockBytes) {
    Absorber hash(w, initial, 0);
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
  w.compress(w.innerState, w.innerBlock);
  w.compress(w.outerState, w.outerBlock);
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
      Absorber inner(w, w.innerState, kBlockBytes);
      inner.Absorb(static_cast<const unsigned char*>(salt), saltLength);
      inner.Absorb(count, sizeof count);
      inner.Finish();
    }
    std::memcpy(w.outerBlock, w.state, kDigestBytes);
    std::memcpy(w.innerBlock, w.outerState, kDigestBytes);
    w.compress(w.innerBlock, w.outerBlock);
    std::memcpy(w.sum, w.innerBlock, kDigestBytes);

    // U(j+1) = HMAC(U(j)): each hash updates the first words of the other
    // block, which are its input's digest slot.
    JoinDigestTail<kDigestWords>(w.innerBlock);
    for (uint32_t j = 1; j < iterations; ++j) {
      std::memcpy(w.outerBlock, w.innerState, kDigestBytes);
      w.compress(w.outerBlock, w.innerBlock);
      JoinDigestTail<kDigestWords>(w.outerBlock);
      std::memcpy(w.innerBlock, w.outerState, kDigestBytes);
      w.compress(w.innerBlock, w.outerBlock);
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

// Crypto++'s own PBKDF2, the same bytes as ours (0 iterations count as 1
// there too).
template <class Hash>
void DeriveWithCryptopp(const void* password, size_t passwordLength, const void* salt,
                        size_t saltLength, uint32_t iterations, void* out, size_t outLength) {
  if (outLength == 0) return;
  CryptoPP::PKCS5_PBKDF2_HMAC<Hash> kdf;
  kdf.DeriveKey(static_cast<CryptoPP::byte*>(out), outLength, 0,
                static_cast<const CryptoPP::byte*>(password), passwordLength,
                static_cast<const CryptoPP::byte*>(salt), saltLength, iterations, 0.0);
}

// --- The check of the compressions. ---
//
// Our derivation hands Transform the first words of a padded block as the
// state and relies on it to read and write the digest's words there and
// nothing after them. Crypto++ is loaded at run time, so before the first
// derivation of a process both hashes are derived once with a few iterations
// by our code and by Crypto++'s PBKDF2; a hash whose bytes differ is derived
// by Crypto++ for the rest of the process.

template <class Hash>
struct Choice {
  static std::atomic<Compression> compress;  // ours, when checked and sound
  static std::atomic<Compression> testCompress;
  static std::atomic<bool> useCryptopp;
};
template <class Hash>
std::atomic<Compression> Choice<Hash>::compress{nullptr};
template <class Hash>
std::atomic<Compression> Choice<Hash>::testCompress{nullptr};
template <class Hash>
std::atomic<bool> Choice<Hash>::useCryptopp{false};

std::atomic<bool> g_checked{false};
std::mutex g_checkMutex;  // held while one thread checks

// Whether our derivation on `compress` gives Crypto++'s bytes: a password
// within a block and one hashed first (longer than a block), a salt with the
// protocol's 49 bytes, 3 iterations and three output blocks.
template <class Hash>
bool GivesCryptoppBytes(Compression compress) {
  constexpr size_t kLength = 2 * Shape<Hash>::kDigestWords * 4 + 4;
  unsigned char password[kBlockBytes + 36];
  unsigned char salt[49];
  for (uint32_t i = 0; i < sizeof password; ++i) password[i] = static_cast<unsigned char>(i * 73);
  for (uint32_t i = 0; i < sizeof salt; ++i) salt[i] = static_cast<unsigned char>(i * 151 + 7);
  for (size_t passwordLength : {size_t{44}, sizeof password}) {
    unsigned char ours[kLength];
    unsigned char theirs[kLength];
    Derive<Hash>(password, passwordLength, salt, sizeof salt, 3, ours, kLength, compress);
    DeriveWithCryptopp<Hash>(password, passwordLength, salt, sizeof salt, 3, theirs, kLength);
    if (std::memcmp(ours, theirs, kLength) != 0) return false;
  }
  return true;
}

template <class Hash>
void Check(const char* name, bool* failed) {
  Compression compress = Choice<Hash>::testCompress.load(std::memory_order_relaxed);
  if (compress == nullptr) compress = &Hash::Transform;
  const bool sound = GivesCryptoppBytes<Hash>(compress);
  Choice<Hash>::compress.store(compress, std::memory_order_relaxed);
  Choice<Hash>::useCryptopp.store(!sound, std::memory_order_relaxed);
  if (!sound) {
    std::fprintf(stderr,
                 "authsvc: PBKDF2-HMAC-%s on the compression of the loaded Crypto++ does not "
                 "give Crypto++'s bytes; this process derives it with Crypto++'s "
                 "PKCS5_PBKDF2_HMAC\n",
                 name);
    *failed = true;
  }
}

void CheckOnce() {
  if (g_checked.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(g_checkMutex);
  if (g_checked.load(std::memory_order_relaxed)) return;
  bool failed = false;
  Check<CryptoPP::SHA1>("SHA1", &failed);
  Check<CryptoPP::SHA256>("SHA256", &failed);
  if (failed) std::fflush(stderr);
  g_checked.store(true, std::memory_order_release);
}

template <class Hash>
void Pbkdf2(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
            uint32_t iterations, void* out, size_t outLength) {
  CheckOnce();
  if (Choice<Hash>::useCryptopp.load(std::memory_order_relaxed)) {
    DeriveWithCryptopp<Hash>(password, passwordLength, salt, saltLength, iterations, out,
                             outLength);
    return;
  }
  Derive<Hash>(password, passwordLength, salt, saltLength, iterations, out, outLength,
               Choice<Hash>::compress.load(std::memory_order_relaxed));
}

}  // namespace

void Pbkdf2HmacSha1(const void* password, size_t passwordLength, const void* salt,
                    size_t saltLength, uint32_t iterations, void* out, size_t outLength) {
  Pbkdf2<CryptoPP::SHA1>(password, passwordLength, salt, saltLength, iterations, out, outLength);
}

void Pbkdf2HmacSha256(const void* password, size_t passwordLength, const void* salt,
                      size_t saltLength, uint32_t iterations, void* out, size_t outLength) {
  Pbkdf2<CryptoPP::SHA256>(password, passwordLength, salt, saltLength, iterations, out, outLength);
}

void SetPbkdf2CompressionsForTesting(Pbkdf2Compression sha1, Pbkdf2Compression sha256) {
  std::lock_guard<std::mutex> hold(g_checkMutex);
  Choice<CryptoPP::SHA1>::testCompress.store(sha1, std::memory_order_relaxed);
  Choice<CryptoPP::SHA256>::testCompress.store(sha256, std::memory_order_relaxed);
  g_checked.store(false, std::memory_order_release);
}

bool Pbkdf2UsesCryptoppForTesting(bool sha256) {
  CheckOnce();
  return sha256 ? Choice<CryptoPP::SHA256>::useCryptopp.load()
                : Choice<CryptoPP::SHA1>::useCryptopp.load();
}

}  // namespace authsvc
