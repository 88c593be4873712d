// Request bodies at the development host: what a request may declare (its
// framing headers), reading a body within its limits of size and time, and
// refusing one without reading it. The limits:
//
//   - at most kMaxBodyLength bytes (413, the reading stops there);
//   - at most kMaxFormFields form fields (413; see UrlEncoded);
//   - a Content-Length of plain decimal digits, given once (400);
//   - not multipart (415), whatever its length;
//   - a body arrives within kBodyGraceSeconds of its headers plus one second
//     for every kBodyMinRate bytes received (408), and no wait for its next
//     bytes lasts longer than kReadWaitSeconds (408).
//
// A body refused before its end is answered with "Connection: close", and the
// connection is closed after the answer: its unread rest would otherwise be
// taken for the next request. Stateless and thread-safe.
#ifndef HALDEN_PLATFORM_DEVHOST_REQUESTBODY_H_
#define HALDEN_PLATFORM_DEVHOST_REQUESTBODY_H_

#include <chrono>
#include <cstdint>
#include <string>

#include <httplib.h>

#include "platform/devhost/DevHostOptions.h"

namespace devhost {

constexpr uint32_t kMaxBodyLength = kMaxBodyBytes;
constexpr uint32_t kMaxFormFields = 1024;
constexpr uint32_t kBodyGraceSeconds = 20;
constexpr uint32_t kBodyMinRate = 500;  // bytes a second
constexpr int kReadWaitSeconds = 10;

// When a body is late: it began at `start` (its headers were read), and must
// then arrive at kBodyMinRate bytes a second after a grace of
// kBodyGraceSeconds.
class BodyDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BodyDeadline(Clock::time_point start) : start_(start) {}

  // True when `received` bytes by `now` are too few.
  bool Passed(uint64_t received, Clock::time_point now) const;

 private:
  const Clock::time_point start_;
};

// The framing of `req` checked before any body is read: returns 0, or the
// status that refuses it (415 for a multipart body, whatever its length; 400
// for a Content-Length that is not plain decimal digits or is given more than
// once; 413 for one over kMaxBodyLength) with the reason in *why. (The server
// library drops blanks around a header's value, as HTTP allows, before it
// gets here.)
int CheckBodyFraming(const httplib::Request& req, std::string* why);

// Answers `status` with the JSON error `message` and closes the connection
// once the answer is out, the unread rest of the body with it.
void AnswerAndClose(httplib::Response& res, int status, const std::string& message);

// Checks the framing of `req` (CheckBodyFraming); when it is refused,
// answers it (AnswerAndClose), writes its log line and returns the status.
// Returns 0 otherwise.
int RefuseBadFraming(const httplib::Request& req, httplib::Response& res);

// Reads the whole body of `req` through `reader` into *body (wiped and
// emptied first; its old blocks are wiped as it grows). Returns true; or
// false with the refusal answered (AnswerAndClose), its log line written and
// *body wiped and empty. A request that declares neither a length nor chunks
// has an empty body.
bool ReadRequestBody(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader, std::string* body);

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_REQUESTBODY_H_
