// The four write methods through libhaldenauthsvc.so.13, our
// libhaldenauth.so (or the faulting double in front of it) and the scripted
// request: every status of each method with the store file checked for
// change, encrypted fields as a client sends them, and the partly
// initialised service.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/authsvc/MethodsFixture.h"
#include "tests/authsvc/PayloadClient.h"

namespace {

using authsvc::testing::AsUser;
using authsvc::testing::ClientNonce;
using authsvc::testing::CredentialBytes;
using authsvc::testing::CredentialMatches;
using authsvc::testing::EncryptField;
using authsvc::testing::ExpectNoAnswer;
using authsvc::testing::NonceField;
using authsvc::testing::OverHttps;
using authsvc::testing::RunningService;
using authsvc::testing::SessionSecret;
using quillon::ScriptedRequest;
using CallKind = quillon::ScriptedRequest::CallKind;
using Script = std::function<void(ScriptedRequest&)>;

// The methods want this at the head of each XML field and answer 400 without it. For an encrypted
// field it is also the sign that decryption gave the right text.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A replacement database of both generations: admin keeps its credential,
// alice and bob go, carol comes.
const std::string kUsers = "<Users><User name=\"admin\"/><User name=\"carol\"/></Users>";
// The three parts have to agree: the member must be a user of kUsers and both permissions must
// occur in kPermissions. Otherwise the texts still parse, but the replacement is refused with 500.
const std::string kGroups =
    "<Groups><Group name=\"admin\"><Member name=\"admin\"/><Permission name=\"getdb\"/>"
    "<Permission name=\"setdb\"/></Group></Groups>";
const std::string kPermissions =
    "<Permissions><Permission name=\"getdb\" description=\"Read\"/>"
    "<Permission name=\"setdb\" description=\"Change\"/></Permissions>";
// The second generation carries names in child elements instead of attributes, and a group's
// permissions are "Grant" elements. Fields of the two generations cannot be mixed within one
// request.
const std::string kUsers2 =
    "<UserList2><User><Name>admin</Name></User><User><Name>carol</Name></User></UserList2>";
const std::string kGroups2 =
    "<GroupList2><Group><Name>admin</Name><Member>admin</Member><Grant>getdb</Grant>"
    "<Grant>setdb</Grant></Group></GroupList2>";
const std::string kPermissions2 =
    "<PermissionList2><Permission><Name>getdb</Name></Permission>"
    "<Permission><Name>setdb</Name></Permission></PermissionList2>";

std::string Xml(const std::string& body) { return kDeclaration + body; }

// One request of a method's status table. No write method answers a body.
// `changes` tells whether the store file differs afterwards; `before` runs
// once the service is up (and the store is repaired before the comparison).
struct Row {
  const char* name;
  const wchar_t* method;
  // An empty text runs the row against the real library; anything else selects the faulting double
  // and tells it what to do. "nofault" is used where a row merely needs the double's call log.
  const char* faults;
  Script script;
  int status;
  // Kept apart from the status because the two can disagree: one row of SetAdminPassword answers
  // 500 and still changes the file.
  bool changes;
  std::function<void(RunningService&, const ScriptedRequest&)> check = nullptr;
  std::function<void(RunningService&)> before = nullptr;
  // The store file's text at the start, for a row that cannot use the fixture's standard store.
  std::string store = std::string();
};

// Each row gets a service and a store of its own, so no row sees what an earlier one wrote and
// rows can be added or moved freely.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool faulting = row.faults[0] != '\0';
    RunningService service(faulting ? HALDEN_FAULTING_AUTH_LIBRARY : HALDEN_AUTH_LIBRARY,
                           row.faults, row.store);
    // Taken before the row's own preparation, which may break the store, so that the comparison is
    // with the intact file.
    const std::string storeBefore = service.StoreText();
    if (row.before) row.before(service);
    ScriptedRequest request;
    request.SetMethodName(row.method);
    row.script(request);
    service.Run(request);
    // Repaired for each row, broken or not, because the store has to be readable again before its
    // text is compared and before the row's check runs.
    service.RepairStore();
    ExpectNoAnswer(request, row.status);
    if (row.changes) {
      EXPECT_NE(service.StoreText(), storeBefore);
    } else {
      EXPECT_EQ(service.StoreText(), storeBefore);
    }
    // Runs last and on the live service, so a check may send further requests without disturbing
    // the comparison above.
    if (row.check) row.check(service, request);
  }
}

// Over HTTPS as `user` (none when empty) with `permissions`.
Script Https(const std::string& user, const std::vector<std::string>& permissions,
             Script more = nullptr) {
  // Captures by value, since the script runs long after the arguments of the row are gone. The
  // same holds for the script builders below.
  return [=](ScriptedRequest& request) {
    OverHttps(request);
    // With an empty user the request carries no identity at all and the permissions are ignored.
    if (!user.empty()) AsUser(request, user, permissions);
    // Comes last so that it can override what was set before, such as making the call for the
    // caller's rights fail.
    if (more) more(request);
  };
}

