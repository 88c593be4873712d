// The eight read methods through libhaldenauthsvc.so.13, our
// libhaldenauth.so (or the faulting double in front of it) and the scripted
// request: every status of each method, the exact body, MIME type, header and
// the one status call, and encrypted answers read back as a client does.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/authsvc/MethodsFixture.h"
#include "tests/authsvc/PayloadClient.h"

namespace {

using authsvc::testing::AsUser;
using authsvc::testing::CredentialBytes;
using authsvc::testing::ExpectEncryptedAnswer;
using authsvc::testing::ExpectNoAnswer;
using authsvc::testing::ExpectPlainAnswer;
using authsvc::testing::OverHttps;
using authsvc::testing::RunningService;
using authsvc::testing::SessionSecret;
using authsvc::testing::ShortSecret;
using authsvc::testing::StandardGroupsXml;
using authsvc::testing::StandardPermissionsXml;
using authsvc::testing::StandardUsersXml;
using quillon::ScriptedRequest;
using CallKind = quillon::ScriptedRequest::CallKind;

// alice is listed as a member of "staff" only; "everyone" is expected in her groups although it
// names no members.
const std::string kAliceGroups =
    "<Groups><Group name=\"staff\"><Member name=\"alice\"/><Permission name=\"view\"/></Group>"
    "<Group name=\"everyone\"/></Groups>";
const std::string kEveryoneGroups = "<Groups><Group name=\"everyone\"/></Groups>";
const std::string kAlicePermissions =
    "<Permissions><Permission name=\"view\" description=\"See the device\"/></Permissions>";
// An empty permission list is expected as an opening and a closing tag, not as one self-closing
// tag. The body is compared as text, so the two spellings are not interchangeable.
const std::string kEveryonePermissions = "<Permissions></Permissions>";

// The expected GetAuthDB answer: permissions, users, groups, in that order. The user list is built
// with `true` here, whereas the GetUsers rows use `false`.
std::string AuthDbXml() {
  return "<AuthDB>" + StandardPermissionsXml() + StandardUsersXml(true) + StandardGroupsXml() +
         "</AuthDB>";
}

// The expected GetAuthDB2 answer, which carries values in child elements instead of attributes.
// The users follow StandardAccounts, in its order, but permissions and groups are fixed text: a
// change to the standard ones has to be repeated here by hand.
std::string AuthDb2Xml() {
  std::string users;
  for (const authsvc::testing::Account& account : authsvc::testing::StandardAccounts()) {
    users += "<User><Name>" + account.name + "</Name><Credential>" +
             authsvc::testing::CredentialText(account) + "</Credential></User>";
  }
  return "<AuthDB2><PermissionList2>"
         "<Permission><Name>getdb</Name><Description>Read the authentication database"
         "</Description></Permission>"
         "<Permission><Name>setdb</Name><Description>Change the authentication database"
         "</Description></Permission>"
         "<Permission><Name>view</Name><Description>See the device</Description></Permission>"
         "</PermissionList2><UserList2>" +
         users +
         "</UserList2><GroupList2>"
         "<Group><Name>admin</Name><Member>admin</Member><Grant>getdb</Grant><Grant>setdb</Grant>"
         "</Group><Group><Name>staff</Name><Member>alice</Member><Grant>view</Grant></Group>"
         "<Group><Name>everyone</Name></Group></GroupList2></AuthDB2>";
}

// One request of a method's status table. Faults other than "" run the
// faulting double in front of our library. For 200 the answer goes in the
// clear and `xml` is what follows the declaration.
struct Row {
  const char* name;
  const wchar_t* method;
  // Must not be null: RunRows reads its first character to choose the library.
  const char* faults;
  // Called without a test for emptiness, after the method name is set and before the request runs.
  std::function<void(ScriptedRequest&)> script;
  int status;
  // Read for status 200 only; the other rows leave it empty.
  std::string xml;
  // Optional further expectations, run after the answer itself has been checked.
  std::function<void(const ScriptedRequest&)> check = nullptr;
};

// Plays each row against a service of its own, so a fault or a loaded library from one row cannot
// colour the next. The status picks the expectation: 200 wants a plain answer with exactly `xml`,
// anything else wants the status and no answer.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool faulting = row.faults[0] != '\0';
    RunningService service(faulting ? HALDEN_FAULTING_AUTH_LIBRARY : HALDEN_AUTH_LIBRARY,
                           row.faults);
    ScriptedRequest request;
    request.SetMethodName(row.method);
    row.script(request);
    service.Run(request);
    if (row.status == 200) {
      ExpectPlainAnswer(request, row.xml);
    } else {
      ExpectNoAnswer(request, row.status);
    }
    if (row.check) row.check(request);
    // Every object that the double handed out has been given back.
    if (faulting) {
      // The count is taken while the service is still up, and after failed requests too. That
      // makes the error rows leak tests as well: a method that gives up halfway must still release
      // what it had received.
      EXPECT_EQ(service.LiveDoubleObjects(), 0);
    }
  }
}

