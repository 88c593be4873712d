// A bounded record of the nonces that encrypted writes have used, kept per
// session, so that a write seen on the wire cannot be carried out a second
// time. A session is known by a digest of its key material (SHA-256 of the
// session secret and the credential bytes, cut to 16 bytes), never by the
// secret itself.
//
// Each session keeps its last noncesPerSession nonces (the oldest goes when a
// new one comes); at most `sessions` sessions are kept, and a new session
// that finds the record full drops the one whose last write is the oldest.
// Thread-safe: every operation takes the record's own mutex.
#ifndef HALDEN_AUTHSVC_WRITENONCERECORD_H_
#define HALDEN_AUTHSVC_WRITENONCERECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "authsvc/PayloadCipher.h"
#include "foundation/osdep/Mutex.h"

namespace authsvc {

class WriteNonceRecord {
 public:
  WriteNonceRecord(const WriteNonceRecord&) = delete;
  WriteNonceRecord& operator=(const WriteNonceRecord&) = delete;
  WriteNonceRecord(WriteNonceRecord&&) = delete;
  WriteNonceRecord& operator=(WriteNonceRecord&&) = delete;

  // The bounds of the service's record: as many sessions as the host's
  // session table holds by default, so that a user who opens sessions of
  // their own and writes in each cannot push another session out before the
  // host's table is full; 128 nonces of 16 bytes each, so at most 8 MiB of
  // nonces, taken only as sessions write (a session's nonces grow with its
  // writes).
  static constexpr uint32_t kSessions = 4096;
  static constexpr uint32_t kNoncesPerSession = 128;

  static constexpr size_t kDigestLength = 16;
  using Digest = std::array<unsigned char, kDigestLength>;
  using Nonce = std::array<unsigned char, kPayloadNonceLength>;

  // The digest that stands for a session's key material.
  // REQUIRES: secretLength and credentialLength >= 0; each pointer may be null
  // only with a length of 0.
  static Digest DigestOf(const char* secret, int secretLength, const void* credential,
                         int credentialLength);

  // REQUIRES: sessions >= 1, noncesPerSession >= 1.
  WriteNonceRecord(uint32_t sessions, uint32_t noncesPerSession);
  ~WriteNonceRecord() = default;

  // True when `nonce` is among the recorded nonces of session `session`.
  bool Contains(const Digest& session, const Nonce& nonce) const;
  // Records `nonce` for `session`. Returns false, changing nothing, when it is
  // recorded already (a write that came twice). std::bad_alloc passes to the
  // caller with the nonce not recorded.
  [[nodiscard]] bool Record(const Digest& session, const Nonce& nonce);
  // Forgets every session.
  void Clear();
  // The number of sessions kept.
  uint32_t SessionCount() const;

 private:
  struct DigestHash {
    size_t operator()(const Digest& digest) const;
  };
  struct Session {
    std::vector<Nonce> nonces;  // up to noncesPerSession_, then a ring
    uint32_t oldest = 0;        // where the next nonce goes once full
    uint64_t lastWrite = 0;     // the record's clock at the last Record
  };
  // Drops the session whose last write is the oldest. REQUIRES: mutex_ held.
  void DropOldestSession();

  const uint32_t sessions_;
  const uint32_t noncesPerSession_;
  mutable halden::kel::osdep::Mutex mutex_;
  std::unordered_map<Digest, Session, DigestHash> table_;
  uint64_t clock_ = 0;
};

// The service's one record; it lives as long as the loaded library, across
// finalisation and a new initialisation.
WriteNonceRecord& WriteNonces();

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_WRITENONCERECORD_H_