// Over HTTPS as `user` with `permissions` in a session that could decrypt:
// it has a secret, and the user a stored credential.
Script HttpsWithSecret(const std::string& user, const std::vector<std::string>& permissions,
                       Script more = nullptr) {
  // The secret and "x" make decryption possible here, which lets a row show that over HTTPS the
  // fields are nevertheless taken as sent.
  return [=](ScriptedRequest& request) {
    OverHttps(request);
    AsUser(request, user, permissions, SessionSecret());
    if (more) more(request);
  };
}

// Not over HTTPS, as `user` with a session secret.
Script Plain(const std::string& user, const std::vector<std::string>& permissions,
             Script more = nullptr) {
  // OverHttps is simply not called: a scripted request counts as plain HTTP until it is.
  return [=](ScriptedRequest& request) {
    AsUser(request, user, permissions, SessionSecret());
    if (more) more(request);
  };
}

// Not over HTTPS, as `user`, in a session without a secret.
Script PlainWithoutSecret(const std::string& user, const std::vector<std::string>& permissions,
                          Script more = nullptr) {
  // Differs from Plain in the missing secret alone, so a 400 in its rows comes from the lack of
  // key material.
  return [=](ScriptedRequest& request) {
    AsUser(request, user, permissions);
    if (more) more(request);
  };
}

Script Fields(const std::vector<std::pair<std::string, std::string>>& fields) {
  // Fields are set in the given order. Rows set a name a second time to replace an earlier value,
  // for instance to put one broken field into an otherwise good encrypted database.
  return [=](ScriptedRequest& request) {
    for (const auto& field : fields) request.SetFormField(field.first, field.second);
  };
}

// The client's nonce as the field "x".
Script WithNonce() { return Fields({{"x", NonceField(ClientNonce())}}); }

// The three fields of a replacement, each with its declaration.
Script Database(const std::string& users, const std::string& groups,
                const std::string& permissions) {
  return Fields({{"users", users}, {"groups", groups}, {"permissions", permissions}});
}
Script Database1() { return Database(Xml(kUsers), Xml(kGroups), Xml(kPermissions)); }
Script Database2() { return Database(Xml(kUsers2), Xml(kGroups2), Xml(kPermissions2)); }

// The three fields encrypted for `user` with the client's nonce, and "x".
Script EncryptedDatabase(const std::string& user, const std::string& users,
                         const std::string& groups, const std::string& permissions) {
  // Credential, nonce and ciphertexts are made when the script is built, not when it runs. Running
  // one script twice therefore sends the same nonce twice, while a second call of this function
  // draws a new one. The test of repeated nonces depends on both.
  const std::string credential = CredentialBytes(user);
  const std::string nonce = ClientNonce();
  // Adds the declaration before encrypting, so callers pass the bare XML. The three fields share
  // one nonce because a request has a single "x".
  const auto seal = [=](const std::string& xml) {
    return EncryptField(SessionSecret(), credential, nonce, Xml(xml));
  };
  return Fields({{"users", seal(users)},
                 {"groups", seal(groups)},
                 {"permissions", seal(permissions)},
                 {"x", NonceField(nonce)}});
}

// A field reported by the host and then not delivered.
Script Undelivered(const char* field) {
  return [=](ScriptedRequest& request) { request.FailFormField(field, 7, 1); };
}

Script Then(Script a, Script b) {
  // Order matters: what b sets wins over a. Both must hold a function, as calling an empty
  // std::function throws; the optional "more" of the builders above is tested for that reason.
  return [=](ScriptedRequest& request) {
    a(request);
    b(request);
  };
}

// Gives the member function the shape of Row::before.
void BreakStore(RunningService& service) { service.BreakStore(); }

// Serves both generations, since the store file is written in the same form after either method.
// "carol" stands there without a credential because the replacement brings none for her. "alice"
// must be gone from the whole file, groups included.
void ExpectReplaced(RunningService& service, const ScriptedRequest&) {
  const std::string text = service.StoreText();
  EXPECT_NE(text.find("<User name=\"carol\"/>"), std::string::npos) << text;
  EXPECT_EQ(text.find("alice"), std::string::npos) << text;
}

// The service runs over the store: a request that needs it succeeds.
void ExpectStoreInUse(RunningService& service, const ScriptedRequest&) {
  // Sent without a user, which GetUsers accepts over HTTPS. It shows that a 500 of the row came
  // from the missing account and not from a service that failed to start on the row's own store.
  ScriptedRequest request;
  request.SetMethodName(L"GetUsers");
  OverHttps(request);
  service.Run(request);
  EXPECT_EQ(request.StatusCode(), 200);
}