// Over HTTPS as `user` with `permissions`.
std::function<void(ScriptedRequest&)> Https(const std::string& user,
                                            const std::vector<std::string>& permissions,
                                            std::function<void(ScriptedRequest&)> more = nullptr) {
  // Captures by value because the tables pass temporaries, and the function runs long after they
  // are gone.
  return [=](ScriptedRequest& request) {
    OverHttps(request);
    // An empty `user` leaves the request without a caller, and `permissions` is then unused. The
    // "nobody" rows rely on this.
    if (!user.empty()) AsUser(request, user, permissions);
    // Runs last, so a row can add its inputs or make a host call fail after the caller is in
    // place.
    if (more) more(request);
  };
}

// GetUser and GetAggregateUserPermissions take their user from the request variable "username";
// GetUserGroups takes it from a form field, for which the rows use Field instead.
std::function<void(ScriptedRequest&)> Name(const char* variable, const std::string& value) {
  return [=](ScriptedRequest& request) { request.SetRequestVariable(variable, value); };
}

std::function<void(ScriptedRequest&)> Field(const char* field, const std::string& value) {
  return [=](ScriptedRequest& request) { request.SetFormField(field, value); };
}

// Not over HTTPS, with a secret too short to key the cipher.
void UnencryptableSession(ScriptedRequest& request, const std::string& user,
                          const std::vector<std::string>& permissions) {
  // A short secret is not treated like a missing one. With no secret GetUsers answers in the clear
  // and GetAuthDB gives 400; with a short one both give 500.
  AsUser(request, user, permissions, ShortSecret());
}

// Not over HTTPS, as `user`, in a session without a secret (or with one when
// `secret` is set).
std::function<void(ScriptedRequest&)> Plain(const std::string& user,
                                            const std::vector<std::string>& permissions,
                                            const std::string& secret = "") {
  // The default empty secret stands for a session without one. The rows for "stranger" pass a full
  // secret, so that the stored credential is the one thing lacking.
  return [=](ScriptedRequest& request) { AsUser(request, user, permissions, secret); };
}

// Zero calls prove that a method never asked the host about the caller, which a status alone
// cannot show.
void ExpectAuthDetailsCalls(const ScriptedRequest& request, size_t count) {
  EXPECT_EQ(request.Count(CallKind::kGetAuthDetails), count);
}

