/*
 * Runs the same request readers against the scripted request of the platform library rather than a
 * hand-written host. Each test sets fields or variables on a request, passes its handle to the
 * function under test and compares the result. Failures are scripted per name, so one request can
 * serve good, missing and failing fields side by side.
 */
#include "authsvc/RequestInputs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/quillon/ScriptedRequest.h"

namespace authsvc {
namespace {

// Built from the length, so a NUL inside the value would show in a comparison.
std::string Text(const halden::kel::LocaleString& s) { return std::string(s.CStr(), s.Length()); }

TEST(RequestInputs, ReadsAFieldByTheTwoCallProtocol) {
  quillon::ScriptedRequest request;
  request.SetFormField("users", "<Users/>");
  request.SetFormField("empty", "");
  request.SetFormField("failing", "<Users/>");
  request.FailFormField("failing", 9, 1);  // reported, then not delivered
  request.SetFormField("unknown size", "<Users/>");
  request.FailFormField("unknown size", 9);  // nonzero with size 0: nothing to read
  struct Row {
    const char* name;
    int result;
    const char* text;  // null: left as it was
  } rows[] = {
      {"users", 0, "<Users/>"},     {"empty", 0, ""},        {"missing", 0, nullptr},
      {"unknown size", 0, nullptr}, {"failing", 9, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    halden::kel::LocaleString out("before");
    EXPECT_EQ(ReadFormDataString(request.Handle(), row.name, out), row.result);
    if (row.result != 0) {
      // "before" has 6 characters and "<Users/>" has 8, so this length shows that out was resized
      // before the fetch failed.
      EXPECT_EQ(out.Length(), 8u);  // size - 1 bytes, content unspecified
    } else {
      EXPECT_EQ(Text(out), row.text != nullptr ? row.text : "before");
    }
    // The terminator must be there in every row, the failed read included.
    EXPECT_EQ(out.CStr()[out.Length()], '\0');
  }
}

TEST(RequestInputs, HttpsInAnyLetterCase) {
  struct Row {
    const char* transport;  // null: no variable
    bool https;
  } rows[] = {{"https", true},   {"HTTPS", true}, {"HtTpS", true}, {"http", false},
              {"https ", false}, {"", false},     {nullptr, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.transport != nullptr ? row.transport : "(none)");
    quillon::ScriptedRequest request;
    if (row.transport != nullptr) request.SetRequestVariable("REQUEST_TRANSPORT", row.transport);
    EXPECT_EQ(IsHttpsRequest(request.Handle()), row.https);
  }
  // A value that only begins with "https" before a NUL is not HTTPS.
  quillon::ScriptedRequest embedded;
  // The explicit length of 10 carries the bytes after the NUL; without it the value would be plain
  // "https" and count as HTTPS.
  embedded.SetRequestVariable("REQUEST_TRANSPORT", std::string("https\0junk", 10));
  EXPECT_FALSE(IsHttpsRequest(embedded.Handle()));
  quillon::ScriptedRequest failing;
  failing.SetRequestVariable("REQUEST_TRANSPORT", "https");
  failing.FailRequestVariable("REQUEST_TRANSPORT", 9, 1);
  EXPECT_FALSE(IsHttpsRequest(failing.Handle()));
}

}  // namespace
}  // namespace authsvc