// The session's key material and "x" were read once for the three encrypted
// fields (and the caller's rights once), so key and IV were derived once.
void ExpectKeyMaterialReadOnce(RunningService& service, const ScriptedRequest& request) {
  // Two reads of the authentication details: one for the caller's rights, one for the key
  // material. Reading anew for each of the three fields would make it 1 + 3 = 4, and the lookups
  // of "x" 3 * 2 = 6.
  ExpectReplaced(service, request);
  EXPECT_EQ(request.Count(CallKind::kGetAuthDetails), 2u);
  size_t xLookups = 0;
  for (const ScriptedRequest::Call& call : request.Calls()) {
    if (call.kind == CallKind::kFindFormField && call.name == "x") ++xLookups;
  }
  EXPECT_EQ(xLookups, 2u);  // one read: the size, then the value
}

void ExpectNothingRead(RunningService&, const ScriptedRequest& request) {
  // Any look at a form field is recorded as a call, so zero proves that the request was turned
  // away before its fields were touched.
  EXPECT_EQ(request.Count(CallKind::kFindFormField), 0u);
}

// What the faulting double logged.
std::function<void(RunningService&, const ScriptedRequest&)> ExpectLog(const std::string& log) {
  // The log lists the library calls in order, separated by blanks. An empty expectation means that
  // none of the logged calls was reached.
  return
      [=](RunningService& service, const ScriptedRequest&) { EXPECT_EQ(service.DoubleLog(), log); };
}

// A ciphertext that is not whole blocks, as a field.
std::string BrokenCipherField() { return authsvc::testing::Base64Url(std::string(20, 'c')); }

TEST(WriteMethods, SetAuthDBAnswersEveryStatusOfItsTable) {
  // The permission is judged before any field is read, so a caller without "setdb" gets 403 even
  // where the fields would have earned 400. A host that cannot tell the rights gives 500 at the
  // same early point.
  const wchar_t* const method = L"SetAuthDB";
  // XML itself allows nothing ahead of the declaration; the row that uses this shows that the
  // method accepts leading white space all the same.
  const std::string blank = " \t\r\n";
  // Over plain HTTP each field must really have been decrypted: where a missing secret, credential
  // or "x" would leave it as it came, the answer is 400. Over HTTPS the fields are used as sent,
  // even if they could be decrypted. Bad input is 400, including text that does not parse, while a
  // well-formed replacement that is refused or cannot be stored is 500. The log row shows that a
  // failed first parse does not stop the other two.
  RunRows({
      {"replaced", method, "", Then(Https("admin", {"setdb"}), Database1()), 200, true,
       ExpectReplaced},
      {"white space before each declaration", method, "",
       Then(Https("admin", {"setdb"}),
            Database(blank + Xml(kUsers), blank + Xml(kGroups), blank + Xml(kPermissions))),
       200, true, ExpectReplaced},
      {"encrypted fields", method, "",
       Plain("admin", {"setdb"}, EncryptedDatabase("admin", kUsers, kGroups, kPermissions)), 200,
       true, ExpectKeyMaterialReadOnce},
      {"plain HTTP, fields in the clear without x", method, "",
       Plain("admin", {"setdb"}, Database1()), 400, false},
      {"plain HTTP, a session without a secret", method, "",
       PlainWithoutSecret("admin", {"setdb"}, Database1()), 400, false},
      {"plain HTTP, a caller without a stored credential", method, "",
       Plain("stranger", {"setdb"}, Database1()), 400, false},
      {"plain HTTP, an x that is not base64", method, "",
       Plain("admin", {"setdb"}, Then(Database1(), Fields({{"x", "not base64!"}}))), 400, false},
      {"plain HTTP in the clear without setdb: 403 first", method, "",
       Plain("admin", {"getdb"}, Database1()), 403, false, ExpectNothingRead},
      {"over HTTPS with a secret and x: fields used as sent", method, "",
       HttpsWithSecret("admin", {"setdb"}, Then(Database1(), WithNonce())), 200, true,
       ExpectReplaced},
      {"without setdb: nothing read", method, "", Then(Https("admin", {"getdb"}), Database1()), 403,
       false, ExpectNothingRead},
      {"nobody", method, "", Then(Https("", {}), Database1()), 403, false, ExpectNothingRead},
      {"parser not loaded", method, "refuse1236", Then(Https("admin", {"setdb"}), Database1()), 404,
       false},
      {"host cannot tell the rights", method, "",
       Then(Https("admin", {"setdb"}, [](ScriptedRequest& r) { r.FailAuthDetails(9); }),
            Database1()),
       500, false, ExpectNothingRead},
      {"a field reported but not delivered", method, "",
       Then(Https("admin", {"setdb"}, Database1()), Undelivered("groups")), 400, false},
      {"a field without declaration", method, "",
       Then(Https("admin", {"setdb"}), Database(kUsers, Xml(kGroups), Xml(kPermissions))), 400,
       false},
      {"a missing field", method, "",
       Then(Https("admin", {"setdb"}),
            Fields({{"users", Xml(kUsers)}, {"permissions", Xml(kPermissions)}})),
       400, false},
      {"permissions that do not parse", method, "",
       Then(Https("admin", {"setdb"}),
            Database(Xml(kUsers), Xml(kGroups), Xml("<Permissions><Nonsense/></Permissions>"))),
       400, false},
      {"users that do not parse: all three parsed before any is tested", method, "nofault",
       Then(Https("admin", {"setdb"}),
            Database(Xml("<Users><Nonsense/></Users>"), Xml(kGroups), Xml(kPermissions))),
       400, false, ExpectLog("ParseUsers ParseGroups ParsePermissions")},
      {"no database", method, "nulldatabase", Then(Https("admin", {"setdb"}), Database1()), 500,
       false},
      {"a field that fails to decrypt", method, "",
       Plain("admin", {"setdb"},
             Then(EncryptedDatabase("admin", kUsers, kGroups, kPermissions),
                  Fields({{"groups", BrokenCipherField()}}))),
       400, false},
      {"a field in the clear beside x", method, "",
       Plain("admin", {"setdb"},
             Then(EncryptedDatabase("admin", kUsers, kGroups, kPermissions),
                  Fields({{"permissions", Xml(kPermissions)}}))),
       400, false},
      {"replacement refused: a member that is no user", method, "",
       Then(Https("admin", {"setdb"}),
            Database(Xml(kUsers),
                     Xml("<Groups><Group name=\"admin\"><Member name=\"zed\"/></Group></Groups>"),
                     Xml(kPermissions))),
       500, false},
      {"replacement cannot be stored", method, "", Then(Https("admin", {"setdb"}), Database1()),
       500, false, nullptr, BreakStore},
  });
}