// The rows fix the rule that a caller may read the own record, matched without regard to case,
// while another's needs getdb. A missing name is nobody's own record: alice gets 403 without
// getdb, and with it the empty name gets as far as the library and fails there with 500.
TEST(ReadMethods, GetUserAnswersEveryStatusOfItsTable) {
  RunRows({
      {"own record", L"GetUser", "", Https("alice", {}, Name("username", "alice")), 200,
       "<User name=\"alice\"/>"},
      {"own record in other letters", L"GetUser", "", Https("alice", {}, Name("username", "ALICE")),
       200, "<User name=\"alice\"/>"},
      {"another record with getdb spelt in capitals", L"GetUser", "",
       Https("bob", {"view", "GETDB"}, Name("username", "alice")), 200, "<User name=\"alice\"/>"},
      {"another record without getdb", L"GetUser", "",
       Https("bob", {"setdb"}, Name("username", "alice")), 403, ""},
      {"no name: only getdb passes", L"GetUser", "", Https("alice", {}), 403, ""},
      {"no name with getdb: the library has no user \"\"", L"GetUser", "",
       Https("alice", {"getdb"}), 500, ""},
      {"name reported but not delivered", L"GetUser", "",
       Https("alice", {"getdb"},
             [](ScriptedRequest& r) {
               // The value is set first and its delivery then made to fail. The caller holds
               // getdb, so rights cannot be what stops the request, and the 400 has to come from
               // the failed read.
               r.SetRequestVariable("username", "alice");
               r.FailRequestVariable("username", 7, 1);
             }),
       400, ""},
      {"host cannot tell the rights", L"GetUser", "",
       Https("alice", {"getdb"},
             [](ScriptedRequest& r) {
               // alice asks for her own record and holds getdb as well, so either ground would let
               // her through. The 500 shows that a failed rights lookup is reported as an error,
               // not taken as a refusal with 403.
               r.SetRequestVariable("username", "alice");
               r.FailAuthDetails(9);
             }),
       500, ""},
      {"no such user", L"GetUser", "", Https("alice", {"getdb"}, Name("username", "nobody")), 500,
       ""},
      {"answer cannot be encrypted", L"GetUser", "",
       [](ScriptedRequest& r) {
         // The caller may read this record, so the 500 comes from the encryption step and not from
         // the rights.
         UnencryptableSession(r, "alice", {});
         r.SetRequestVariable("username", "alice");
       },
       500, ""},
  });
}

// The three list methods are open to a request without a caller, so their tables have no 403 row.
// What remains are the failures of the library, which yields no list, and of the encryption.
TEST(ReadMethods, ListsAnswerWithoutAnyCheck) {
  const auto nobody = [](ScriptedRequest& r) {
    OverHttps(r);
    r.FailAuthDetails(9);  // no check would pass
  };
  const auto unencryptable = [](ScriptedRequest& r) { UnencryptableSession(r, "alice", {}); };
  // Needed beside the 200: a method that asked the host and ignored the failure would answer 200
  // too.
  const auto noCall = [](const ScriptedRequest& r) { ExpectAuthDetailsCalls(r, 0); };
  RunRows({
      {"users", L"GetUsers", "", nobody, 200, StandardUsersXml(false), noCall},
      {"groups", L"GetGroups", "", nobody, 200, StandardGroupsXml(), noCall},
      {"permissions", L"GetPermissions", "", nobody, 200, StandardPermissionsXml(), noCall},
      {"no user list", L"GetUsers", "nulllists", Https("", {}), 500, ""},
      {"no group list", L"GetGroups", "nulllists", Https("", {}), 500, ""},
      {"no permission list", L"GetPermissions", "nulllists", Https("", {}), 500, ""},
      {"users cannot be encrypted", L"GetUsers", "", unencryptable, 500, ""},
      {"groups cannot be encrypted", L"GetGroups", "", unencryptable, 500, ""},
      {"permissions cannot be encrypted", L"GetPermissions", "", unencryptable, 500, ""},
  });
}

