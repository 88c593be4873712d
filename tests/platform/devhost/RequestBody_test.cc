#include "platform/devhost/RequestBody.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace devhost {
namespace {

// A body may take the grace period, then one second more for every
// kBodyMinRate bytes it brought.
TEST(RequestBody, DeadlineAllowsTheGraceThenTheMinimumRate) {
  const BodyDeadline::Clock::time_point start{};
  const BodyDeadline deadline(start);
  const struct {
    uint64_t received;
    long long millis;
    bool passed;
  } rows[] = {
      {0, 0, false},
      {0, 20000, false},
      {0, 20001, true},
      {19, 20999, true},
      {500, 21000, false},
      {500, 21001, true},
      {10000, 40000, false},
      {10000, 40001, true},
      {kMaxBodyLength, 20000, false},
      {kMaxBodyLength, 33574000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.received) + " bytes in " + std::to_string(row.millis) + " ms");
    EXPECT_EQ(deadline.Passed(row.received, start + std::chrono::milliseconds(row.millis)),
              row.passed);
  }
}

TEST(RequestBody, FramingTable) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const struct {
    Headers headers;
    int status;
  } rows[] = {
      {{}, 0},
      {{{"Content-Length", "0"}}, 0},
      {{{"Content-Length", "16777216"}}, 0},
      {{{"Content-Length", "000000000000000000000000016777216"}}, 0},
      {{{"Content-Length", "16777217"}}, 413},
      {{{"Content-Length", "99999999999999999999999999"}}, 413},
      {{{"Transfer-Encoding", "chunked"}}, 0},
      {{{"Content-Length", ""}}, 400},
      {{{"Content-Length", "abc"}}, 400},
      {{{"Content-Length", "1e3"}}, 400},
      {{{"Content-Length", "5, 5"}}, 400},
      {{{"Content-Length", "-1"}}, 400},
      {{{"Content-Length", "+5"}}, 400},
      {{{"Content-Length", "0x10"}}, 400},
      {{{"Content-Length", "5"}, {"Content-Length", "5"}}, 400},
      {{{"Content-Type", "multipart/form-data; boundary=b"}, {"Content-Length", "5"}}, 415},
      {{{"Content-Type", "Multipart/Mixed"}, {"Content-Length", "999999999"}}, 415},
      {{{"Content-Type", "multipart/form-data"}, {"Content-Length", "x"}}, 415},
      {{{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", "5"}}, 0},
  };
  for (const auto& row : rows) {
    httplib::Request req;
    std::string trace;
    for (const auto& header : row.headers) {
      req.headers.emplace(header.first, header.second);
      trace += header.first + ": " + header.second + "; ";
    }
    SCOPED_TRACE(trace);
    std::string why = "unchanged";
    EXPECT_EQ(CheckBodyFraming(req, &why), row.status);
    EXPECT_EQ(why == "unchanged", row.status == 0) << why;
  }
}

}  // namespace
}  // namespace devhost