TEST(WriteMethods, SetAuthDB2AnswersEveryStatusOfItsTable) {
  // Same order of checks as SetAuthDB, with the permission ahead of any read. It depends on two
  // more interfaces of the library, the second generation and that generation's parser, and the
  // lack of either one gives 404.
  const wchar_t* const method = L"SetAuthDB2";
  // The row with first-generation permissions pairs them with second-generation users and groups:
  // one field of the wrong form spoils the request with 400. The grant "fly" is different: it
  // parses, but names no permission of the replacement, so the library refuses it and the answer
  // is 500.
  RunRows({
      {"replaced", method, "", Then(Https("admin", {"setdb"}), Database2()), 200, true,
       ExpectReplaced},
      {"encrypted fields", method, "",
       Plain("admin", {"setdb"}, EncryptedDatabase("admin", kUsers2, kGroups2, kPermissions2)), 200,
       true, ExpectKeyMaterialReadOnce},
      {"plain HTTP, fields in the clear without x", method, "",
       Plain("admin", {"setdb"}, Database2()), 400, false},
      {"plain HTTP, a session without a secret", method, "",
       PlainWithoutSecret("admin", {"setdb"}, Database2()), 400, false},
      {"over HTTPS with a secret and x: fields used as sent", method, "",
       HttpsWithSecret("admin", {"setdb"}, Then(Database2(), WithNonce())), 200, true,
       ExpectReplaced},
      {"no database", method, "nulldatabase", Then(Https("admin", {"setdb"}), Database2()), 500,
       false},
      {"without setdb: nothing read", method, "", Then(Https("admin", {"getdb"}), Database2()), 403,
       false, ExpectNothingRead},
      {"second generation not loaded", method, "refuse1238",
       Then(Https("admin", {"setdb"}), Database2()), 404, false},
      {"its parser not loaded", method, "refuse1239", Then(Https("admin", {"setdb"}), Database2()),
       404, false},
      {"host cannot tell the rights", method, "",
       Then(Https("admin", {"setdb"}, [](ScriptedRequest& r) { r.FailAuthDetails(9); }),
            Database2()),
       500, false, ExpectNothingRead},
      {"a field reported but not delivered", method, "",
       Then(Https("admin", {"setdb"}, Database2()), Undelivered("users")), 400, false},
      {"a field without declaration", method, "",
       Then(Https("admin", {"setdb"}), Database(Xml(kUsers2), Xml(kGroups2), kPermissions2)), 400,
       false},
      {"first-generation permissions do not parse", method, "",
       Then(Https("admin", {"setdb"}), Database(Xml(kUsers2), Xml(kGroups2), Xml(kPermissions))),
       400, false},
      {"a field that fails to decrypt", method, "",
       Plain("admin", {"setdb"},
             Then(EncryptedDatabase("admin", kUsers2, kGroups2, kPermissions2),
                  Fields({{"permissions", BrokenCipherField()}}))),
       400, false},
      {"replacement refused: a grant that is no permission", method, "",
       Then(Https("admin", {"setdb"}),
            Database(Xml(kUsers2),
                     Xml("<GroupList2><Group><Name>admin</Name><Grant>fly</Grant></Group>"
                         "</GroupList2>"),
                     Xml(kPermissions2))),
       500, false},
  });
}

