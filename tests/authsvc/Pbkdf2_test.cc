#include "authsvc/Pbkdf2.h"

#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace authsvc {
namespace {

using Bytes = std::vector<unsigned char>;

enum class Hash { kSha1, kSha256 };

const char* Name(Hash hash) { return hash == Hash::kSha1 ? "SHA-1" : "SHA-256"; }

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// n bytes of a pattern that uses every bit, the high one included.
Bytes Pattern(size_t n, unsigned seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(seed + i * 167 + (i >> 3));
  return out;
}

constexpr unsigned char kSentinel = 0xA5;
constexpr size_t kGuard = 8;

// Ours, into a buffer with a guard after it that must stay untouched.
Bytes Ours(Hash hash, const Bytes& password, const Bytes& salt, uint32_t iterations,
           size_t length) {
  Bytes out(length + kGuard, kSentinel);
  if (hash == Hash::kSha1) {
    Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), iterations,
                   out.data(), length);
  } else {
    Pbkdf2HmacSha256(password.data(), password.size(), salt.data(), salt.size(), iterations,
                     out.data(), length);
  }
  for (size_t i = length; i < out.size(); ++i) EXPECT_EQ(out[i], kSentinel) << "written at " << i;
  out.resize(length);
  return out;
}

template <class H>
Bytes Cryptopp(const Bytes& password, const Bytes& salt, uint32_t iterations, size_t length) {
  Bytes out(length);
  CryptoPP::PKCS5_PBKDF2_HMAC<H> kdf;
  kdf.DeriveKey(out.data(), out.size(), 0, password.data(), password.size(), salt.data(),
                salt.size(), iterations, 0.0);
  return out;
}

Bytes Oracle(Hash hash, const Bytes& password, const Bytes& salt, uint32_t iterations,
             size_t length) {
  return hash == Hash::kSha1 ? Cryptopp<CryptoPP::SHA1>(password, salt, iterations, length)
                             : Cryptopp<CryptoPP::SHA256>(password, salt, iterations, length);
}

Bytes Text(const char* text, size_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  return Bytes(p, p + n);
}
Bytes Text(const char* text) { return Text(text, std::strlen(text)); }