// This method checks rights only when a non-empty name is given: own name or getdb passes,
// anything else is 403. Without a name it answers with the permissions of everyone. "no such user"
// grants getdb because a foreign name would otherwise end in 403 before the lookup.
TEST(ReadMethods, GetAggregateUserPermissionsAnswersEveryStatusOfItsTable) {
  const wchar_t* const method = L"GetAggregateUserPermissions";
  RunRows({
      {"own permissions", method, "", Https("alice", {}, Name("username", "alice")), 200,
       kAlicePermissions},
      {"another user's with getdb", method, "", Https("bob", {"getdb"}, Name("username", "alice")),
       200, kAlicePermissions},
      {"no name: everyone's, and no check", method, "",
       [](ScriptedRequest& r) {
         // The rights lookup is set to fail, yet 200 is expected, because this path must not reach
         // it. The count of zero calls confirms that.
         OverHttps(r);
         r.FailAuthDetails(9);
       },
       200, kEveryonePermissions, [](const ScriptedRequest& r) { ExpectAuthDetailsCalls(r, 0); }},
      {"an empty name: no check", method, "", Https("", {}, Name("username", "")), 200,
       kEveryonePermissions},
      {"never encrypted", method, "",
       [](ScriptedRequest& r) {
         // The same kind of session makes GetUser encrypt its answer, as the encryption test below
         // shows; here the plain text is expected.
         AsUser(r, "alice", {}, SessionSecret());
         r.SetRequestVariable("username", "alice");
       },
       200, kAlicePermissions},
      {"name reported but not delivered", method, "",
       Https("alice", {},
             [](ScriptedRequest& r) {
               // A name that cannot be read must not pass for a missing one. Falling back would
               // give 200 with the permissions of everyone instead of the 400 wanted here.
               r.SetRequestVariable("username", "alice");
               r.FailRequestVariable("username", 7, 1);
             }),
       400, ""},
      {"another user's without getdb", method, "", Https("alice", {}, Name("username", "bob")), 403,
       ""},
      {"host cannot tell the rights", method, "",
       Https("alice", {},
             [](ScriptedRequest& r) {
               // The same failing lookup that does no harm without a name gives 500 here, even for
               // the caller's own name.
               r.SetRequestVariable("username", "alice");
               r.FailAuthDetails(9);
             }),
       500, ""},
      {"no such user: no list", method, "", Https("alice", {"getdb"}, Name("username", "nobody")),
       500, ""},
      {"no list", method, "nulllists", Https("alice", {}, Name("username", "alice")), 500, ""},
      {"list cannot be written", method, "throwlists",
       Https("alice", {}, Name("username", "alice")), 500, ""},
  });
}

// Unlike the lists, this answer is refused with 400 over plain HTTP when the session has no secret
// or the caller no stored credential. The last rows combine two causes to pin the order: missing
// getdb gives 403 and a library failure gives 500, both before the 400 for the connection.
TEST(ReadMethods, GetAuthDBAnswersEveryStatusOfItsTable) {
  // The faults on the second output matter for cleanup: the first object may already be in hand,
  // and RunRows expects no live objects afterwards.
  RunRows({
      {"with getdb", L"GetAuthDB", "", Https("admin", {"setdb", "getdb"}), 200, AuthDbXml()},
      {"without getdb", L"GetAuthDB", "", Https("admin", {"setdb"}), 403, ""},
      {"nobody", L"GetAuthDB", "", Https("", {}), 403, ""},
      {"host cannot tell the rights", L"GetAuthDB", "",
       Https("admin", {"getdb"}, [](ScriptedRequest& r) { r.FailAuthDetails(9); }), 500, ""},
      {"library reports failure", L"GetAuthDB", "authdbfail", Https("admin", {"getdb"}), 500, ""},
      {"library leaves an output null", L"GetAuthDB", "authdbnull2", Https("admin", {"getdb"}), 500,
       ""},
      {"second object cannot be written", L"GetAuthDB", "authdbthrow2", Https("admin", {"getdb"}),
       500, ""},
      {"answer cannot be encrypted", L"GetAuthDB", "",
       [](ScriptedRequest& r) { UnencryptableSession(r, "admin", {"getdb"}); }, 500, ""},
      {"plain HTTP, a session without a secret", L"GetAuthDB", "", Plain("admin", {"getdb"}), 400,
       ""},
      {"plain HTTP, a caller without a stored credential", L"GetAuthDB", "",
       Plain("stranger", {"getdb"}, SessionSecret()), 400, ""},
      {"plain HTTP without getdb: 403 first", L"GetAuthDB", "", Plain("admin", {"setdb"}), 403, ""},
      {"plain HTTP, the library reports failure: 500 first", L"GetAuthDB", "authdbfail",
       Plain("admin", {"getdb"}), 500, ""},
  });
}