TEST(WriteMethods, SetUserAnswersEveryStatusOfItsTable) {
  // Whose record it is can be told only from the record, so here the field is read and, over plain
  // HTTP, decrypted before the permission rule applies. That is why bob gets 400 for a record in
  // the clear over plain HTTP but 403 over HTTPS.
  const wchar_t* const method = L"SetUser";
  // "carol" is not in the standard store, so this record adds a user, which takes "setdb".
  const std::string carol = Xml("<User name=\"carol\" password=\"carol secret\"/>");
  // The capitals are deliberate: a caller may change the own record without "setdb", and the names
  // are compared without regard to case.
  const std::string alice = Xml("<User name=\"ALICE\" password=\"new alice\"/>");
  // The store keeps a credential text instead of the password, so the check asks whether the two
  // match.
  const auto carolStored = [](RunningService& service, const ScriptedRequest&) {
    EXPECT_TRUE(CredentialMatches(service.StoredCredential("carol"), "carol secret"));
  };
  // Looked up as "alice" although the record says "ALICE": the existing user has to be updated,
  // not a second one added.
  const auto aliceStored = [](RunningService& service, const ScriptedRequest&) {
    EXPECT_TRUE(CredentialMatches(service.StoredCredential("alice"), "new alice"));
  };
  // Encrypted with the credential of alice, because the key belongs to the caller and she is the
  // one who sends it. The nonce is drawn inside the script, so each run has a fresh one, unlike
  // EncryptedDatabase. Rows that spoil the record put their own "user" after this script and keep
  // its "x".
  const Script sealedAlice = [=](ScriptedRequest& r) {
    const std::string nonce = ClientNonce();
    r.SetFormField("user", EncryptField(SessionSecret(), CredentialBytes("alice"), nonce, alice));
    r.SetFormField("x", NonceField(nonce));
  };
  // An encrypted record sent over HTTPS is 400 because it is taken as sent and ciphertext has no
  // declaration. The last statuses differ from those of SetAuthDB: here a record that cannot be
  // stored is 400, and XML that is no user record is 500. A caller without identity is refused
  // with 403 like any other that lacks "setdb" and is not the record's user.
  RunRows({
      {"any record with setdb", method, "", Https("admin", {"setdb"}, Fields({{"user", carol}})),
       200, true, carolStored},
      {"own record in other letters without setdb", method, "",
       Https("alice", {}, Fields({{"user", alice}})), 200, true, aliceStored},
      {"encrypted record", method, "", Plain("alice", {}, sealedAlice), 200, true, aliceStored},
      {"plain HTTP, the record in the clear without x", method, "",
       Plain("alice", {}, Fields({{"user", alice}})), 400, false},
      {"plain HTTP, a session without a secret", method, "",
       PlainWithoutSecret("admin", {"setdb"}, Fields({{"user", carol}})), 400, false},
      {"plain HTTP, another user's record in the clear: 400 before the rule", method, "",
       Plain("bob", {}, Fields({{"user", alice}})), 400, false},
      {"over HTTPS with a secret and x: the record used as sent", method, "",
       HttpsWithSecret("alice", {}, Then(Fields({{"user", alice}}), WithNonce())), 200, true,
       aliceStored},
      {"over HTTPS an encrypted record is not decrypted", method, "",
       HttpsWithSecret("alice", {}, sealedAlice), 400, false},
      {"no database", method, "nulldatabase", Https("admin", {"setdb"}, Fields({{"user", carol}})),
       500, false},
      {"another user's record without setdb", method, "",
       Https("bob", {"getdb"}, Fields({{"user", alice}})), 403, false},
      {"nobody without setdb", method, "", Https("", {}, Fields({{"user", carol}})), 403, false},
      {"parser not loaded", method, "refuse1236",
       Https("admin", {"setdb"}, Fields({{"user", carol}})), 404, false},
      {"an empty field", method, "", Https("admin", {"setdb"}, Fields({{"user", ""}})), 400, false},
      {"no field", method, "", Https("admin", {"setdb"}), 400, false},
      {"field reported but not delivered", method, "",
       Https("admin", {"setdb"}, Then(Fields({{"user", carol}}), Undelivered("user"))), 400, false},
      {"no declaration", method, "",
       Https("admin", {"setdb"}, Fields({{"user", "<User name=\"carol\" password=\"x\"/>"}})), 400,
       false},
      {"a record that fails to decrypt", method, "",
       Plain("alice", {},
             Then(sealedAlice,
                  [](ScriptedRequest& r) { r.SetFormField("user", BrokenCipherField()); })),
       400, false},
      {"a record in the clear beside x", method, "",
       Plain("alice", {}, Then(sealedAlice, Fields({{"user", alice}}))), 400, false},
      {"the record cannot be stored", method, "",
       Https("admin", {"setdb"}, Fields({{"user", carol}})), 400, false, nullptr, BreakStore},
      {"not a user record", method, "",
       Https("admin", {"setdb"}, Fields({{"user", Xml("<Nobody/>")}})), 500, false},
      {"host cannot tell the rights", method, "",
       Https("admin", {"setdb"},
             Then(Fields({{"user", carol}}), [](ScriptedRequest& r) { r.FailAuthDetails(9); })),
       500, false},
  });
}

