/*
 * Turns HTTP Basic credentials into a session and decides whether later requests may use it. A
 * login passes through decoding, the library's check, the creation of a session and an answer
 * built in a wiped buffer; a stage that fails ends the request with its own refusal. Later
 * requests bring the session id back in a header, and the account is looked up again before they
 * go on. The handlers work on one session table, and refused logins share one atomic counter.
 */
#include "platform/devhost/Login.h"

#include <cstdint>
#include <utility>

#include "authsvc/Base64.h"
#include "platform/devhost/HostText.h"
#include "platform/devhost/RequestBody.h"
#include "platform/devhost/SecretText.h"

namespace devhost {
namespace {

constexpr char kAuthenticateValue[] = "Basic realm=\"haldenauth-devhost\", charset=\"UTF-8\"";
constexpr char kJson[] = "application/json";

// The message passes through JsonString, so callers give plain text without escaping it.
void JsonError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"error\":" + JsonString(message) + "}\n", kJson);
}

}  // namespace

BasicCredentials::~BasicCredentials() {
  WipeBlock(&user);
  WipeBlock(&password);
}

// Works in place on the header's text and copies out only at the end. For example, "Basic
// YTpiOmM=" decodes to "a:b:c", which gives user "a" and password "b:c": a password may hold
// colons, a user name may not.
BasicDecoding DecodeBasicCredentials(const std::string& header, BasicCredentials* out) {
  // Emptied before the first return, so that an object used again never shows the credentials of
  // an earlier call.
  WipeBlock(&out->user);
  WipeBlock(&out->password);
  if (!StartsWithNoCase(header, "Basic ")) return BasicDecoding::kNotBasic;
  // 6 is the length of "Basic " with its blank; further blanks before and after the base64 text
  // are skipped.
  size_t start = 6;
  while (start < header.size() && header[start] == ' ') ++start;
  size_t end = header.size();
  while (end > start && header[end - 1] == ' ') --end;
  const char* const begin = header.data() + start;
  const uint32_t size = authsvc::Base64DecodedLength(begin, header.data() + end);
  // Both values end the decoding here, so the buffer below has at least one byte and is never
  // sized from 0xFFFFFFFF.
  if (size == 0 || size == UINT32_C(0xFFFFFFFF)) return BasicDecoding::kNotBase64;
  std::string decoded(size, '\0');
  // Declared right after the buffer so that the early returns below wipe it too.
  WipeOnExit wipeDecoded(&decoded);
  if (authsvc::Base64DecodeRange(begin, header.data() + end, &decoded[0], &decoded[0] + size,
                                 false) != 0) {
    return BasicDecoding::kNotBase64;
  }
  const size_t colon = decoded.find(':');
  if (colon == std::string::npos) return BasicDecoding::kNoColon;
  out->user.assign(decoded, 0, colon);
  out->password.assign(decoded, colon + 1, std::string::npos);
  return BasicDecoding::kOk;
}

// The result starts as kUnknown with no session, and that is what a failed Find returns. Otherwise
// the library's answer is judged first and the credential compared last, because `current` is
// meaningful only after a successful look-up.
SessionCheck CheckSession(SessionTable* sessions, const std::string& id, const UserLookup& lookup) {
  SessionCheck check;
  check.session = sessions->Find(id);
  if (!check.session) return check;
  check.lookupResult = lookup(check.session->user, &check.current);
  if (check.lookupResult == HALDENAUTH_HOST_UNKNOWN_USER) {
    // Remove takes the session out of the table, but check.session still holds it, so the caller
    // can name the user in its log line.
    sessions->Remove(id);
    check.state = SessionState::kUserGone;
  } else if (check.lookupResult != HALDENAUTH_HOST_OK) {
    // The session stays in the table here: a store that is out of reach for a while must not log
    // its users out.
    check.state = SessionState::kLookupFailed;
  } else if (!check.session->HoldsCredential(check.current.credentialDigest)) {
    sessions->Remove(id);
    check.state = SessionState::kCredentialChanged;
  } else {
    check.state = SessionState::kLive;
  }
  return check;
}

Logins::Logins(const AuthHostLibrary& auth, SessionTable* sessions, const DevHostOptions& options)
    : auth_(auth), sessions_(sessions), options_(options) {}

