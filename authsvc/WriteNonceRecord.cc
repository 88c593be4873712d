/*
 * Remembers which nonces each session has already written with, in a hash table guarded by one
 * mutex. FieldDecryption gets its table key from DigestOf, asks Contains before decrypting and
 * calls Record once the fields are sound. The lock is released between those two calls, so Record
 * searches again itself, and of two requests racing with one nonce just one gets true.
 */
#include "authsvc/WriteNonceRecord.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace authsvc {
namespace {

// Holds a mutex for one scope.
class Hold {
 public:
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  explicit Hold(halden::kel::osdep::Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~Hold() { (void)mutex_.Unlock(); }

 private:
  halden::kel::osdep::Mutex& mutex_;
};

// Feeds the length as four bytes, high byte first, so 300 goes in as 0, 0, 1, 44.
void PutLength(CryptoPP::SHA256& hash, int length) {
  const uint32_t n = static_cast<uint32_t>(length);
  const CryptoPP::byte bytes[4] = {
      static_cast<CryptoPP::byte>(n >> 24), static_cast<CryptoPP::byte>(n >> 16),
      static_cast<CryptoPP::byte>(n >> 8), static_cast<CryptoPP::byte>(n)};
  hash.Update(bytes, sizeof bytes);
}

}  // namespace

WriteNonceRecord::Digest WriteNonceRecord::DigestOf(const char* secret, int secretLength,
                                                    const void* credential, int credentialLength) {
  assert(secretLength >= 0 && credentialLength >= 0);
  // Each part with its length before it, so that no two pairs of parts hash
  // alike. The hash's state is wiped when it goes.
  CryptoPP::SHA256 hash;
  PutLength(hash, secretLength);
  if (secretLength > 0) {
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(secret), static_cast<size_t>(secretLength));
  }
  PutLength(hash, credentialLength);
  if (credentialLength > 0) {
    hash.Update(static_cast<const CryptoPP::byte*>(credential),
                static_cast<size_t>(credentialLength));
  }
  Digest digest;
  hash.TruncatedFinal(digest.data(), digest.size());
  return digest;
}

size_t WriteNonceRecord::DigestHash::operator()(const Digest& digest) const {
  // The digest's bytes are uniform already.
  size_t h;
  // Copied rather than read through a cast pointer, since a byte array need not be aligned for
  // size_t.
  std::memcpy(&h, digest.data(), sizeof h);
  return h;
}

WriteNonceRecord::WriteNonceRecord(uint32_t sessions, uint32_t noncesPerSession)
    : sessions_(sessions), noncesPerSession_(noncesPerSession) {
  assert(sessions >= 1 && noncesPerSession >= 1);
}

bool WriteNonceRecord::Contains(const Digest& session, const Nonce& nonce) const {
  const Hold hold(mutex_);
  const auto found = table_.find(session);
  if (found == table_.end()) return false;
  const std::vector<Nonce>& nonces = found->second.nonces;
  return std::find(nonces.begin(), nonces.end(), nonce) != nonces.end();
}

bool WriteNonceRecord::Record(const Digest& session, const Nonce& nonce) {
  const Hold hold(mutex_);
  auto found = table_.find(session);
  if (found == table_.end()) {
    // Room is made before the insertion: a new entry starts with lastWrite 0 and would itself be
    // picked as the oldest.
    if (table_.size() >= sessions_) DropOldestSession();
    found = table_.emplace(session, Session()).first;
  }
  Session& s = found->second;
  if (std::find(s.nonces.begin(), s.nonces.end(), nonce) != s.nonces.end()) return false;
  if (s.nonces.size() < noncesPerSession_) {
    s.nonces.push_back(nonce);
  } else {
    // With a limit of 3 and A, B, C stored, D replaces A and oldest becomes 1; after slot 2 it
    // wraps to 0.
    s.nonces[s.oldest] = nonce;
    s.oldest = (s.oldest + 1) % noncesPerSession_;
  }
  // A repeated nonce returned above, so it does not make its session look more recent.
  s.lastWrite = ++clock_;
  return true;
}

void WriteNonceRecord::Clear() {
  const Hold hold(mutex_);
  table_.clear();
}

uint32_t WriteNonceRecord::SessionCount() const {
  const Hold hold(mutex_);
  return static_cast<uint32_t>(table_.size());
}

void WriteNonceRecord::DropOldestSession() {
  auto oldest = table_.begin();
  for (auto it = table_.begin(); it != table_.end(); ++it) {
    // Clock values start at 1 and grow with each recorded nonce, so the smallest marks the longest
    // idle session.
    if (it->second.lastWrite < oldest->second.lastWrite) oldest = it;
  }
  if (oldest != table_.end()) table_.erase(oldest);
}

WriteNonceRecord& WriteNonces() {
  static WriteNonceRecord record(WriteNonceRecord::kSessions, WriteNonceRecord::kNoncesPerSession);
  return record;
}

}  // namespace authsvc