TEST(WriteMethods, SetAdminPasswordAnswersEveryStatusOfItsTable) {
  // Takes the password in the clear in the field "pw", so plain HTTP is 400 whatever the caller's
  // rights. Being "admin" does not help either: without "setdb" the answer is 403.
  const wchar_t* const method = L"SetAdminPassword";
  // Makes a check for one password. It matches against the stored credential of "admin", so it
  // also proves that the change reached the store and not just the service's memory.
  const auto passwordIs = [](const std::string& password) {
    return [=](RunningService& service, const ScriptedRequest&) {
      EXPECT_TRUE(CredentialMatches(service.StoredCredential("admin"), password));
    };
  };
  // The standard store without the account "admin".
  const std::string noAdmin = authsvc::testing::StoreFileText(
      "<Permissions/>",
      "<Users><User name=\"alice\" credential=\"" +
          authsvc::testing::CredentialText({"alice", "alice secret"}) + "\"/></Users>",
      "<Groups/>");
  // An empty "pw" is a valid password, while a missing one is 400, so presence and length are told
  // apart. The password with a NUL is built with the explicit length 5; without it the literal
  // would end after "ab". In the "nullstorelater" row the log stays empty, so the account store
  // for the save is obtained before the password is set.
  RunRows({
      {"with setdb over HTTPS", method, "",
       Https("alice", {"setdb"}, Fields({{"pw", "new admin"}})), 200, true,
       passwordIs("new admin")},
      {"an empty password", method, "", Https("alice", {"setdb"}, Fields({{"pw", ""}})), 200, true,
       passwordIs("")},
      {"plain HTTP even with setdb", method, "", Plain("alice", {"setdb"}, Fields({{"pw", "p"}})),
       400, false},
      {"no field pw", method, "", Https("alice", {"setdb"}), 400, false},
      {"a stray form without pw", method, "",
       Https("alice", {"setdb"}, Fields({{"password", "p"}})), 400, false},
      {"a password holding a NUL", method, "",
       Https("alice", {"setdb"}, Fields({{"pw", std::string("ab\0cd", 5)}})), 400, false},
      {"admin itself without setdb", method, "", Https("admin", {"getdb"}, Fields({{"pw", "p"}})),
       403, false},
      {"account service not loaded", method, "refuse1238",
       Https("alice", {"setdb"}, Fields({{"pw", "p"}})), 404, false},
      {"pw reported but not delivered", method, "",
       Https("alice", {"setdb"}, Then(Fields({{"pw", "p"}}), Undelivered("pw"))), 500, false},
      {"host cannot tell the rights", method, "",
       Https("alice", {"setdb"},
             Then(Fields({{"pw", "p"}}), [](ScriptedRequest& r) { r.FailAuthDetails(9); })),
       500, false},
      {"no account admin", method, "", Https("alice", {"setdb"}, Fields({{"pw", "p"}})), 500, false,
       ExpectStoreInUse, nullptr, noAdmin},
      {"password cannot be stored", method, "", Https("alice", {"setdb"}, Fields({{"pw", "p"}})),
       500, false, nullptr, BreakStore},
      {"saved although setting the password failed", method, "passwordfail",
       Https("alice", {"setdb"}, Fields({{"pw", "new admin"}})), 500, true,
       [=](RunningService& service, const ScriptedRequest& request) {
         // The save follows even though setting the password reported failure. The status is 500,
         // yet the new password is in the file, which is why this row expects a change.
         passwordIs("new admin")(service, request);
         ExpectLog("SetPassword SaveUser")(service, request);
       }},
      {"no account store", method, "nullstore", Https("alice", {"setdb"}, Fields({{"pw", "p"}})),
       500, false, ExpectLog("")},
      {"no account store for the save", method, "nullstorelater",
       Https("alice", {"setdb"}, Fields({{"pw", "p"}})), 500, false, ExpectLog("")},
      {"no credential", method, "nullcredential", Https("alice", {"setdb"}, Fields({{"pw", "p"}})),
       500, false, ExpectLog("")},
  });
}

