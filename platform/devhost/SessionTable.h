// The development host's sessions: who logged in, found again by the session
// id that later requests carry, and which credential the account held then.
// What the user may do is not kept here: the host looks it up in the store
// for each request.
//
// Thread-safe: every operation takes the table's lock. A session is handed out
// as a shared pointer to a constant record, so a request keeps its view even
// when the session is removed or expires meanwhile. Secrets are wiped when the
// last holder lets a record go.
#ifndef HALDEN_PLATFORM_DEVHOST_SESSIONTABLE_H_
#define HALDEN_PLATFORM_DEVHOST_SESSIONTABLE_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devhost {

// Fills `length` bytes at `out` from the kernel's random source; false when it
// cannot be read.
[[nodiscard]] bool FillRandom(void* out, size_t length);

struct Session {
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session() = default;
  ~Session();

  std::string id;    // kIdLength random bytes in hex
  std::string user;  // the name as the store spelt it at login
  // The digest of the user's stored credential at login; a session belongs
  // to the account as it was then.
  std::string credentialDigest;
  bool hasSecret = false;
  std::string secret;  // kSecretLength random bytes when hasSecret

  // True when `digest` is the credential digest of the login (compared in
  // time independent of where they differ).
  bool HoldsCredential(const std::string& digest) const;
};

class SessionTable {
 public:
  using Clock = std::chrono::steady_clock;

  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;
  SessionTable(SessionTable&&) = delete;
  SessionTable& operator=(SessionTable&&) = delete;

  static constexpr size_t kSecretLength = 32;
  static constexpr size_t kIdLength = 32;

  // Why Create made no session.
  enum class CreateFailure {
    kNone,
    kFull,      // the table is full of other users' live sessions
    kNoRandom,  // the random source failed
  };

  // Sessions expire `idleTimeout` after their last use, and `lifetime` after
  // the login whatever their use. At most `capacity` live at once. `now` is
  // the clock (tests pass their own). REQUIRES: capacity > 0.
  SessionTable(std::chrono::seconds idleTimeout, std::chrono::seconds lifetime, size_t capacity,
               std::function<Clock::time_point()> now = Clock::now);

  // A new session for `user`, whose stored credential has the digest
  // `credentialDigest`, with a fresh random secret when `withSecret`.
  // When the table is full, the least recently used of `user`'s own sessions
  // (names compared ignoring ASCII case, as the store compares them) makes
  // room: one user's logins never end another user's session. Null, with the
  // reason in *failure, when `user` holds none then (kFull) or the random
  // source fails (kNoRandom); *failure is kNone otherwise.
  std::shared_ptr<const Session> Create(const std::string& user,
                                        const std::string& credentialDigest, bool withSecret,
                                        CreateFailure* failure);

  // The live session `id`, its idle time restarted; null when it is unknown or
  // has expired (an expired one is removed).
  std::shared_ptr<const Session> Find(const std::string& id);

  // Ends session `id`; false when there was no live one.
  bool Remove(const std::string& id);

  // The number of sessions held, expired ones not yet swept included.
  size_t Size() const;

 private:
  struct Entry {
    std::shared_ptr<const Session> session;
    Clock::time_point created;
    Clock::time_point lastUse;
  };

  bool ExpiredLocked(const Entry& entry, Clock::time_point now) const;
  void SweepLocked(Clock::time_point now);

  const Clock::duration idleTimeout_;
  const Clock::duration lifetime_;
  const size_t capacity_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex lock_;
  std::map<std::string, Entry> sessions_;
};

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_SESSIONTABLE_H_