// Follows the GetAuthDB table, with one more outcome: 404 when the second generation is not
// loaded, which also comes before the 400 for plain HTTP.
TEST(ReadMethods, GetAuthDB2AnswersEveryStatusOfItsTable) {
  // The lower-case row compares the whole AuthDB2 text, so it would also catch a lookup that
  // ignored case but ended at GetAuthDB.
  RunRows({
      {"with getdb", L"GetAuthDB2", "", Https("admin", {"getdb"}), 200, AuthDb2Xml()},
      {"name in other letters runs GetAuthDB2", L"getauthdb2", "", Https("admin", {"getdb"}), 200,
       AuthDb2Xml()},
      {"without getdb", L"GetAuthDB2", "", Https("admin", {"setdb"}), 403, ""},
      {"second generation not loaded", L"GetAuthDB2", "refuse1238", Https("admin", {"getdb"}), 404,
       ""},
      {"host cannot tell the rights", L"GetAuthDB2", "",
       Https("admin", {"getdb"}, [](ScriptedRequest& r) { r.FailAuthDetails(9); }), 500, ""},
      {"library reports failure", L"GetAuthDB2", "authdbfail", Https("admin", {"getdb"}), 500, ""},
      {"library leaves an output null", L"GetAuthDB2", "authdbnull2", Https("admin", {"getdb"}),
       500, ""},
      {"second object cannot be written", L"GetAuthDB2", "authdbthrow2", Https("admin", {"getdb"}),
       500, ""},
      {"answer cannot be encrypted", L"GetAuthDB2", "",
       [](ScriptedRequest& r) { UnencryptableSession(r, "admin", {"getdb"}); }, 500, ""},
      {"plain HTTP, a session without a secret", L"GetAuthDB2", "", Plain("admin", {"getdb"}), 400,
       ""},
      {"plain HTTP, a caller without a stored credential", L"GetAuthDB2", "",
       Plain("stranger", {"getdb"}, SessionSecret()), 400, ""},
      {"plain HTTP without getdb: 403 first", L"GetAuthDB2", "", Plain("admin", {}), 403, ""},
      {"plain HTTP, second generation not loaded: 404 first", L"GetAuthDB2", "refuse1238",
       Plain("admin", {"getdb"}), 404, ""},
  });
}

// Without the field the method answers for the caller, and for everyone when there is no caller; a
// named user needs to be the caller or getdb. In "own groups by name" the caller is the one in
// capitals, the reverse of the GetUser row.
TEST(ReadMethods, GetUserGroupsAnswersEveryStatusOfItsTable) {
  const wchar_t* const method = L"GetUserGroups";
  // The row without a field expects exactly one call for the caller's details, not zero as in the
  // other tables: the method has to learn who is calling, but must not ask again for a rights
  // check.
  RunRows({
      {"another user's with getdb", method, "", Https("bob", {"getdb"}, Field("user", "alice")),
       200, kAliceGroups},
      {"own groups by name", method, "", Https("ALICE", {}, Field("user", "alice")), 200,
       kAliceGroups},
      {"no field: the caller's own groups, no check", method, "", Https("alice", {}), 200,
       kAliceGroups, [](const ScriptedRequest& r) { ExpectAuthDetailsCalls(r, 1); }},
      {"no field and nobody: everyone", method, "", Https("", {}), 200, kEveryoneGroups},
      {"never encrypted", method, "",
       [](ScriptedRequest& r) { AsUser(r, "alice", {}, SessionSecret()); }, 200, kAliceGroups},
      {"another user's without getdb", method, "", Https("alice", {}, Field("user", "bob")), 403,
       ""},
      {"nobody and the parser not loaded", method, "refuse1236", Https("", {}), 404, ""},
      {"host cannot tell the rights", method, "",
       Https("alice", {},
             [](ScriptedRequest& r) {
               // Naming the caller does not avoid the lookup: without it the method cannot tell
               // that the name is the caller's own, so the answer is 500.
               r.SetFormField("user", "alice");
               r.FailAuthDetails(9);
             }),
       500, ""},
      {"no such user", method, "", Https("alice", {"getdb"}, Field("user", "nobody")), 500, ""},
      {"everyone cannot be looked up", method, "everyonefail", Https("", {}), 500, ""},
      {"no list", method, "nulllists", Https("alice", {}), 500, ""},
      {"list cannot be written", method, "throwlists", Https("alice", {}), 500, ""},
  });
}

