// Test helper: an HTTP client of the development host that does what a real
// client does: logs in, derives the credential bytes from its password, the
// salt and the iteration count, decrypts encrypted answers and encrypts XML
// form fields (authsvc/PayloadProtocol.md).
//
// One object per thread: each holds one connection.
#ifndef HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTCLIENT_H_
#define HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTCLIENT_H_

#include <httplib.h>

#include <map>
#include <memory>
#include <string>

namespace devhost {
namespace testing {

// Percent-encodes everything but letters, digits and "-._~".
std::string UrlEncode(const std::string& text);
// "a=1&b=2" from the pairs, both sides encoded.
std::string FormBody(const std::map<std::string, std::string>& fields);

// The answer of one request.
struct Answer {
  int status = -1;  // -1: no answer (connection failed)
  std::string body;
  std::string contentType;
  std::string params;        // the X-HALDEN-AUTH-PARAMS header, "" when absent
  std::string authenticate;  // the WWW-Authenticate header
};

class DevHostClient {
 public:
  DevHostClient(const DevHostClient&) = delete;
  DevHostClient& operator=(const DevHostClient&) = delete;

  // `caFile` non-empty: HTTPS, verifying the host's certificate against it.
  DevHostClient(int port, const std::string& caFile = std::string());

  // POST /session with Basic credentials (and "?payload=clear" when asked).
  // On 200 the session, its secret and the credential bytes are kept.
  Answer Login(const std::string& user, const std::string& password, bool clearPayload = false);

  // POST /auth/<method>?<query> with the form `fields`; the session header is
  // sent when logged in.
  Answer Post(const std::string& method, const std::map<std::string, std::string>& fields,
              const std::string& query = std::string());
  // GET /auth/<method>?<query>.
  Answer Get(const std::string& method, const std::string& query = std::string());
  // POST /auth/<method> with `body` as it stands and the Content-Type
  // `type`; with Content-Length, or chunked when `chunked`.
  Answer PostBody(const std::string& method, const std::string& body, const std::string& type,
                  bool chunked = false);

  // The plaintext of an encrypted answer, decrypted with this session's key
  // material and the answer's nonce; "" when decryption fails.
  std::string Decrypt(const Answer& answer) const;
  // The body of `answer` as XML: decrypted when it came encrypted.
  std::string Xml(const Answer& answer) const;
  // The form fields that carry `xmlFields` encrypted (URL-safe base64, one
  // fresh nonce in "x"), merged with the clear `other` fields.
  std::map<std::string, std::string> EncryptFields(
      const std::map<std::string, std::string>& xmlFields,
      const std::map<std::string, std::string>& other = {}) const;

  const std::string& SessionId() const { return session_; }
  void SetSessionId(const std::string& id) { session_ = id; }
  bool HasSecret() const { return !secret_.empty(); }
  httplib::Client& Http() { return *http_; }

 private:
  Answer ToAnswer(const httplib::Result& result) const;
  httplib::Headers SessionHeaders() const;

  std::unique_ptr<httplib::Client> http_;
  std::string session_;
  std::string secret_;      // bytes
  std::string credential_;  // bytes
};

// A plain TCP connection to the host on 127.0.0.1, for requests that no HTTP
// client library sends: bytes as they stand, at the pace the test chooses.
// Send and Read may run on two threads at once; each wait is bounded.
class RawConnection {
 public:
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  explicit RawConnection(int port);
  ~RawConnection();

  bool Connected() const { return fd_ >= 0; }
  // Sends all of `bytes`; false once the host no longer takes them.
  bool Send(const std::string& bytes);
  // What the host sends until it closes the connection (*closed then true)
  // or `seconds` pass (*closed false).
  std::string ReadToClose(int seconds, bool* closed);

 private:
  int fd_ = -1;
};

// The status of the first HTTP answer in `bytes`, or -1.
int StatusOf(const std::string& bytes);

}  // namespace testing
}  // namespace devhost

#endif  // HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTCLIENT_H_