// Serves both credentials that cannot be decoded (`user` null) and those that were denied. The
// client gets the same answer for both; only the log tells them apart.
void Logins::RefuseLogin(const httplib::Request& req, httplib::Response& res,
                         const std::string* user) {
  // The atomic increment returns this call's own number, so two logins refused at once log
  // different counts.
  const unsigned long count = ++failedLogins_;
  const std::string who = user != nullptr ? "for user \"" + Printable(*user) + "\" "
                                          : std::string("(credentials without a user name) ");
  LogError("login refused " + who + "from " + Printable(req.remote_addr) + " (" +
           std::to_string(count) + " failed login" + (count == 1 ? "" : "s") + " so far)");
  res.set_header("WWW-Authenticate", kAuthenticateValue);
  JsonError(res, 401, "wrong user name or password");
}

// Returns false when the secret cannot be encoded. *body then holds the start of an answer, which
// the caller must not send and has to wipe.
bool Logins::AnswerBody(const Session& session, const VerifiedUser& verified,
                        std::string* body) const {
  // Reserved for the whole answer; AppendWiping keeps it whole if it is not.
  body->reserve(256 + session.id.size() + session.user.size() + verified.salt.size() +
                2 * SessionTable::kSecretLength);
  AppendWiping(body, "{\"session\":" + JsonString(session.id) +
                         ",\"user\":" + JsonString(session.user) + ",\"secret\":");
  if (session.hasSecret) {
    const char* const secret = session.secret.data();
    const char* const secretEnd = secret + session.secret.size();
    // Sized by the library's own length function, since the encoder writes into a fixed range and
    // does not grow the string.
    std::string encoded(authsvc::Base64EncodedLength(secret, secretEnd), '\0');
    WipeOnExit wipeEncoded(&encoded);
    if (authsvc::Base64EncodeRange(secret, secretEnd, &encoded[0], &encoded[0] + encoded.size(),
                                   false) != 0) {
      return false;
    }
    // Base64 needs no escapes in a JSON string.
    AppendWiping(body, "\"");
    AppendWiping(body, encoded);
    AppendWiping(body, "\"");
  } else {
    // A session without a secret still has the "secret" member, as null, so the answer's shape
    // stays the same.
    AppendWiping(body, "null");
  }
  AppendWiping(body, ",\"salt\":" + JsonString(verified.salt) +
                         ",\"iterations\":" + std::to_string(verified.iterations) +
                         ",\"timeout\":" + std::to_string(options_.sessionTimeoutSeconds) + "}\n");
  return true;
}

// The cheap checks come first: body, then the payload parameter, then the header. The library is
// asked only about credentials that decoded and hold no NUL.
void Logins::HandleLogin(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
  // Used twice, first for the request's body and later for the answer, so one wiper covers both.
  std::string body;
  WipeOnExit wipeBody(&body);
  if (!ReadRequestBody(req, res, reader, &body)) return;  // a login takes no body
  WipeBlock(&body);
  const std::string payload = req.has_param("payload") ? req.get_param_value("payload") : "";
  if (!payload.empty() && payload != "clear" && payload != "encrypted") {
    JsonError(res, 400, "payload is clear or encrypted");
    return;
  }
  std::string header = req.get_header_value("Authorization");
  WipeOnExit wipeHeader(&header);
  BasicCredentials credentials;
  const BasicDecoding decoding = DecodeBasicCredentials(header, &credentials);
  // A request without Basic credentials is challenged but does not count as a failed login,
  // because it made no attempt.
  if (decoding == BasicDecoding::kNotBasic) {
    res.set_header("WWW-Authenticate", kAuthenticateValue);
    JsonError(res, 401, "log in with HTTP Basic credentials");
    LogRequest(req, res.status);
    return;
  }
  if (decoding != BasicDecoding::kOk) {
    // Without its colon the text may well be a password: it is not named.
    RefuseLogin(req, res, nullptr);
    return;
  }

  // The library takes C strings: a NUL would cut the name or the password
  // short, so that "admin\0junk" logged in as "admin".
  const bool usable = credentials.user.find('\0') == std::string::npos &&
                      credentials.password.find('\0') == std::string::npos;
  VerifiedUser verified;
  // An unusable name or password skips the library and takes the path of a denied login, counter
  // included.
  const int result = usable ? auth_.Verify(credentials.user, credentials.password, &verified)
                            : HALDENAUTH_HOST_DENIED;
  // Wiped as soon as the library has answered. The user name stays, as the messages below need it.
  WipeBlock(&credentials.password);
  if (result == HALDENAUTH_HOST_DENIED) {
    RefuseLogin(req, res, &credentials.user);
    return;
  }
  if (result != HALDENAUTH_HOST_OK) {
    LogError("login of \"" + Printable(credentials.user) +
             "\" failed: the authentication library answered " + std::to_string(result) +
             (result == HALDENAUTH_HOST_UNAVAILABLE ? " (its store cannot be opened)" : ""));
    // 503 tells the client that the store is out of reach and a later try may work; other failures
    // are 500.
    res.status = result == HALDENAUTH_HOST_UNAVAILABLE ? 503 : 500;
    return;
  }
  SessionTable::CreateFailure failure = SessionTable::CreateFailure::kNone;
  // Only "clear" makes the third argument false: an absent or empty payload counts as "encrypted".
  // The session is opened under verified.name, the library's form of the name, not the text the
  // client sent.
  const std::shared_ptr<const Session> session =
      sessions_->Create(verified.name, verified.credentialDigest, payload != "clear", &failure);
  if (failure == SessionTable::CreateFailure::kFull) {
    JsonError(res, 503, "the session table is full; try again later");
    LogRequest(req, res.status, nullptr,
               "login of \"" + Printable(verified.name) + "\" refused: all " +
                   std::to_string(options_.maxSessions) + " sessions are other users' and live");
    return;
  }
  if (!session || !AnswerBody(*session, verified, &body)) {
    LogError("cannot create a session: the random source failed");
    // The client never learns the id of a session whose answer failed, so the session would only
    // take up a place in the table.
    if (session) sessions_->Remove(session->id);
    res.status = 500;
    return;
  }
  res.status = 200;
  // The answer carries the session id and perhaps the secret, so no cache may keep it.
  res.set_header("Cache-Control", "no-store");
  SetSecretContent(res, &body, kJson);
  LogRequest(req, res.status, &session->user);
}

