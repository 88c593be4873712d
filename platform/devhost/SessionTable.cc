#include "platform/devhost/SessionTable.h"

#include <errno.h>
#include <sys/random.h>

#include <cassert>
#include <utility>

#include "authsvc/SecureBlock.h"

namespace devhost {

bool FillRandom(void* out, size_t length) {
  unsigned char* p = static_cast<unsigned char*>(out);
  while (length > 0) {
    const ssize_t n = getrandom(p, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

bool SameUser(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Session::~Session() { authsvc::internal::WipeString(secret); }

bool Session::HoldsCredential(const std::string& digest) const {
  if (digest.size() != credentialDigest.size()) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < digest.size(); ++i) {
    differ |= static_cast<unsigned char>(digest[i] ^ credentialDigest[i]);
  }
  return differ == 0;
}

SessionTable::SessionTable(std::chrono::seconds idleTimeout, std::chrono::seconds lifetime,
                           size_t capacity, std::function<Clock::time_point()> now)
    : idleTimeout_(idleTimeout), lifetime_(lifetime), capacity_(capacity), now_(std::move(now)) {
  assert(capacity_ > 0);
}

std::shared_ptr<const Session> SessionTable::Create(const std::string& user,
                                                    const std::string& credentialDigest,
                                                    bool withSecret, CreateFailure* failure) {
  *failure = CreateFailure::kNoRandom;
  auto session = std::make_shared<Session>();
  session->user = user;
  session->credentialDigest = credentialDigest;
  if (withSecret) {
    session->secret.assign(kSecretLength, '\0');
    if (!FillRandom(&session->secret[0], kSecretLength)) return nullptr;
    session->hasSecret = true;
  }
  char idBytes[kIdLength];
  if (!FillRandom(idBytes, sizeof idBytes)) return nullptr;
  static const char kHex[] = "0123456789abcdef";
  session->id.reserve(2 * sizeof idBytes);
  for (char byte : idBytes) {
    const unsigned char u = static_cast<unsigned char>(byte);
    session->id.push_back(kHex[u >> 4]);
    session->id.push_back(kHex[u & 15]);
  }

  std::lock_guard<std::mutex> hold(lock_);
  const Clock::time_point now = now_();
  SweepLocked(now);
  while (sessions_.size() >= capacity_) {
    auto oldest = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (!SameUser(it->second.session->user, user)) continue;
      if (oldest == sessions_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest == sessions_.end()) {
      *failure = CreateFailure::kFull;
      return nullptr;
    }
    sessions_.erase(oldest);
  }
  sessions_[session->id] = Entry{session, now, now};
  *failure = CreateFailure::kNone;
  return session;
}

std::shared_ptr<const Session> SessionTable::Find(const std::string& id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  const Clock::time_point now = now_();
  if (ExpiredLocked(it->second, now)) {
    sessions_.erase(it);
    return nullptr;
  }
  it->second.lastUse = now;
  return it->second.session;
}

bool SessionTable::Remove(const std::string& id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  const bool live = !ExpiredLocked(it->second, now_());
  sessions_.erase(it);
  return live;
}

size_t SessionTable::Size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sessions_.size();
}

bool SessionTable::ExpiredLocked(const Entry& entry, Clock::time_point now) const {
  return now - entry.lastUse >= idleTimeout_ || now - entry.created >= lifetime_;
}

void SessionTable::SweepLocked(Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (ExpiredLocked(it->second, now)) {
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace devhost
