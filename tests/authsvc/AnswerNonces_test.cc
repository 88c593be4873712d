#include "authsvc/AnswerNonces.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "authsvc/PayloadCipher.h"
#include "foundation/Memory.h"

namespace authsvc {
namespace {

using Nonce = std::string;

Nonce Draw() {
  Nonce nonce(kPayloadNonceLength, '\0');
  DrawAnswerNonce(reinterpret_cast<unsigned char*>(&nonce[0]));
  return nonce;
}

bool IsAnswers(const Nonce& nonce) {
  return IsAnswerNonce(reinterpret_cast<const unsigned char*>(nonce.data()));
}

class AnswerNonces : public ::testing::Test {
 protected:
  AnswerNonces() { StartAnswerNonces(); }
  ~AnswerNonces() override { StopAnswerNonces(); }
};

TEST_F(AnswerNonces, AnAnswersNonceIsKnownAndAClientsIsNot) {
  std::set<Nonce> drawn;
  for (int i = 0; i < 100; ++i) {
    const Nonce nonce = Draw();
    EXPECT_TRUE(IsAnswers(nonce));
    drawn.insert(nonce);
  }
  EXPECT_EQ(drawn.size(), 100u) << "nonces repeat";

  // Random nonces, and an answer's nonce with any one bit changed.
  std::mt19937 random(27);
  for (int i = 0; i < 1000; ++i) {
    Nonce nonce(kPayloadNonceLength, '\0');
    for (char& c : nonce) c = static_cast<char>(random() & 0xFF);
    EXPECT_FALSE(IsAnswers(nonce));
  }
  const Nonce answer = Draw();
  for (size_t bit = 0; bit < 8 * answer.size(); ++bit) {
    Nonce changed = answer;
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(IsAnswers(changed)) << bit;
  }
}

// The nonce of an encrypted answer is drawn this way.
TEST_F(AnswerNonces, EncryptedAnswersCarryTheTag) {
  const std::string secret(32, 's');
  const std::string credential(32, 'c');
  unsigned char key[kPayloadKeyLength];
  unsigned char iv[kPayloadIvLength];
  void* nonce = DeriveKeyAndIv(secret.data(), 32, credential.data(), 32, key, iv, nullptr);
  ASSERT_NE(nonce, nullptr);
  EXPECT_TRUE(IsAnswers(Nonce(static_cast<const char*>(nonce), kPayloadNonceLength)));
  halden::kel::Free(nonce);
}

// A new key (a finalisation and a new initialisation) no longer knows the
// old answers; without a key nothing counts as an answer's nonce.
TEST_F(AnswerNonces, TheTagIsTheKeysOfTheTime) {
  const Nonce before = Draw();
  StartAnswerNonces();  // a key that is there stays
  EXPECT_TRUE(IsAnswers(before));
  StopAnswerNonces();
  EXPECT_FALSE(IsAnswers(before));
  const Nonce keyless = Draw();
  EXPECT_FALSE(IsAnswers(keyless));
  StartAnswerNonces();
  EXPECT_FALSE(IsAnswers(before));
  EXPECT_FALSE(IsAnswers(keyless));
  EXPECT_TRUE(IsAnswers(Draw()));
}

}  // namespace
}  // namespace authsvc