// Needs just the session id and does not ask the library, so a logout works while the store is
// down. A missing id and one the table does not hold both give 401.
void Logins::HandleLogout(const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
  std::string body;
  WipeOnExit wipeBody(&body);
  if (!ReadRequestBody(req, res, reader, &body)) return;
  const std::string id = req.get_header_value(kSessionHeader);
  res.status = !id.empty() && sessions_->Remove(id) ? 204 : 401;
  LogRequest(req, res.status);
}

// Every path that returns false has set the status and written a log line, so the caller has
// nothing left to answer.
bool Logins::AdmitRequest(const httplib::Request& req, httplib::Response& res,
                          SessionCheck* check) {
  const std::string id = req.get_header_value(kSessionHeader);
  // An empty header value counts as no header. *check is reset so that nothing from earlier use
  // passes for a session.
  if (id.empty()) {
    *check = SessionCheck();
    if (options_.allowAnonymous) return true;
    JsonError(res, 401,
              "log in first (POST /session), then send the header " + std::string(kSessionHeader));
    LogRequest(req, res.status);
    return false;
  }
  *check = CheckSession(sessions_, id, [this](const std::string& name, VerifiedUser* user) {
    return auth_.Lookup(name, user);
  });
  // Points into the session that *check keeps alive, even when CheckSession has just removed it
  // from the table.
  const std::string* user = check->session ? &check->session->user : nullptr;
  switch (check->state) {
    case SessionState::kLive:
      return true;
    case SessionState::kUnknown:
      JsonError(res, 401, "the session is unknown or has expired");
      LogRequest(req, res.status);
      return false;
    case SessionState::kUserGone:
      JsonError(res, 401, "the user of this session no longer exists");
      LogRequest(req, res.status, user, "the user no longer exists; session ended");
      return false;
    case SessionState::kCredentialChanged:
      JsonError(res, 401, "the session ended: the user's password changed since the login");
      LogRequest(req, res.status, user,
                 "the user's stored credential changed since the login; session ended");
      return false;
    // Leaves the switch for the answer below, which depends on the library's result.
    case SessionState::kLookupFailed:
      break;
  }
  res.status = check->lookupResult == HALDENAUTH_HOST_UNAVAILABLE ? 503 : 500;
  LogRequest(req, res.status, user,
             "the authentication library answered " + std::to_string(check->lookupResult) +
                 " to the look-up of the user");
  return false;
}

}  // namespace devhost