TEST(Pbkdf2, PublishedVectors) {
  // RFC 6070 (HMAC-SHA1) without its 16,777,216-iteration case, and the
  // PBKDF2-HMAC-SHA256 vectors of RFC 7914.
  const struct {
    Hash hash;
    Bytes password;
    Bytes salt;
    uint32_t iterations;
    size_t length;
    const char* hex;
  } rows[] = {
      {Hash::kSha1, Text("password"), Text("salt"), 1, 20,
       "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {Hash::kSha1, Text("password"), Text("salt"), 2, 20,
       "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {Hash::kSha1, Text("password"), Text("salt"), 4096, 20,
       "4b007901b765489abead49d926f721d065a429c1"},
      {Hash::kSha1, Text("passwordPASSWORDpassword"), Text("saltSALTsaltSALTsaltSALTsaltSALTsalt"),
       4096, 25, "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {Hash::kSha1, Text("pass\0word", 9), Text("sa\0lt", 5), 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
      {Hash::kSha256, Text("passwd"), Text("salt"), 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {Hash::kSha256, Text("Password"), Text("NaCl"), 80000, 64,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(Name(row.hash)) + " iterations " + std::to_string(row.iterations) +
                 " length " + std::to_string(row.length));
    EXPECT_EQ(Hex(Ours(row.hash, row.password, row.salt, row.iterations, row.length)), row.hex);
  }
}

// Every combination of the lengths where a hash or the output changes its
// course, at iteration counts that keep the cross product cheap: passwords
// around one block (hashed first above 64 bytes) and around the padding edge
// of that hash (119/120), salts whose first message fills a block to the
// padding edge (51 and 52 with the 4-byte block index) or beyond, and outputs
// of part of a digest, one and a half and several digests.
TEST(Pbkdf2, MatchesCryptoppForEveryLengthCombination) {
  const size_t passwords[] = {0, 1, 20, 44, 63, 64, 65, 119, 120, 200};
  const size_t salts[] = {0, 1, 49, 51, 52, 64, 300};
  const size_t lengths[] = {1, 16, 20, 21, 40, 64};
  for (Hash hash : {Hash::kSha1, Hash::kSha256}) {
    for (size_t p : passwords) {
      const Bytes password = Pattern(p, 0x80 + static_cast<unsigned>(p));
      for (size_t s : salts) {
        const Bytes salt = Pattern(s, 0x11 * static_cast<unsigned>(s));
        for (uint32_t iterations : {1u, 2u}) {
          for (size_t length : lengths) {
            SCOPED_TRACE(std::string(Name(hash)) + " password " + std::to_string(p) + " salt " +
                         std::to_string(s) + " iterations " + std::to_string(iterations) +
                         " length " + std::to_string(length));
            ASSERT_EQ(Hex(Ours(hash, password, salt, iterations, length)),
                      Hex(Oracle(hash, password, salt, iterations, length)));
          }
        }
      }
    }
  }
}

// The long loops, with every password, salt and output length of the table
// above at least once for each hash.
TEST(Pbkdf2, MatchesCryptoppAtHighIterationCounts) {
  const struct {
    Hash hash;
    size_t password;
    size_t salt;
    uint32_t iterations;
    size_t length;
  } rows[] = {
      {Hash::kSha1, 44, 49, 1000, 16},  // the payload IV
      {Hash::kSha1, 0, 0, 1000, 1},      {Hash::kSha1, 1, 1, 4096, 20},
      {Hash::kSha1, 20, 64, 1000, 21},   {Hash::kSha1, 63, 300, 4096, 40},
      {Hash::kSha1, 64, 52, 1000, 64},   {Hash::kSha1, 65, 51, 4096, 16},
      {Hash::kSha1, 200, 49, 1000, 40},  {Hash::kSha1, 120, 0, 4096, 21},
      {Hash::kSha256, 12, 16, 1000, 32},  // a stored credential
      {Hash::kSha256, 44, 49, 4096, 64}, {Hash::kSha256, 0, 300, 1000, 16},
      {Hash::kSha256, 1, 0, 4096, 1},    {Hash::kSha256, 20, 1, 1000, 40},
      {Hash::kSha256, 63, 64, 4096, 20}, {Hash::kSha256, 64, 51, 1000, 21},
      {Hash::kSha256, 65, 52, 4096, 32}, {Hash::kSha256, 200, 49, 1000, 64},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(Name(row.hash)) + " password " + std::to_string(row.password) +
                 " salt " + std::to_string(row.salt) + " iterations " +
                 std::to_string(row.iterations) + " length " + std::to_string(row.length));
    const Bytes password = Pattern(row.password, 0xF0);
    const Bytes salt = Pattern(row.salt, 0x3C);
    EXPECT_EQ(Hex(Ours(row.hash, password, salt, row.iterations, row.length)),
              Hex(Oracle(row.hash, password, salt, row.iterations, row.length)));
  }
}

TEST(Pbkdf2, ZeroIterationsCountAsOneAndZeroLengthWritesNothing) {
  const Bytes password = Pattern(44, 1);
  const Bytes salt = Pattern(49, 2);
  for (Hash hash : {Hash::kSha1, Hash::kSha256}) {
    SCOPED_TRACE(Name(hash));
    EXPECT_EQ(Ours(hash, password, salt, 0, 40), Ours(hash, password, salt, 1, 40));
    EXPECT_EQ(Ours(hash, password, salt, 0, 40), Oracle(hash, password, salt, 0, 40));
    EXPECT_TRUE(Ours(hash, password, salt, 1000, 0).empty());  // the guard is checked
  }
  // Null inputs of length 0 are an empty password and an empty salt.
  Bytes out(20);
  Pbkdf2HmacSha1(nullptr, 0, nullptr, 0, 2, out.data(), out.size());
  EXPECT_EQ(out, Oracle(Hash::kSha1, Bytes(), Bytes(), 2, 20));
}

// --- The check of the compressions before the first derivation. ---

// A SHA-1 compression that is not Crypto++'s: our derivation on it gives other
// bytes than Crypto++'s PBKDF2.
void SkewedSha1(uint32_t* state, const uint32_t* block) {
  CryptoPP::SHA1::Transform(state, block);
  state[0] ^= 1;
}

class Pbkdf2Check : public ::testing::Test {
 protected:
  ~Pbkdf2Check() override { SetPbkdf2CompressionsForTesting(nullptr, nullptr); }
};

TEST_F(Pbkdf2Check, CryptoppsCompressionsKeepOurDerivationQuietly) {
  SetPbkdf2CompressionsForTesting(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  const Bytes password = Pattern(44, 3);
  const Bytes salt = Pattern(49, 4);
  EXPECT_EQ(Ours(Hash::kSha1, password, salt, 10, 16), Oracle(Hash::kSha1, password, salt, 10, 16));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(Pbkdf2UsesCryptoppForTesting(false));
  EXPECT_FALSE(Pbkdf2UsesCryptoppForTesting(true));
}

// Threads that derive at once: the check runs once, says so once, and every
// thread gets Crypto++'s bytes for the hash whose compression differs.
TEST_F(Pbkdf2Check, ADifferingCompressionFallsBackToCryptopp) {
  SetPbkdf2CompressionsForTesting(&SkewedSha1, nullptr);
  const Bytes password = Pattern(44, 5);
  const Bytes salt = Pattern(49, 6);
  const Bytes expected = Oracle(Hash::kSha1, password, salt, 1000, 16);
  ::testing::internal::CaptureStderr();
  constexpr int kThreads = 8;
  std::vector<Bytes> got(kThreads, Bytes(16));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), 1000,
                     got[t].data(), got[t].size());
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Ours(Hash::kSha256, password, salt, 3, 40),
            Oracle(Hash::kSha256, password, salt, 3, 40));
  const std::string said = ::testing::internal::GetCapturedStderr();
  for (const Bytes& bytes : got) EXPECT_EQ(Hex(bytes), Hex(expected));
  EXPECT_TRUE(Pbkdf2UsesCryptoppForTesting(false));
  EXPECT_FALSE(Pbkdf2UsesCryptoppForTesting(true));
  EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
  EXPECT_NE(std::string::npos, said.find("PBKDF2-HMAC-SHA1 ")) << said;
}

}  // namespace
}  // namespace authsvc
