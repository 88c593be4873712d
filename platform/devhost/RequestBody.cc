/*
 * Reads a request body under limits of size and time, and turns away a body that breaks them. The
 * headers are checked first, so a bad declaration is refused before a byte is read; the reader's
 * callback then watches the size and pace of what arrives. Refusals share one answer function that
 * also ends the connection, because unread bytes may still be on it. The callback only notes why
 * it stopped, and the answer is given after the reader returns.
 */
#include "platform/devhost/RequestBody.h"

#include <cstdlib>
#include <memory>

#include "platform/devhost/HostText.h"
#include "platform/devhost/SecretText.h"

namespace devhost {
namespace {

using Clock = BodyDeadline::Clock;

// Stricter than strtoull, which would take "+5", "-5" or leading blanks.
bool IsDecimal(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < '0' || u > '9') return false;
  }
  return true;
}

// The value of a decimal text (IsDecimal), or UINT64_MAX when it has more
// than 19 significant digits.
uint64_t DecimalValue(const std::string& text) {
  // Leading zeros do not count as digits: "0005" gives 5 and "000" gives 0. Nineteen digits always
  // fit in 64 bits, so strtoull cannot overflow below.
  size_t first = text.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  if (text.size() - first > 19) return UINT64_MAX;
  return std::strtoull(text.c_str() + first, nullptr, 10);
}

bool IsChunked(const httplib::Request& req) {
  const std::string coding = req.get_header_value("Transfer-Encoding");
  // 7 is the length of "chunked", which turns the prefix test into a comparison of the whole
  // value.
  return coding.size() == 7 && StartsWithNoCase(coding, "chunked");
}

std::string OverTheLimit() {
  return "body over the limit of " + std::to_string(kMaxBodyLength) + " bytes";
}

}  // namespace

bool BodyDeadline::Passed(uint64_t received, Clock::time_point now) const {
  // In milliseconds: 5000 bytes received allow 20000 + 5000 * 1000 / 500 = 30000, so the body is
  // late after 30 seconds.
  const uint64_t allowedMillis =
      uint64_t{kBodyGraceSeconds} * 1000 + received * 1000 / kBodyMinRate;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
  // The test for a positive value comes before the cast, which would turn a negative time into a
  // huge one.
  return elapsed.count() > 0 && static_cast<uint64_t>(elapsed.count()) > allowedMillis;
}

int CheckBodyFraming(const httplib::Request& req, std::string* why) {
  if (StartsWithNoCase(req.get_header_value("Content-Type"), "multipart/")) {
    *why = "a multipart body; form fields come as application/x-www-form-urlencoded";
    return 415;
  }
  const size_t lengths = req.get_header_value_count("Content-Length");
  if (lengths > 1) {
    *why = "Content-Length given " + std::to_string(lengths) + " times";
    return 400;
  }
  if (lengths == 1) {
    const std::string declared = req.get_header_value("Content-Length");
    if (!IsDecimal(declared)) {
      *why = "Content-Length \"" + Printable(declared) + "\" is not a decimal number";
      return 400;
    }
    // A number too long for DecimalValue comes back as UINT64_MAX and so is refused here as too
    // large.
    if (DecimalValue(declared) > kMaxBodyLength) {
      *why = OverTheLimit();
      return 413;
    }
  }
  // A request without Content-Length passes; the size of a chunked body is checked while it is
  // read.
  return 0;
}

void AnswerAndClose(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_header("Connection", "close");
  // Held by shared_ptr and captured by value, because the server calls the provider after this
  // function has returned.
  const auto text =
      std::make_shared<const std::string>("{\"error\":" + JsonString(message) + "}\n");
  // The server library closes a connection only when writing an answer
  // fails: the provider writes the whole answer and then reports a failure.
  res.set_content_provider(text->size(), "application/json",
                           [text](size_t offset, size_t, httplib::DataSink& sink) {
                             sink.write(text->data() + offset, text->size() - offset);
                             return false;
                           });
}

int RefuseBadFraming(const httplib::Request& req, httplib::Response& res) {
  std::string why;
  const int refused = CheckBodyFraming(req, &why);
  if (refused != 0) {
    AnswerAndClose(res, refused, why);
    LogRequest(req, refused, nullptr, why);
  }
  return refused;
}

bool ReadRequestBody(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader, std::string* body) {
  WipeBlock(body);
  if (RefuseBadFraming(req, res) != 0) return false;
  const bool chunked = IsChunked(req);
  // Without this return the reader would be called for a body that was never announced.
  if (!chunked && !req.has_header("Content-Length")) return true;
  if (!chunked) {
    // Checked above: at most kMaxBodyLength.
    body->reserve(static_cast<size_t>(DecimalValue(req.get_header_value("Content-Length"))));
  }

  enum class Stop { kNone, kTooLong, kTooSlow };
  Stop stop = Stop::kNone;
  const Clock::time_point start = Clock::now();
  const BodyDeadline deadline(start);
  Clock::time_point lastData = start;
  uint64_t received = 0;
  const bool read = reader([&](const char* data, size_t length) {
    lastData = Clock::now();
    received += length;
    // Written as a subtraction so that it cannot overflow; the body never exceeds the limit, so it
    // cannot go below zero either. The piece that is too long is not appended.
    if (length > kMaxBodyLength - body->size()) {
      stop = Stop::kTooLong;
      return false;
    }
    AppendWiping(body, std::string_view(data, length), kMaxBodyLength);
    // Checked only when data arrives; a client that sends nothing is caught by the read timeout,
    // handled below.
    if (deadline.Passed(received, lastData)) {
      stop = Stop::kTooSlow;
      return false;
    }
    return true;
  });
  if (read && stop == Stop::kNone) return true;

  // The caller must not see part of a body, so what was read is wiped on every failure.
  WipeBlock(body);
  // A read that failed after waiting out kReadWaitSeconds was a stall.
  const auto waited = Clock::now() - lastData;
  // The half second allows for a timeout that fires a little early: a failure after 9.6 s of
  // silence is 408, one after 2 s is 400.
  if (stop == Stop::kNone &&
      waited >= std::chrono::seconds(kReadWaitSeconds) - std::chrono::milliseconds(500)) {
    stop = Stop::kTooSlow;
  }
  switch (stop) {
    case Stop::kTooLong:
      AnswerAndClose(res, 413,
                     "the body is longer than " + std::to_string(kMaxBodyLength) + " bytes");
      LogRequest(req, 413, nullptr, OverTheLimit());
      break;
    case Stop::kTooSlow: {
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
      AnswerAndClose(res, 408, "the body came too slowly");
      LogRequest(req, 408, nullptr,
                 "body too slow: " + std::to_string(received) + " bytes in " +
                     std::to_string(seconds) + " s; a body must come at " +
                     std::to_string(kBodyMinRate) + " bytes a second after " +
                     std::to_string(kBodyGraceSeconds) + " s, with no wait over " +
                     std::to_string(kReadWaitSeconds) + " s");
      break;
    }
    case Stop::kNone:
      // The reader failed on its own, before a limit was broken or the wait ran out.
      AnswerAndClose(res, 400, "the body could not be read");
      LogRequest(req, 400, nullptr, "the body could not be read");
      break;
  }
  return false;
}

}  // namespace devhost
