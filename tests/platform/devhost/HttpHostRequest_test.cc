// The HTTP request as the service reads it: through the host runtime's C
// functions (libquillon.so.13), with the two-call protocol.
#include "platform/devhost/HttpHostRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "authsvc/HostRuntime.h"

namespace devhost {
namespace {

// The pairs of a short form text.
NameValueList Fields(std::string_view text) {
  NameValueList list;
  EXPECT_TRUE(ParseUrlEncoded(text, 64, &list)) << text;
  return list;
}

// Reads a value as the service does; returns false when there is none.
bool Read(int (*read)(HostRequestHandle, const char*, char*, unsigned*), HostRequestHandle handle,
          const char* name, std::string* value) {
  unsigned size = 0;
  read(handle, name, nullptr, &size);
  if (size == 0) return false;
  value->assign(size - 1, '\0');
  if (size == 1) return true;
  std::string buffer(size, '\0');
  EXPECT_EQ(read(handle, name, &buffer[0], &size), 0);
  value->assign(buffer.data(), size - 1);
  return true;
}

TEST(HttpHostRequest, TransportComesFromTheHostNotFromTheQuery) {
  for (bool https : {false, true}) {
    SCOPED_TRACE(https);
    HttpHostRequest request(Fields("REQUEST_TRANSPORT=forged"),
                            Fields("REQUEST_TRANSPORT=https&username=al%20ice"), https, nullptr);
    std::string value;
    ASSERT_TRUE(Read(ReadRequestVariable_C_REST_HALDEN_VELO_, request.Handle(), "REQUEST_TRANSPORT",
                     &value));
    EXPECT_EQ(value, https ? "https" : "http");
    ASSERT_TRUE(
        Read(ReadRequestVariable_C_REST_HALDEN_VELO_, request.Handle(), "username", &value));
    EXPECT_EQ(value, "al ice");
    // Form fields and request variables are apart.
    EXPECT_FALSE(Read(ReadFormData_C_REST_HALDEN_VELO_, request.Handle(), "username", &value));
    ASSERT_TRUE(
        Read(ReadFormData_C_REST_HALDEN_VELO_, request.Handle(), "REQUEST_TRANSPORT", &value));
    EXPECT_EQ(value, "forged");
  }
}

TEST(HttpHostRequest, FormFieldsKeepEveryByte) {
  HttpHostRequest request(Fields("users=%3C%3Fxml%00x&empty=&pw=a+b"), NameValueList(), false,
                          nullptr);
  std::string value;
  ASSERT_TRUE(Read(ReadFormData_C_REST_HALDEN_VELO_, request.Handle(), "users", &value));
  EXPECT_EQ(value, std::string("<?xml\0x", 7));
  ASSERT_TRUE(Read(ReadFormData_C_REST_HALDEN_VELO_, request.Handle(), "empty", &value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(Read(ReadFormData_C_REST_HALDEN_VELO_, request.Handle(), "pw", &value));
  EXPECT_EQ(value, "a b");
  EXPECT_FALSE(Read(ReadFormData_C_REST_HALDEN_VELO_, request.Handle(), "user", &value));
}

TEST(HttpHostRequest, AuthDetailsAreTheSessionsOrNone) {
  Session session;
  session.user = "alice";
  session.hasSecret = true;
  session.secret = std::string("\0\1secret", 8);

  HttpHostRequest withSession(NameValueList(), NameValueList(), false, &session,
                              {"getdb", "report"});
  char* user = nullptr;
  char** permissions = nullptr;
  unsigned count = 0;
  char* secret = nullptr;
  int secretLength = 0;
  ASSERT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(withSession.Handle(), &user, nullptr, nullptr,
                                               &permissions, &count, &secret, &secretLength),
            0);
  ASSERT_NE(user, nullptr);
  EXPECT_STREQ(user, "alice");
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(permissions[0], "getdb");
  EXPECT_STREQ(permissions[1], "report");
  ASSERT_EQ(secretLength, 8);
  EXPECT_EQ(std::memcmp(secret, "\0\1secret", 8), 0);
  std::free(user);
  for (unsigned i = 0; i < count; ++i) std::free(permissions[i]);
  std::free(permissions);
  std::free(secret);

  HttpHostRequest anonymous(NameValueList(), NameValueList(), false, nullptr);
  user = reinterpret_cast<char*>(1);
  secret = reinterpret_cast<char*>(1);
  ASSERT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(anonymous.Handle(), &user, nullptr, nullptr,
                                               &permissions, &count, &secret, &secretLength),
            0);
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(secret, nullptr);

  // A session without a secret reports none.
  Session clear;
  clear.user = "bob";
  HttpHostRequest noSecret(NameValueList(), NameValueList(), false, &clear);
  ASSERT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(noSecret.Handle(), &user, nullptr, nullptr, nullptr,
                                               nullptr, &secret, &secretLength),
            0);
  EXPECT_STREQ(user, "bob");
  EXPECT_EQ(secret, nullptr);
  std::free(user);
}

TEST(HttpHostRequest, RecordsTheResponse) {
  HttpHostRequest request(NameValueList(), NameValueList(), false, nullptr);
  EXPECT_EQ(request.StatusCode(), -1);
  EXPECT_FALSE(request.HasMimeType());
  SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_(request.Handle(), "X-HALDEN-AUTH-PARAMS", "x=AA==");
  SetHTTPResponseMimeType_C_REST_HALDEN_VELO_(request.Handle(), "text/xml");
  WriteOutput_C_REST_HALDEN_VELO_(request.Handle(), "<a/>", 4);
  WriteOutput_C_REST_HALDEN_VELO_(request.Handle(), "\0b", 2);
  SetHTTPResponseCode_HALDEN_VELO_(request.Handle(), 403);
  EXPECT_EQ(request.StatusCode(), 403);
  ASSERT_EQ(request.Headers().size(), 1u);
  EXPECT_EQ(request.Headers()[0].first, "X-HALDEN-AUTH-PARAMS");
  EXPECT_EQ(request.Headers()[0].second, "x=AA==");
  EXPECT_TRUE(request.HasMimeType());
  EXPECT_EQ(request.MimeType(), "text/xml");
  EXPECT_EQ(request.Body(), std::string("<a/>\0b", 6));
}

TEST(HttpHostRequest, MethodInfoWidensTheName) {
  MethodInfo info("GetUsers");
  const halden::kel::WideString& name = info.GetMethodName();
  ASSERT_EQ(name.Length(), 8u);
  EXPECT_EQ(std::wcscmp(name.CStr(), L"GetUsers"), 0);
  EXPECT_EQ(MethodInfo("").GetMethodName().Length(), 0u);
}

}  // namespace
}  // namespace devhost