// Over plain HTTP the nonce in "x" of an encrypted write must be neither one
// that the service drew for an answer nor one that a write of the session
// has used. The service is initialised anew for the second half: the record
// of write nonces stays with the loaded library.
TEST(WriteMethods, EncryptedWritesRefuseAnAnswersNonceAndOneUsedBefore) {
  // Taken once for the whole test. It stays right after the database is replaced, because "admin"
  // keeps its credential when the new users name it without one.
  const std::string admin = CredentialBytes("admin");
  // Besides returning the status it checks for each refusal that the store is untouched, so the
  // expectations below need to name just the status.
  const auto run = [](RunningService& service, const wchar_t* method, const Script& script) {
    const std::string before = service.StoreText();
    ScriptedRequest request;
    request.SetMethodName(method);
    script(request);
    service.Run(request);
    if (request.StatusCode() != 200) {
      EXPECT_EQ(service.StoreText(), before);
    }
    return request.StatusCode();
  };
  // Encrypts at the moment of the call under the nonce it is given. Two calls with equal arguments
  // thus make the same write again.
  const auto sealed = [&](const std::string& field, const std::string& xml,
                          const std::string& nonce) {
    return Fields(
        {{field, EncryptField(SessionSecret(), admin, nonce, Xml(xml))}, {"x", NonceField(nonce)}});
  };
  const std::string carol = "<User name=\"carol\" password=\"carol secret\"/>";

  // Lives outside the blocks because the second service is tested with the nonce that the first
  // one drew.
  std::string answerNonce;
  {
    RunningService service;
    // An answer: bob's record, under a nonce of the service's drawing.
    ScriptedRequest read;
    // Read over plain HTTP with a session secret, so the answer is encrypted and its nonce travels
    // in a header.
    read.SetMethodName(L"GetUser");
    read.SetRequestVariable("username", "bob");
    AsUser(read, "admin", {"getdb", "setdb"}, SessionSecret());
    service.Run(read);
    ASSERT_EQ(read.StatusCode(), 200);
    // The first two characters of the header value precede the base64 text and are cut off before
    // decoding.
    answerNonce =
        authsvc::testing::FromBase64(read.Header(authsvc::testing::kParamsHeader).substr(2));
    // Stops the test here if no whole nonce was found; the refusals below would otherwise come
    // from a malformed "x".
    ASSERT_EQ(answerNonce.size(), 16u);
    // The answer was made for this same user and session secret, so its body and nonce together
    // form a field under the session's own key. The nonce's origin has to be enough to refuse it.
    EXPECT_EQ(run(service, L"SetUser",
                  Plain("admin", {"setdb"},
                        Fields({{"user", authsvc::testing::Base64Url(read.Body())},
                                {"x", NonceField(answerNonce)}}))),
              400)
        << "the answer sent back as the record";
    // Now the content is a proper record freshly encrypted by the client, which leaves the nonce
    // as the reason for the 400.
    EXPECT_EQ(
        run(service, L"SetUser", Plain("admin", {"setdb"}, sealed("user", carol, answerNonce))),
        400);
    // A nonce whose fields did not decrypt into a declaration is not taken:
    // the client's next write under it goes through.
    const std::string nonce = ClientNonce();
    // Encrypted without Xml, so it decrypts to text that lacks the declaration. The request fails,
    // but the nonce must stay unused.
    EXPECT_EQ(run(service, L"SetUser",
                  Plain("admin", {"setdb"},
                        Fields({{"user", EncryptField(SessionSecret(), admin, nonce, carol)},
                                {"x", NonceField(nonce)}}))),
              400);
    // Now the nonce is recorded as used by this session, and the identical write that follows is
    // refused.
    EXPECT_EQ(run(service, L"SetUser", Plain("admin", {"setdb"}, sealed("user", carol, nonce))),
              200);
    EXPECT_EQ(run(service, L"SetUser", Plain("admin", {"setdb"}, sealed("user", carol, nonce))),
              400)
        << "the same write again";
    // Another session may use the same nonce.
    const std::string bob = "<User name=\"bob\" password=\"bob again\"/>";
    // Secret, user and credential all differ from the admin's session while the nonce is the one
    // just used there. The 200 shows that used nonces are kept apart by session.
    const Script bobsOwn = [&](ScriptedRequest& r) {
      AsUser(r, "bob", {}, "another session secret, 32 bytes");
      r.SetFormField("user", EncryptField("another session secret, 32 bytes",
                                          CredentialBytes("bob"), nonce, Xml(bob)));
      r.SetFormField("x", NonceField(nonce));
    };
    EXPECT_EQ(run(service, L"SetUser", bobsOwn), 200);

    // Goes through in the admin's session because EncryptedDatabase draws a new nonce on each
    // call.
    EXPECT_EQ(
        run(service, L"SetAuthDB",
            Plain("admin", {"setdb"}, EncryptedDatabase("admin", kUsers, kGroups, kPermissions))),
        200);
    // The permission comes first: without "setdb" it is 403 whatever "x" holds.
    const Script reflected = [&](ScriptedRequest& r) {
      // The database script is called at once on r, and "x" is overwritten afterwards. In the
      // other order the script's own nonce would replace the answer's.
      EncryptedDatabase("admin", kUsers, kGroups, kPermissions)(r);
      r.SetFormField("x", NonceField(answerNonce));
    };
    EXPECT_EQ(run(service, L"SetAuthDB", Plain("admin", {"getdb"}, reflected)), 403);
    EXPECT_EQ(run(service, L"SetAuthDB", Plain("admin", {"setdb"}, reflected)), 400);
    EXPECT_EQ(run(service, L"SetAuthDB2", Plain("admin", {"getdb"}, reflected)), 403);
    EXPECT_EQ(run(service, L"SetAuthDB2", Plain("admin", {"setdb"}, reflected)), 400);
  }
  {
    // A new service over a fresh store, but in the same process and with the same loaded library.
    // Nonces used by writes above are therefore still remembered, and this half has to use others.
    RunningService service;
    // Built once and run twice, so both requests carry the same nonce and ciphertexts.
    const Script twice = EncryptedDatabase("admin", kUsers2, kGroups2, kPermissions2);
    // This replaces the users. The later write under the admin's credential works because the
    // replacement left that credential in place.
    EXPECT_EQ(run(service, L"SetAuthDB2", Plain("admin", {"setdb"}, twice)), 200);
    EXPECT_EQ(run(service, L"SetAuthDB2", Plain("admin", {"setdb"}, twice)), 400);
    // The key of the answers' tags is new: the old answer's nonce is a
    // client's nonce like any other now.
    EXPECT_EQ(
        run(service, L"SetUser", Plain("admin", {"setdb"}, sealed("user", carol, answerNonce))),
        200);
  }
}

