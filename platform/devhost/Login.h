// Logins and sessions at the development host: POST /session checks HTTP
// Basic credentials with the authentication library and opens a session,
// DELETE /session ends one, and the session of each method request is checked
// against the account as the store holds it now. A session belongs to the
// account as it was at login: once the user's stored credential changes (a
// password set anew, the user removed and created again), the session ends
// at its next request.
//
// Thread-safe: the session table and the library are, and Logins holds no
// other state than a counter. Every copy of a password, of the Authorization
// value and of the session secret made here is wiped before it is freed.
#ifndef HALDEN_PLATFORM_DEVHOST_LOGIN_H_
#define HALDEN_PLATFORM_DEVHOST_LOGIN_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <httplib.h>

#include "platform/devhost/AuthHostLibrary.h"
#include "platform/devhost/DevHostOptions.h"
#include "platform/devhost/SessionTable.h"

namespace devhost {

constexpr char kSessionHeader[] = "X-Halden-Session";

// HTTP Basic credentials, wiped when the object goes.
struct BasicCredentials {
  BasicCredentials(const BasicCredentials&) = delete;
  BasicCredentials& operator=(const BasicCredentials&) = delete;
  BasicCredentials() = default;
  ~BasicCredentials();

  std::string user;
  std::string password;
};

enum class BasicDecoding {
  kOk,
  kNotBasic,   // no Authorization value of the Basic scheme
  kNotBase64,  // its text is not standard base64
  kNoColon,    // the decoded text has no ":" between user and password
};

// Decodes the Authorization value `header` ("Basic <base64 of user:password>",
// the scheme's letter case ignored) into *out, split at the first colon; NUL
// bytes are kept (the caller refuses them). On anything but kOk, *out is left
// empty, and nothing of the text is kept: it may be a password.
BasicDecoding DecodeBasicCredentials(const std::string& header, BasicCredentials* out);

// Where a request's session stands.
enum class SessionState {
  kLive,
  kUnknown,            // no such session, or it expired
  kUserGone,           // the store holds no user of its name now
  kCredentialChanged,  // the user's stored credential is not the one of the login
  kLookupFailed,       // the library could not answer (lookupResult says why)
};

struct SessionCheck {
  SessionState state = SessionState::kUnknown;
  std::shared_ptr<const Session> session;  // null when kUnknown
  VerifiedUser current;                    // the user as the store holds it now, when kLive
  int lookupResult = 0;
};

// Looks a user up as AuthHostLibrary::Lookup does.
using UserLookup = std::function<int(const std::string& name, VerifiedUser* user)>;

// Finds session `id` in *sessions and looks its user up through `lookup`; a
// session whose user is gone or whose credential changed is removed.
SessionCheck CheckSession(SessionTable* sessions, const std::string& id, const UserLookup& lookup);

class Logins {
 public:
  Logins(const Logins&) = delete;
  Logins& operator=(const Logins&) = delete;

  // `auth`, `sessions` and `options` must outlive the object.
  Logins(const AuthHostLibrary& auth, SessionTable* sessions, const DevHostOptions& options);

  // POST /session and DELETE /session.
  void HandleLogin(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader);
  void HandleLogout(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);

  // The session of a method request (its X-Halden-Session header): true with
  // *check filled when the request may go on (state kLive; with no header,
  // when anonymous requests are allowed, the session is null); false with
  // the refusal answered and logged.
  bool AdmitRequest(const httplib::Request& req, httplib::Response& res, SessionCheck* check);

  unsigned long FailedLogins() const { return failedLogins_.load(); }

 private:
  // Answers 401 to a login and logs it, naming `user` when it is given.
  void RefuseLogin(const httplib::Request& req, httplib::Response& res, const std::string* user);
  // The login answer of `session` into *body.
  [[nodiscard]] bool AnswerBody(const Session& session, const VerifiedUser& verified,
                                std::string* body) const;

  const AuthHostLibrary& auth_;
  SessionTable* const sessions_;
  const DevHostOptions& options_;
  std::atomic<unsigned long> failedLogins_{0};
};

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_LOGIN_H_