// Answers over plain HTTP with a session secret and the caller's stored
// credential go encrypted; the client reads them with its own derivation.
TEST(ReadMethods, EncryptedAnswersDecryptWithTheClientsDerivation) {
  struct Case {
    const wchar_t* method;
    std::vector<std::string> permissions;
    std::string xml;
  };
  // The two database methods get getdb because they demand it. GetUser passes without it since
  // alice asks for her own record. GetUserGroups and GetAggregateUserPermissions are absent
  // because their tables expect plain answers even in such a session.
  const std::vector<Case> cases = {
      {L"GetUser", {}, "<User name=\"alice\"/>"}, {L"GetUsers", {}, StandardUsersXml(false)},
      {L"GetGroups", {}, StandardGroupsXml()},    {L"GetPermissions", {}, StandardPermissionsXml()},
      {L"GetAuthDB", {"getdb"}, AuthDbXml()},     {L"GetAuthDB2", {"getdb"}, AuthDb2Xml()},
  };
  RunningService service;
  for (const Case& c : cases) {
    // The method name is a wide string, which PrintToString turns into text that the trace can
    // show.
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.method)));
    ScriptedRequest request;
    request.SetMethodName(c.method);
    // No OverHttps call comes before this: over HTTPS the answer would go in the clear.
    AsUser(request, "alice", c.permissions, SessionSecret());
    // Set for each method to keep the loop uniform, though GetUser is the one whose expected
    // answer depends on it.
    request.SetRequestVariable("username", "alice");
    service.Run(request);
    // The credential must be the caller's own, since it is part of the salt from which the IV is
    // derived.
    ExpectEncryptedAnswer(request, SessionSecret(), CredentialBytes("alice"), c.xml);
  }
}

// Encryption needs plain HTTP, a session secret and a stored credential. Each case takes away one
// of the three and keeps the other two, so a failure points at the condition that was misjudged.
TEST(ReadMethods, AnswersGoInTheClearWhenTheSessionCannotEncrypt) {
  RunningService service;
  const struct {
    const char* name;
    std::function<void(ScriptedRequest&)> script;
  } cases[] = {
      {"over HTTPS",
       [](ScriptedRequest& r) {
         // Secret and credential are both present, so HTTPS alone is what keeps this answer plain.
         OverHttps(r);
         AsUser(r, "alice", {}, SessionSecret());
       }},
      {"no session secret", [](ScriptedRequest& r) { AsUser(r, "alice", {}); }},
      {"a caller without a stored credential",
       [](ScriptedRequest& r) { AsUser(r, "stranger", {}, SessionSecret()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRequest request;
    // GetUsers suits all three cases because it checks no rights: "stranger", who has no
    // permissions, still gets 200. GetAuthDB would answer the last two with 400.
    request.SetMethodName(L"GetUsers");
    c.script(request);
    service.Run(request);
    ExpectPlainAnswer(request, StandardUsersXml(false));
  }
}

}  // namespace