// Nothing is caught inside a request: an exception from the library leaves
// the run entry point before any status is set, with the lock given back and
// nothing changed.
TEST(WriteMethods, AnExceptionFromTheLibraryLeavesTheRequestWithoutAStatus) {
  // The double is told to throw from SetAuthDB, the last library call of the method, when the
  // fields are already read and parsed.
  RunningService service(HALDEN_FAULTING_AUTH_LIBRARY, "throwsetauthdb");
  const std::string storeBefore = service.StoreText();
  ScriptedRequest request;
  request.SetMethodName(L"SetAuthDB");
  // The script is built and applied in one expression; it would otherwise be identical to the
  // "replaced" row of the status table.
  Then(Https("admin", {"setdb"}), Database1())(request);
  EXPECT_THROW(service.Run(request), std::runtime_error);
  EXPECT_EQ(request.Count(CallKind::kSetStatusCode), 0u);
  // The log ends with the call that threw, so nothing logged ran after it, and the three parses
  // came first.
  EXPECT_EQ(service.DoubleLog(), "ParseUsers ParseGroups ParsePermissions SetAuthDB");
  // Init takes the lock exclusively: it would wait for ever for a shared hold
  // that the failed request kept.
  authsvc::testing::Service::Get().Init();
  // Compared after the new Init, so neither the failed request nor the restart may have altered
  // the file.
  EXPECT_EQ(service.StoreText(), storeBefore);
  // The service must be usable again: a plain read takes the lock once more and gets its answer.
  ScriptedRequest next;
  next.SetMethodName(L"GetUsers");
  OverHttps(next);
  service.Run(next);
  EXPECT_EQ(next.StatusCode(), 200);
}

// A service whose library offers no second generation (so the loading stops
// there): the three methods that need what is missing answer 404, the others
// work.
TEST(WriteMethods, PartlyInitialisedServiceAnswersNotFoundOnlyWhereAnInterfaceIsMissing) {
  // The same fault that gives 404 in the tables above, here with one service that has to serve
  // both kinds of method.
  RunningService service(HALDEN_FAULTING_AUTH_LIBRARY, "refuse1238");
  // The cases share the service and run in this order, so writes carry over to later cases.
  // SetAuthDB, which removes alice, comes after the case that asks for her groups.
  const struct {
    const wchar_t* method;
    Script script;
    int status;
  } cases[] = {
      {L"GetAuthDB2", Https("admin", {"getdb"}), 404},
      {L"SetAuthDB2", Then(Https("admin", {"setdb"}), Database2()), 404},
      {L"SetAdminPassword", Https("admin", {"setdb"}, Fields({{"pw", "p"}})), 404},
      {L"GetUsers", Https("", {}), 200},
      {L"GetAuthDB", Https("admin", {"getdb"}), 200},
      {L"GetUserGroups", Https("alice", {}), 200},
      {L"SetUser",
       Https("admin", {"setdb"}, Fields({{"user", Xml("<User name=\"carol\" password=\"c\"/>")}})),
       200},
      {L"SetAuthDB", Then(Https("admin", {"setdb"}), Database1()), 200},
  };
  for (const auto& c : cases) {
    // The method names are wide strings, which SCOPED_TRACE cannot stream directly, hence the
    // conversion.
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.method)));
    ScriptedRequest request;
    request.SetMethodName(c.method);
    c.script(request);
    service.Run(request);
    EXPECT_EQ(request.StatusCode(), c.status);
    // Exactly one status per request: a method that went on after its 404 and set another would be
    // noticed even if the last value were right.
    EXPECT_EQ(request.Count(CallKind::kSetStatusCode), 1u);
    if (c.status != 200) {
      // The refusal carries the status alone, with no body written.
      EXPECT_EQ(request.Count(CallKind::kWriteOutput), 0u);
    }
  }
}

}  // namespace
