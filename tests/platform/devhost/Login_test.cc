#include "platform/devhost/Login.h"

#include <gtest/gtest.h>

#include <string>

#include "authsvc/Base64.h"

namespace devhost {
namespace {

std::string Basic(const std::string& text) {
  return "Basic " + authsvc::Base64Encode(text.data(), text.size(), false);
}

TEST(Login, DecodeBasicCredentialsTable) {
  const struct {
    std::string header;
    BasicDecoding result;
    std::string user;
    std::string password;
  } rows[] = {
      {Basic("admin:pw"), BasicDecoding::kOk, "admin", "pw"},
      {"bASIC   " + Basic("admin:pw").substr(6) + "  ", BasicDecoding::kOk, "admin", "pw"},
      {Basic("a:b:c"), BasicDecoding::kOk, "a", "b:c"},
      {Basic(":pw"), BasicDecoding::kOk, "", "pw"},
      {Basic(std::string("ad\0min:p", 8)), BasicDecoding::kOk, std::string("ad\0min", 6), "p"},
      {Basic("S3cret-Passw0rd"), BasicDecoding::kNoColon, "", ""},
      {"Basic !!!!", BasicDecoding::kNotBase64, "", ""},
      {"Basic YWRtaW46cHc", BasicDecoding::kNotBase64, "", ""},  // padding missing
      {"Basic ", BasicDecoding::kNotBase64, "", ""},
      {"Bearer " + Basic("admin:pw").substr(6), BasicDecoding::kNotBasic, "", ""},
      {"", BasicDecoding::kNotBasic, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.header);
    BasicCredentials out;
    out.user = "stale";
    out.password = "stale";
    EXPECT_EQ(DecodeBasicCredentials(row.header, &out), row.result);
    EXPECT_EQ(out.user, row.user);
    EXPECT_EQ(out.password, row.password);
  }
}

// A session is checked against the user as the store holds it at each
// request: it lives while the credential is the one of the login, and ends
// (removed from the table) when the user is gone or the credential changed.
TEST(Login, CheckSessionBindsTheSessionToTheCredentialOfTheLogin) {
  const struct {
    const char* name;
    int lookupResult;
    std::string digestNow;
    SessionState state;
    bool stays;
  } rows[] = {
      {"same credential", HALDENAUTH_HOST_OK, "digest-at-login", SessionState::kLive, true},
      {"password set anew", HALDENAUTH_HOST_OK, "digest-after", SessionState::kCredentialChanged,
       false},
      {"digest shorter", HALDENAUTH_HOST_OK, "digest-at", SessionState::kCredentialChanged, false},
      {"no digest", HALDENAUTH_HOST_OK, "", SessionState::kCredentialChanged, false},
      {"user removed", HALDENAUTH_HOST_UNKNOWN_USER, "", SessionState::kUserGone, false},
      {"store unavailable", HALDENAUTH_HOST_UNAVAILABLE, "", SessionState::kLookupFailed, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SessionTable table(std::chrono::seconds(60), std::chrono::seconds(600), 4);
    SessionTable::CreateFailure failure;
    const auto session = table.Create("dave", "digest-at-login", false, &failure);
    ASSERT_TRUE(session);
    std::string asked;
    const SessionCheck check =
        CheckSession(&table, session->id, [&](const std::string& name, VerifiedUser* user) {
          asked = name;
          user->name = name;
          user->permissions = {"getdb"};
          user->credentialDigest = row.digestNow;
          return row.lookupResult;
        });
    EXPECT_EQ(asked, "dave");
    EXPECT_EQ(check.state, row.state);
    EXPECT_EQ(check.session, session);
    EXPECT_EQ(check.lookupResult, row.lookupResult);
    EXPECT_EQ(table.Find(session->id) != nullptr, row.stays);
    if (row.state == SessionState::kLive) {
      EXPECT_EQ(check.current.permissions, std::vector<std::string>{"getdb"});
    }
  }
  SessionTable table(std::chrono::seconds(60), std::chrono::seconds(600), 4);
  bool asked = false;
  const SessionCheck check =
      CheckSession(&table, "unknown", [&](const std::string&, VerifiedUser*) {
        asked = true;
        return HALDENAUTH_HOST_OK;
      });
  EXPECT_EQ(check.state, SessionState::kUnknown);
  EXPECT_FALSE(check.session);
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace devhost
