// The user database through GetInterface and the declared slots: entries,
// first start, parsers and Serialize, whole-database round trips, groups and
// permissions, stored user records, accounts and the host entries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <crypto++/pwdbased.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>

#include "tests/platform/haldenauth/AuthLibraryFixture.h"

namespace haldenauth_test {
namespace {

using authsvc::RefPtr;
using halden::kel::Status;

// The exact text a new store writes for its permissions. Tests compare it as a string, so
// attribute order counts, and two tests also send it back through SetAuthDb to bring the store to
// a different content.
constexpr char kInitialPermissions[] =
    "<Permissions><Permission name=\"getdb\" description=\"Read the authentication database\"/>"
    "<Permission name=\"setdb\" description=\"Change the authentication database\"/>"
    "</Permissions>";
// Members come before permissions inside a group, as Serialize writes them. "everyone" is written
// without members although admin belongs to it.
constexpr char kInitialGroups[] =
    "<Groups><Group name=\"admin\"><Member name=\"admin\"/><Permission name=\"getdb\"/>"
    "<Permission name=\"setdb\"/></Group><Group name=\"everyone\"/></Groups>";

// A database with four permissions, three users and three groups; users
// "ann" and "bob" have passwords "ann pw" and "bob pw".
class Populated : public StoreTest {
 protected:
  // The base SetUp must run first, because CredentialOf needs the parser of the new store.
  // Credentials are derived up front since the text of a user list may not carry passwords. The
  // call replaces the whole first-start database, so "admin" does not exist in these tests. "cid"
  // has no credential on purpose, and permission "d" is granted to no group.
  void SetUp() override {
    StoreTest::SetUp();
    ann_ = CredentialOf("ann", "ann pw");
    bob_ = CredentialOf("bob", "bob pw");
    // A fatal failure here keeps the test body from running, so no test works on a half-filled
    // store.
    ASSERT_EQ(
        SetAuthDb(
            "<Permissions><Permission name=\"a\" description=\"A\"/>"
            "<Permission name=\"b\" description=\"\"/><Permission name=\"c\" description=\"\"/>"
            "<Permission name=\"d\" description=\"\"/></Permissions>",
            "<Users><User name=\"ann\" credential=\"" + ann_ +
                "\"/><User name=\"bob\" "
                "credential=\"" +
                bob_ + "\"/><User name=\"cid\"/></Users>",
            "<Groups><Group name=\"g1\"><Member name=\"ann\"/><Permission name=\"a\"/></Group>"
            "<Group name=\"g2\"><Member name=\"ann\"/><Member name=\"bob\"/>"
            "<Permission name=\"b\"/></Group>"
            "<Group name=\"everyone\"><Permission name=\"c\"/></Group></Groups>"),
        0);
  }

  // A credential made by the parser from a password.
  std::string CredentialOf(const std::string& name, const std::string& password) {
    // Both values go into the XML unescaped, so callers must pass text without quotes, ampersands
    // or angle brackets.
    const std::string xml = "<User name=\"" + name + "\" password=\"" + password + "\"/>";
    const RefPtr<authlib::AuthUser> user(Parser()->ParseUser(xml.data(), xml.data() + xml.size()));
    // The characters are copied into the returned string while user still holds the object they
    // belong to. A refused text gives an empty string.
    return user.IsNull() ? std::string() : user->GetCredentialText()->CStr();
  }

  // The status goes back to the caller unchecked. For an unknown user the list is null and the
  // result is "<null>", which tests can tell from an empty list.
  std::string Aggregate(const char* name, Status& status) {
    const RefPtr<authlib::AuthPermissionList> list(Db()->GetAggregateUserPermissions(name, status));
    return Xml(list.Get());
  }

  // The credential texts as the parser made them, kept so that tests can look for them in dumps
  // and compare them with what the store returns.
  std::string ann_;
  std::string bob_;
};

using GetInterface = StoreTest;

// The suite name is an alias of StoreTest, so this test also runs against a store of its own.
TEST_F(GetInterface, AnswersTheFiveVersionsAndNothingElse) {
  for (int version : {1234, 1236, 1238, 1239, 1242}) {
    SCOPED_TRACE(version);
    authlib::AuthObject* root = Entry()(version);
    ASSERT_NE(root, nullptr);
    // The first AddRef answers 1, so a caller has to take a reference before using a root and give
    // it back afterwards.
    EXPECT_EQ(root->AddRef(), 1u) << "a returned root carries no reference";
    // A root has no XML form, so the size query answers zero bytes.
    EXPECT_EQ(root->Serialize(nullptr, nullptr), 0u);
    // The count falls back to zero, so the next version in the loop is asked for with no root held
    // by this test.
    EXPECT_EQ(root->Release(), 0u);
  }
  // The numbers next to and between the known versions must be refused as well, which rules out a
  // range check or a rounding to the nearest version.
  for (int version : {0, -1, 1, 1233, 1235, 1237, 1240, 1241, 1243, 2000}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(Entry()(version), nullptr);
  }
}

TEST_F(StoreTest, FirstStartHoldsAdminInGroupAdminAndEveryone) {
  Status status;
  const RefPtr<authlib::AuthUserList> users(Db()->GetUsers(status));
  // The admin does have a credential, as the login at the end of this test shows, but the list
  // answer leaves it out.
  EXPECT_EQ(Xml(users.Get()), "<Users><User name=\"admin\"/></Users>");
  const RefPtr<authlib::AuthGroupList> groups(Db()->GetGroups(status));
  EXPECT_EQ(Xml(groups.Get()), kInitialGroups);
  const RefPtr<authlib::AuthPermissionList> permissions(Db()->GetPermissions(status));
  EXPECT_EQ(Xml(permissions.Get()), kInitialPermissions);
  const RefPtr<authlib::AuthPermissionList> granted(
      Db()->GetAggregateUserPermissions("admin", status));
  // Admin gets both permissions through group "admin"; "everyone" grants none here, so the union
  // equals the full list.
  EXPECT_EQ(Xml(granted.Get()), kInitialPermissions);
  EXPECT_TRUE(status.Succeeded()) << MessageOf(status);
  EXPECT_EQ(Verify("admin", kAdminPassword), HALDENAUTH_HOST_OK);
}

TEST_F(StoreTest, RootsPartsShareTheRootsReferences) {
  const RefPtr<authlib::AuthService> service = Open<authlib::AuthService>(1234);
  ASSERT_FALSE(service.IsNull());
  // The RefPtr holds one reference on the service, so an AddRef through its database answers 2.
  // The part has no count of its own and lives as long as its root.
  EXPECT_EQ(service->GetUserDatabase()->AddRef(), 2u);
  // Releasing through the root gives back the reference taken through the part, which leaves the
  // one that the RefPtr will drop.
  EXPECT_EQ(service->Release(), 1u);
  const RefPtr<authlib::AccountService> accounts = Open<authlib::AccountService>(1242);
  Status status;
  const RefPtr<authlib::AccountUser> admin(accounts->GetAccountStore()->FindUser("admin", status));
  ASSERT_FALSE(admin.IsNull());
  // The same rule one level down: a credential counts on the account user it belongs to, so
  // holding either keeps both.
  EXPECT_EQ(admin->GetCredential()->AddRef(), 2u);
  EXPECT_EQ(admin->GetCredential()->Release(), 1u);
}

// One parse and write case, shared by the tests of both generations.
struct RoundTripRow {
  // Selects the parser. The last branch in each test takes whatever the earlier ones did not
  // match, so a new kind needs a branch of its own.
  const char* what;
  const char* input;
  const char* output;  // null: the input itself
};

TEST_F(StoreTest, FirstGenerationParsersAndSerializeRoundTrip) {
  // The rows that give an output show what writing normalises: single quotes become double quotes,
  // unknown attributes and layout blanks vanish, a missing description becomes an empty one,
  // members move before permissions, and an empty credential counts as none. Tab, line feed and
  // carriage return stay character references, because XML turns them into spaces when they stand
  // literally in an attribute.
  const RoundTripRow rows[] = {
      {"users", "<Users></Users>", nullptr},
      {"users",
       "<Users><User name=\"a&amp;b&lt;c&gt;d&quot;e'f\"/><User name=\"Zo\xC3\xAB \xE2\x82\xAC\"/>"
       "</Users>",
       nullptr},
      {"users", "<Users>\n  <User name='x' extra=\"ignored\" />\n</Users>",
       "<Users><User name=\"x\"/></Users>"},
      {"users",
       "<Users><User name=\"x\" credential=\"$pbkdf2-sha256$"
       "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=$AAECAwQFBgcICQoLDA0ODw==$1000\"/></Users>",
       nullptr},
      {"permissions",
       "<Permissions><Permission name=\"p\" description=\"tab&#9;lf&#10;cr&#13;&amp;\"/>"
       "</Permissions>",
       nullptr},
      {"permissions", "<Permissions><Permission name=\"p\"/></Permissions>",
       "<Permissions><Permission name=\"p\" description=\"\"/></Permissions>"},
      {"groups", "<Groups></Groups>", nullptr},
      {"groups",
       "<Groups><Group name=\"g\"><Member name=\"m\"/><Member name=\"n\"/>"
       "<Permission name=\"p\"/></Group><Group name=\"e\"/></Groups>",
       nullptr},
      {"groups",
       "<Groups><Group name=\"g\"><Permission name=\"p\"/><Member name=\"m\"/></Group></Groups>",
       "<Groups><Group name=\"g\"><Member name=\"m\"/><Permission name=\"p\"/></Group></Groups>"},
      {"user", "<User name=\"solo\"/>", nullptr},
      {"user", "<User name=\"&gt;\" credential=\"\"/>", "<User name=\"&gt;\"/>"},
  };
  for (const RoundTripRow& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.input);
    // The parse range ends before the NUL and before trailing bytes.
    const std::string text = std::string(row.input) + "<Junk";
    const char* begin = text.data();
    // For "<Users></Users>" the range is 15 characters long and the next byte is the "<" of the
    // junk. A parser that read on would meet an unclosed tag and refuse the text.
    const char* end = begin + std::strlen(row.input);
    std::string xml;
    if (std::strcmp(row.what, "users") == 0) {
      // The temporary RefPtr lives until the end of the full expression, so the parsed list stays
      // held while Xml reads it.
      xml = Xml(RefPtr<authlib::AuthUserList>(Parser()->ParseUsers(begin, end)).Get());
    } else if (std::strcmp(row.what, "groups") == 0) {
      xml = Xml(RefPtr<authlib::AuthGroupList>(Parser()->ParseGroups(begin, end)).Get());
    } else if (std::strcmp(row.what, "permissions") == 0) {
      xml = Xml(RefPtr<authlib::AuthPermissionList>(Parser()->ParsePermissions(begin, end)).Get());
    } else {
      xml = Xml(RefPtr<authlib::AuthUser>(Parser()->ParseUser(begin, end)).Get());
    }
    // A null output demands that the input comes back byte for byte.
    EXPECT_EQ(xml, row.output != nullptr ? row.output : row.input);
  }
}

TEST_F(StoreTest, SecondGenerationParsersAndSerializeRoundTrip) {
  // This form uses child elements in place of attributes, so the escaping differs: a double quote
  // stays as it is in element text. A CDATA section is read as plain text. Blanks and line feeds
  // in a description survive, while a carriage return is written as a reference, since XML would
  // read a literal one as a line feed. A missing description stays missing, where the first
  // generation writes an empty one.
  const RoundTripRow rows[] = {
      {"users", "<UserList2></UserList2>", nullptr},
      {"users",
       "<UserList2><User><Name>a&amp;&lt;&gt;\"</Name></User><User><Name>b</Name>"
       "<Credential>$pbkdf2-sha256$AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=$"
       "AAECAwQFBgcICQoLDA0ODw==$1000</Credential></User></UserList2>",
       nullptr},
      {"users", "<UserList2>\n <User>\n  <Name><![CDATA[x<y]]></Name>\n </User>\n</UserList2>",
       "<UserList2><User><Name>x&lt;y</Name></User></UserList2>"},
      {"permissions",
       "<PermissionList2><Permission><Name>p</Name><Description>  two\nlines&#13;"
       "</Description></Permission><Permission><Name>q</Name></Permission>"
       "</PermissionList2>",
       nullptr},
      {"groups",
       "<GroupList2><Group><Name>g</Name><Member>m</Member><Grant>p</Grant></Group>"
       "<Group><Name>e</Name></Group></GroupList2>",
       nullptr},
  };
  for (const RoundTripRow& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.input);
    const char* begin = row.input;
    const char* end = begin + std::strlen(row.input);
    std::string xml;
    if (std::strcmp(row.what, "users") == 0) {
      xml = Xml(RefPtr<authlib::AuthUserListV2>(ParserV2()->ParseUsers(begin, end)).Get());
    } else if (std::strcmp(row.what, "groups") == 0) {
      xml = Xml(RefPtr<authlib::AuthGroupListV2>(ParserV2()->ParseGroups(begin, end)).Get());
    } else {
      // Permissions are the fallback here, whereas the first-generation test falls back to a
      // single user.
      xml = Xml(
          RefPtr<authlib::AuthPermissionListV2>(ParserV2()->ParsePermissions(begin, end)).Get());
    }
    EXPECT_EQ(xml, row.output != nullptr ? row.output : row.input);
  }
}

TEST_F(StoreTest, ParsersAnswerNullForTextTheyCannotRead) {
  // The rows cover broken documents, a wrong root element, names that are missing, empty, repeated
  // or not valid text, malformed credentials, and elements in places where the format has none.
  // The last kind matters for meaning: a group or permission nested in a user is refused rather
  // than ignored. A password is taken for a single user but not in a list, and not together with a
  // credential.
  const struct {
    const char* what;
    const char* input;
  } rows[] = {
      {"users", ""},
      {"users", "<Users>"},
      {"users", "<Users></Groups>"},
      {"users", "<Users></Users><Users></Users>"},
      {"users", "text<Users></Users>"},
      {"users", "<Users></Users>text"},
      {"users", "<Users>text</Users>"},
      {"users", "<Groups></Groups>"},
      {"users", "<Users><Group name=\"g\"/></Users>"},
      {"users", "<Users><User/></Users>"},
      {"users", "<Users><User name=\"\"/></Users>"},
      {"users", "<Users><User name=\"a\" name=\"b\"/></Users>"},
      {"users", "<Users><User name=\"a&#1;\"/></Users>"},
      {"users", "<Users><User name=\"\xFF\"/></Users>"},
      {"users", "<Users><User name=\"a\" credential=\"$pbkdf2-sha256$short$AA==$1000\"/></Users>"},
      {"users", "<Users><User name=\"a\" credential=\"plain text\"/></Users>"},
      {"users", "<Users><User name=\"a\" password=\"lists take no passwords\"/></Users>"},
      {"users", "<Users><User name=\"a\"><Group name=\"admin\"/></User></Users>"},
      {"groups", "<Groups><Group name=\"g\"><Member/></Group></Groups>"},
      {"groups", "<Groups><Group name=\"g\"><Owner name=\"x\"/></Group></Groups>"},
      {"permissions", "<Permissions><Permission description=\"no name\"/></Permissions>"},
      {"user", "<Users><User name=\"a\"/></Users>"},
      {"user", "<User name=\"a\" password=\"p\" credential=\"$pbkdf2-sha256$x$y$1000\"/>"},
      {"user", "<User name=\"a\"><Permission name=\"setdb\"/></User>"},
      {"users2", "<UserList2><User></User></UserList2>"},
      {"users2", "<UserList2><User><Name>a</Name><Name>b</Name></User></UserList2>"},
      {"users2", "<UserList2><User><Name>a</Name><Group>admin</Group></User></UserList2>"},
      {"users2", "<UserList2><User><Name><b>a</b></Name></User></UserList2>"},
      {"users2", "<Users><User name=\"a\"/></Users>"},
      {"groups2", "<GroupList2><Group><Member>m</Member></Group></GroupList2>"},
      {"permissions2",
       "<PermissionList2><Permission><Name>p</Name><Description>1</Description>"
       "<Description>2</Description></Permission></PermissionList2>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.input);
    const char* b = row.input;
    const char* e = b + std::strlen(row.input);
    const std::string what = row.what;
    // The common base type can hold the result of each parser, since the test needs no more than a
    // null check and the reference count.
    authlib::AuthObject* parsed = nullptr;
    // The conditions exclude each other. The kind in a row must match one of these names, because
    // an unmatched one leaves parsed null, which is also the expected answer.
    if (what == "users") parsed = Parser()->ParseUsers(b, e);
    if (what == "groups") parsed = Parser()->ParseGroups(b, e);
    if (what == "permissions") parsed = Parser()->ParsePermissions(b, e);
    if (what == "user") parsed = Parser()->ParseUser(b, e);
    if (what == "users2") parsed = ParserV2()->ParseUsers(b, e);
    if (what == "groups2") parsed = ParserV2()->ParseGroups(b, e);
    if (what == "permissions2") parsed = ParserV2()->ParsePermissions(b, e);
    EXPECT_EQ(parsed, nullptr);
    // An unexpected object arrives without a reference, so taking one and dropping it destroys it
    // and the failing test does not leak.
    if (parsed != nullptr) {
      parsed->AddRef();
      parsed->Release();
    }
  }
  // A null range counts as unreadable text too and gets the same null answer.
  EXPECT_EQ(Parser()->ParseUsers(nullptr, nullptr), nullptr);
}

TEST_F(StoreTest, SerializeRaisesRatherThanPassTheEndOfTheRegion) {
  Status status;
  const RefPtr<authlib::AuthGroupList> groups(Db()->GetGroups(status));
  char* none = nullptr;
  // With a null end the call writes nothing and answers the number of bytes needed.
  const uint32_t size = groups->Serialize(&none, nullptr);
  // The four extra bytes and the fill value make a write past the allowed end visible.
  std::vector<char> buffer(size + 4, '\x5A');
  char* cursor = buffer.data();
  // The end is one byte short of what the list needs. The exception has to travel from the library
  // into the test.
  EXPECT_ANY_THROW(groups->Serialize(&cursor, buffer.data() + size - 1));
  // If size were 100, the region would be bytes 0 to 98, so bytes 99 and 100 must still hold the
  // fill value. Earlier bytes are not checked, as part of the text may have been written before
  // the throw.
  EXPECT_EQ(buffer[size - 1], '\x5A');
  EXPECT_EQ(buffer[size], '\x5A');
}

TEST_F(Populated, GetAuthDbThenSetAuthDbRestoresTheSameStore) {
  // The dump and the file are taken before the change, so both the served content and the stored
  // bytes can be compared afterwards.
  const std::string dump = AuthDb();
  const std::string file = ReadFile(storePath_);
  EXPECT_NE(dump.find(ann_), std::string::npos) << "whole-database answers carry credentials";
  // Split the dump into its three lists as a client would send them back.
  const size_t users = dump.find("<Users>");
  // The dump holds permissions, users and groups in that order, so the start of one list is the
  // end of the one before it. With users at 100 and groups at 150, the user list is the 50
  // characters from 100.
  const size_t groups = dump.find("<Groups>");
  // A different database goes in first; without this step the restore could pass by doing nothing.
  ASSERT_EQ(SetAuthDb(kInitialPermissions, "<Users><User name=\"admin\"/></Users>", kInitialGroups),
            0);
  ASSERT_NE(AuthDb(), dump);
  ASSERT_EQ(
      SetAuthDb(dump.substr(0, users), dump.substr(users, groups - users), dump.substr(groups)), 0);
  EXPECT_EQ(AuthDb(), dump);
  // Equal bytes show that the file depends on the content alone and not on how many writes led to
  // it.
  EXPECT_EQ(ReadFile(storePath_), file);
  // The login shows that the credential survived the trip as text and still matches its password.
  EXPECT_EQ(Verify("ann", "ann pw"), HALDENAUTH_HOST_OK);
}

TEST_F(Populated, SecondGenerationDumpRestoresTheSameStore) {
  const std::string dump = AuthDb();
  const std::string dump2 = AuthDb2();
  // The opening tag is 17 characters long, and finding it at the front shows that permissions come
  // first.
  EXPECT_EQ(dump2.substr(0, 17), "<PermissionList2>");
  EXPECT_NE(dump2.find("<Credential>" + ann_ + "</Credential>"), std::string::npos);
  const size_t users = dump2.find("<UserList2>");
  const size_t groups = dump2.find("<GroupList2>");
  // The three pieces are named strings because the parsers take pointers into them, which must
  // stay valid during the calls.
  const std::string p = dump2.substr(0, users);
  const std::string u = dump2.substr(users, groups - users);
  const std::string g = dump2.substr(groups);
  // The lists are parsed before the store is changed, so they also show that parsed objects stay
  // usable across a replacement of the database.
  const RefPtr<authlib::AuthPermissionListV2> pl(
      ParserV2()->ParsePermissions(p.data(), p.data() + p.size()));
  const RefPtr<authlib::AuthUserListV2> ul(ParserV2()->ParseUsers(u.data(), u.data() + u.size()));
  const RefPtr<authlib::AuthGroupListV2> gl(ParserV2()->ParseGroups(g.data(), g.data() + g.size()));
  ASSERT_FALSE(pl.IsNull() || ul.IsNull() || gl.IsNull());
  ASSERT_EQ(SetAuthDb(kInitialPermissions, "<Users><User name=\"admin\"/></Users>", kInitialGroups),
            0);
  Status status;
  // The status overload is called directly, as the fixture's SetAuthDb takes the first-generation
  // texts.
  DbV2()->SetAuthDB2(pl.Get(), ul.Get(), gl.Get(), status);
  EXPECT_TRUE(status.Succeeded()) << MessageOf(status);
  // Both dumps are compared, which shows that a write through the second generation is seen in
  // full through the first.
  EXPECT_EQ(AuthDb(), dump);
  EXPECT_EQ(AuthDb2(), dump2);
}

// The new list sends "ANN" for the stored "ann", a new user "dan", and no "bob". Users are matched
// without regard to case, and one that is not listed is removed.
TEST_F(Populated, SetAuthDbKeepsTheCredentialsOfUsersSentWithoutOne) {
  ASSERT_EQ(
      SetAuthDb("<Permissions></Permissions>",
                "<Users><User name=\"ANN\"/><User name=\"dan\"/></Users>", "<Groups></Groups>"),
      0);
  EXPECT_EQ(Verify("ann", "ann pw"), HALDENAUTH_HOST_OK);
  EXPECT_EQ(Verify("bob", "bob pw"), HALDENAUTH_HOST_DENIED) << "bob is gone";
  Status status;
  const RefPtr<authlib::AuthUserList> users(Db()->GetUsers(status));
  // The spelling sent last wins: the list now says "ANN", while the login above still worked with
  // "ann".
  EXPECT_EQ(Xml(users.Get()), "<Users><User name=\"ANN\"/><User name=\"dan\"/></Users>");
}

TEST_F(Populated, SetAuthDbRefusesInconsistentDatabasesAndChangesNothing) {
  const std::string dump = AuthDb();
  const std::string file = ReadFile(storePath_);
  // Each text parses on its own; the fault lies in how they fit together. User, permission and
  // member names that differ in case alone count as the same name. Members and grants must be
  // defined in the same call, so "setdb" is unknown here because the permission list sent with it
  // is empty.
  const struct {
    const char* why;
    const char* permissions;
    const char* users;
    const char* groups;
  } rows[] = {
      {"user twice", "<Permissions></Permissions>",
       "<Users><User name=\"x\"/><User name=\"X\"/></Users>", "<Groups></Groups>"},
      {"permission twice",
       "<Permissions><Permission name=\"p\"/><Permission name=\"P\"/></Permissions>",
       "<Users></Users>", "<Groups></Groups>"},
      {"group twice", "<Permissions></Permissions>", "<Users></Users>",
       "<Groups><Group name=\"g\"/><Group name=\"g\"/></Groups>"},
      {"unknown member", "<Permissions></Permissions>", "<Users><User name=\"x\"/></Users>",
       "<Groups><Group name=\"g\"><Member name=\"y\"/></Group></Groups>"},
      {"unknown grant", "<Permissions></Permissions>", "<Users></Users>",
       "<Groups><Group name=\"g\"><Permission name=\"setdb\"/></Group></Groups>"},
      {"member twice", "<Permissions></Permissions>", "<Users><User name=\"x\"/></Users>",
       "<Groups><Group name=\"g\"><Member name=\"x\"/><Member name=\"X\"/></Group></Groups>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // Code -3 marks a database refused for its content, unlike -2 for an unknown name and -4 for a
    // failed write.
    EXPECT_EQ(SetAuthDb(row.permissions, row.users, row.groups), -3);
  }
  Status status;
  // Null lists must come back as a failed status and not crash the caller.
  Db()->SetAuthDB(nullptr, nullptr, nullptr, status);
  EXPECT_TRUE(status.Failed());
  // Checking once after all the rows is enough, as a change by any of them would show in the dump
  // or in the file.
  EXPECT_EQ(AuthDb(), dump);
  EXPECT_EQ(ReadFile(storePath_), file);
}

TEST_F(Populated, AggregatePermissionsAreTheUnionOverTheUsersGroups) {
  // Ann gets "a" from g1, "b" from g2 and "c" from "everyone"; bob gets "b" and "c". Cid is in no
  // listed group and keeps "c" alone. The empty name stands for a caller without a name and
  // succeeds with the permissions of "everyone".
  const struct {
    const char* user;
    const char* permissions;
  } rows[] = {
      {"ann",
       "<Permission name=\"a\" description=\"A\"/><Permission name=\"b\" description=\"\"/>"
       "<Permission name=\"c\" description=\"\"/>"},
      {"ANN",
       "<Permission name=\"a\" description=\"A\"/><Permission name=\"b\" description=\"\"/>"
       "<Permission name=\"c\" description=\"\"/>"},
      {"bob", "<Permission name=\"b\" description=\"\"/><Permission name=\"c\" description=\"\"/>"},
      {"cid", "<Permission name=\"c\" description=\"\"/>"},
      {"", "<Permission name=\"c\" description=\"\"/>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    Status status;
    EXPECT_EQ(Aggregate(row.user, status),
              std::string("<Permissions>") + row.permissions + "</Permissions>");
    EXPECT_TRUE(status.Succeeded()) << MessageOf(status);
  }
  Status status;
  // An unknown name is an error, not an empty set, and the message names the user that was asked
  // for.
  EXPECT_EQ(Aggregate("nobody", status), "<null>");
  EXPECT_EQ(status.code, -2);
  EXPECT_NE(MessageOf(status).find("nobody"), std::string::npos);

  HaldenAuthHostUser host;
  // The login ignores the case of the name, and the record reports the stored spelling "ann", so a
  // host can use that name as the key.
  ASSERT_EQ(HostVerify()("Ann", "ann pw", &host), HALDENAUTH_HOST_OK);
  ASSERT_EQ(host.permissionCount, 3u);
  EXPECT_STREQ(host.name, "ann");
  EXPECT_STREQ(host.permissions[0], "a");
  EXPECT_STREQ(host.permissions[1], "b");
  EXPECT_STREQ(host.permissions[2], "c");
  // The strings in the record belong to it, so the release comes after the last read.
  HaldenAuthHostUserRelease(&host);
}

TEST_F(Populated, EveryoneAlwaysExistsAndHoldsEveryUser) {
  // The groups sent do not include "everyone", so its presence below shows that the store adds it.
  ASSERT_EQ(SetAuthDb("<Permissions></Permissions>", "<Users><User name=\"x\"/></Users>",
                      "<Groups><Group name=\"g\"><Member name=\"x\"/></Group></Groups>"),
            0);
  Status status;
  const RefPtr<authlib::AuthGroup> everyone(Db()->GetGroup("Everyone", status));
  // Its members are implied and not written out; the next query shows that "x" belongs to it all
  // the same.
  EXPECT_EQ(Xml(everyone.Get()), "<Group name=\"everyone\"/>");
  const RefPtr<authlib::AuthGroupList> groups(Db()->GetUserGroups("x", status));
  EXPECT_EQ(Xml(groups.Get()),
            "<Groups><Group name=\"g\"><Member name=\"x\"/></Group><Group name=\"everyone\"/>"
            "</Groups>");
  EXPECT_TRUE(status.Succeeded()) << MessageOf(status);
  // The service's list for a caller without a name: an empty list, then
  // "everyone" appended.
  static const char kEmpty[] = "<Groups></Groups>";
  // "<Groups></Groups>" has 17 characters, so the range stops before the terminating NUL.
  const RefPtr<authlib::AuthGroupList> list(Parser()->ParseGroups(kEmpty, kEmpty + 17));
  list->Append(everyone);
  EXPECT_EQ(Xml(list.Get()), "<Groups><Group name=\"everyone\"/></Groups>");
  // The status was a success until here, so the -2 below comes from this call.
  const RefPtr<authlib::AuthGroupList> none(Db()->GetUserGroups("nobody", status));
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(status.code, -2);
}

TEST_F(Populated, StoredUserRecordGrantsNothing) {
  Status status;
  // Permissions and groups are noted before the record is stored, so the test compares against the
  // real state and not a second copy of the expected text.
  const std::string before = Aggregate("bob", status);
  const std::string groups = Xml(RefPtr<authlib::AuthGroupList>(Db()->GetGroups(status)).Get());
  static const char kRecord[] =
      "<User name=\"BOB\" groups=\"admin g1\" permissions=\"setdb a\" admin=\"true\"/>";
  // The parser accepts the extra attributes and drops them; subtracting one from sizeof leaves out
  // the NUL.
  const RefPtr<authlib::AuthUser> record(
      Parser()->ParseUser(kRecord, kRecord + sizeof kRecord - 1));
  ASSERT_FALSE(record.IsNull());
  // "BOB" finds the stored "bob", so this updates a user and does not add one.
  Db()->SetUser(record.Get(), status);
  EXPECT_TRUE(status.Succeeded()) << MessageOf(status);
  EXPECT_EQ(Aggregate("bob", status), before);
  EXPECT_EQ(Xml(RefPtr<authlib::AuthGroupList>(Db()->GetGroups(status)).Get()), groups);
  EXPECT_EQ(Verify("bob", "bob pw"), HALDENAUTH_HOST_OK) << "a record without credential keeps it";
  const RefPtr<authlib::AuthUser> bob(Db()->GetUser("bob", status));
  // The stored spelling stays "bob" even though the record said "BOB"; SetAuthDb, in contrast,
  // takes over the new spelling.
  EXPECT_EQ(Xml(bob.Get()), "<User name=\"bob\"/>") << "GetUser never writes the credential";
  EXPECT_STREQ(bob->GetName()->CStr(), "bob");
  // The credential is missing from the XML but can still be read through its own accessor.
  EXPECT_EQ(bob->GetCredentialText()->CStr(), bob_);
}

TEST_F(Populated, StoredUserRecordChangesItsCredentialOrAddsTheUser) {
  // The credential is built by the parser and sent as text, which covers the way of a client that
  // derives it itself.
  const std::string bob2 = CredentialOf("bob", "new bob pw");
  const std::string xml = "<User name=\"bob\" credential=\"" + bob2 + "\"/>";
  const RefPtr<authlib::AuthUser> record(Parser()->ParseUser(xml.data(), xml.data() + xml.size()));
  Status status;
  Db()->SetUser(record.Get(), status);
  // A password attribute works here because this is a single user; the parser turns it into a
  // credential.
  static const char kNew[] = "<User name=\"eve\" password=\"eve pw\"/>";
  const RefPtr<authlib::AuthUser> eve(Parser()->ParseUser(kNew, kNew + sizeof kNew - 1));
  EXPECT_EQ(Xml(eve.Get()).find("eve pw"), std::string::npos) << "the password is never written";
  Db()->SetUser(eve.Get(), status);
  EXPECT_TRUE(status.Succeeded()) << MessageOf(status);
  EXPECT_EQ(Verify("bob", "bob pw"), HALDENAUTH_HOST_DENIED);
  EXPECT_EQ(Verify("bob", "new bob pw"), HALDENAUTH_HOST_OK);
  EXPECT_EQ(Verify("eve", "eve pw"), HALDENAUTH_HOST_OK);
  // A user added this way is in no group but "everyone", so "c" is all there is.
  EXPECT_EQ(Aggregate("eve", status),
            "<Permissions><Permission name=\"c\" description=\"\"/>"
            "</Permissions>");
  // The clear password must not reach the disk either, in any part of the store file.
  EXPECT_EQ(ReadFile(storePath_).find("eve pw"), std::string::npos);
  const RefPtr<authlib::AuthUserList> users(Db()->GetUsers(status));
  EXPECT_EQ(Xml(users.Get()).find("credential"), std::string::npos)
      << "list answers never carry credentials";
  // A null record is reported through the status, as null lists are.
  Db()->SetUser(nullptr, status);
  EXPECT_TRUE(status.Failed());
}

// Each lookup after the first has a Status of its own, so an earlier failure cannot stand in for a
// later one.
TEST_F(Populated, LookupsOfUnknownNamesFailThroughTheStatus) {
  Status status;
  EXPECT_EQ(Db()->GetUser("nobody", status), nullptr);
  EXPECT_EQ(status.code, -2);
  EXPECT_NE(MessageOf(status).find("nobody"), std::string::npos);
  Status group;
  EXPECT_EQ(Db()->GetGroup("nogroup", group), nullptr);
  EXPECT_EQ(group.code, -2);
  Status empty;
  // GetUser refuses the empty name, although GetAggregateUserPermissions accepts it.
  EXPECT_EQ(Db()->GetUser("", empty), nullptr);
  EXPECT_TRUE(empty.Failed());
  Status account;
  EXPECT_EQ(Accounts()->FindUser("nobody", account), nullptr);
  EXPECT_EQ(account.code, -2);
}

// PBKDF2-HMAC-SHA256 as a client computes it.
std::string DeriveKey(const std::string& password, const std::string& salt, unsigned iterations) {
  // 32 bytes is the length of one SHA-256 result, so the derivation needs a single output block.
  std::string key(32, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  // The zero is the purpose byte of the Crypto++ interface, which PBKDF2 does not use.
  kdf.DeriveKey(reinterpret_cast<CryptoPP::byte*>(&key[0]), key.size(), 0,
                reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(), iterations);
  return key;
}

// Each character adds six bits, and a byte is taken from the top as soon as eight are waiting.
// "QUI=" gives 0x41 after the second character and 0x42 after the third, so "AB"; the two bits
// left over are dropped at the padding. High bits shifted out of the 32-bit value have been used
// by then. Input must come from the alphabet, as find has no index for other characters.
std::string DecodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<uint32_t>(kAlphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

TEST_F(StoreTest, SetPasswordThenSaveUserChangesWhatVerifies) {
  Status status;
  const RefPtr<authlib::AccountUser> admin(Accounts()->FindUser("admin", status));
  ASSERT_FALSE(admin.IsNull()) << MessageOf(status);
  // This changes the object in hand only. The password contains a two-byte UTF-8 character, so the
  // derivation further down also checks that its bytes are used unchanged.
  admin->GetCredential()->SetPassword("n\xC3\xAB\x77 pass", status);
  EXPECT_EQ(Verify("admin", kAdminPassword), HALDENAUTH_HOST_OK)
      << "nothing stored before SaveUser";
  // Saving is what replaces the credential: the old password stops working and the new one starts
  // with this call.
  Accounts()->SaveUser(admin.Get(), status);
  EXPECT_TRUE(status.Succeeded()) << MessageOf(status);
  EXPECT_EQ(Verify("admin", kAdminPassword), HALDENAUTH_HOST_DENIED);
  EXPECT_EQ(Verify("admin", "n\xC3\xAB\x77 pass"), HALDENAUTH_HOST_OK);

  // The host learns what a client needs to derive the service's credential
  // bytes: the second "$"-token of the stored credential text.
  HaldenAuthHostUser host;
  ASSERT_EQ(HostVerify()("admin", "n\xC3\xAB\x77 pass", &host), HALDENAUTH_HOST_OK);
  const RefPtr<authlib::AuthUser> user(Db()->GetUser("admin", status));
  const std::string text = user->GetCredentialText()->CStr();
  EXPECT_EQ(text, host.credential);
  EXPECT_EQ(host.iterations, kTestIterations);
  // The text starts with "$", so the first piece is empty and is skipped. For "$a$b" the loop
  // finds an empty piece, then "a", then "b", and leaves when no further "$" is found.
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t next = text.find('$', start);
    const std::string token =
        text.substr(start, next == std::string::npos ? std::string::npos : next - start);
    if (!token.empty()) tokens.push_back(token);
    if (next == std::string::npos) break;
    start = next + 1;
  }
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0], "pbkdf2-sha256");
  // The salt is the third token and comes after the derived key, so the two must not be swapped
  // when the key is recomputed.
  EXPECT_EQ(tokens[2], host.salt);
  EXPECT_EQ(tokens[3], std::to_string(kTestIterations));
  const std::string salt = DecodeBase64(host.salt);
  EXPECT_EQ(salt.size(), 16u);
  // Deriving from the password, the salt and the iteration count of the record gives the stored
  // key, so a client needs nothing else.
  EXPECT_EQ(DecodeBase64(tokens[1]), DeriveKey("n\xC3\xAB\x77 pass", salt, host.iterations));
  // The digest is copied out now because the release wipes it in the record.
  const std::string digest(reinterpret_cast<const char*>(host.credentialDigest),
                           sizeof host.credentialDigest);
  HaldenAuthHostUserRelease(&host);
  // A look-up without a password gives the same digest but leaves the credential itself null.
  HaldenAuthHostUser looked;
  ASSERT_EQ(HostLookup()("admin", &looked), HALDENAUTH_HOST_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(looked.credentialDigest),
                        sizeof looked.credentialDigest),
            digest);
  EXPECT_EQ(looked.credential, nullptr);
  HaldenAuthHostUserRelease(&looked);

  // A new password draws a new salt.
  admin->GetCredential()->SetPassword("n\xC3\xAB\x77 pass", status);
  Accounts()->SaveUser(admin.Get(), status);
  const RefPtr<authlib::AuthUser> again(Db()->GetUser("admin", status));
  // The password is the same as before, so the difference comes from the salt alone.
  EXPECT_NE(std::string(again->GetCredentialText()->CStr()), text);
  // The credential digest follows the credential: Lookup's is Verify's until
  // the password is set anew, the same password included.
  ASSERT_EQ(HostLookup()("admin", &looked), HALDENAUTH_HOST_OK);
  const std::string after(reinterpret_cast<const char*>(looked.credentialDigest),
                          sizeof looked.credentialDigest);
  HaldenAuthHostUserRelease(&looked);
  // A host that remembers the digest can therefore notice that the password was set again.
  EXPECT_NE(after, digest);
  ASSERT_EQ(HostVerify()("admin", "n\xC3\xAB\x77 pass", &host), HALDENAUTH_HOST_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.credentialDigest),
                        sizeof host.credentialDigest),
            after);
  HaldenAuthHostUserRelease(&host);
  // The record itself is a local, so it can still be read after the release; the digest bytes in
  // it must be zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.credentialDigest),
                        sizeof host.credentialDigest),
            std::string(sizeof host.credentialDigest, '\0'));
  // SetPassword without a password fails and stores nothing new.
  Status refused;
  admin->GetCredential()->SetPassword(nullptr, refused);
  EXPECT_TRUE(refused.Failed());
}

// The account object is fetched before the user disappears and stays usable, but saving it must
// not bring the user back. SetUser differs here, as it adds a user it does not know.
TEST_F(Populated, SaveUserOfAnAccountRemovedMeanwhileFails) {
  Status status;
  const RefPtr<authlib::AccountUser> bob(Accounts()->FindUser("bob", status));
  bob->GetCredential()->SetPassword("x", status);
  ASSERT_EQ(SetAuthDb("<Permissions></Permissions>", "<Users></Users>", "<Groups></Groups>"), 0);
  Accounts()->SaveUser(bob.Get(), status);
  EXPECT_EQ(status.code, -2);
  // The failed save left no login behind, neither the user nor the new password.
  EXPECT_EQ(Verify("bob", "x"), HALDENAUTH_HOST_DENIED);
}

TEST_F(Populated, HostVerifyDeniesWrongPasswordsAndUnknownUsers) {
  HaldenAuthHostUser host;
  EXPECT_EQ(HostVerify()("ann", "wrong", &host), HALDENAUTH_HOST_DENIED);
  // A denial hands back a record without name or permissions, so a host that misses the result
  // code finds no user in it.
  EXPECT_EQ(host.name, nullptr);
  EXPECT_EQ(host.permissions, nullptr);
  EXPECT_EQ(host.permissionCount, 0u);
  // The password is right for ann, but the name is unknown. The answer is the same as for a wrong
  // password, so it does not tell which of the two failed.
  EXPECT_EQ(Verify("nobody", "ann pw"), HALDENAUTH_HOST_DENIED);
  EXPECT_EQ(Verify("cid", ""), HALDENAUTH_HOST_DENIED) << "a user without credential cannot log in";
  // An empty password is a normal wrong one and is denied; a null pointer is a misuse of the call
  // and has its own code below.
  EXPECT_EQ(Verify("ann", ""), HALDENAUTH_HOST_DENIED);
  EXPECT_EQ(HostVerify()(nullptr, "x", &host), HALDENAUTH_HOST_BAD_ARGUMENT);
  EXPECT_EQ(HostVerify()("ann", nullptr, &host), HALDENAUTH_HOST_BAD_ARGUMENT);
  EXPECT_EQ(HostVerify()("ann", "ann pw", nullptr), HALDENAUTH_HOST_BAD_ARGUMENT);
}

// The host's look-up of a session's user answers the store as it is now: a
// grant taken away or a user removed shows at once.
TEST_F(Populated, HostLookupAnswersTheCurrentPermissionsOrUnknownUser) {
  // Lookup's result and what it filled: the name, then the permissions.
  auto lookup = [](const char* name, std::vector<std::string>* out) {
    HaldenAuthHostUser host;
    const int result = HostLookup()(name, &host);
    // The vector is reused between calls, so it is emptied first and stays empty when the name
    // comes back null.
    out->clear();
    if (host.name != nullptr) out->push_back(host.name);
    for (unsigned i = 0; i < host.permissionCount; ++i) out->push_back(host.permissions[i]);
    // EXPECT works in a lambda that returns a value; the ASSERT forms need a void function.
    EXPECT_EQ(host.credential, nullptr) << "a look-up hands out no credential";
    EXPECT_EQ(host.salt, nullptr);
    // The names were copied into the vector above, so the record can go. The release also runs
    // after a failed look-up.
    HaldenAuthHostUserRelease(&host);
    return result;
  };
  std::vector<std::string> found;
  ASSERT_EQ(lookup("ANN", &found), HALDENAUTH_HOST_OK);
  EXPECT_EQ(found, (std::vector<std::string>{"ann", "a", "b", "c"}));
  ASSERT_EQ(lookup("cid", &found), HALDENAUTH_HOST_OK) << "a user without credential exists";
  EXPECT_EQ(found, (std::vector<std::string>{"cid", "c"}));

  // g1 loses "a" and gains "d"; bob goes.
  ASSERT_EQ(SetAuthDb("<Permissions><Permission name=\"a\" description=\"\"/>"
                      "<Permission name=\"b\" description=\"\"/>"
                      "<Permission name=\"d\" description=\"\"/></Permissions>",
                      "<Users><User name=\"ann\"/><User name=\"cid\"/></Users>",
                      "<Groups><Group name=\"g1\"><Member name=\"ann\"/><Permission name=\"d\"/>"
                      "</Group></Groups>"),
            0);
  ASSERT_EQ(lookup("ann", &found), HALDENAUTH_HOST_OK);
  // "a" and "b" still exist but no group of ann grants them: g2 is gone, and "everyone" was added
  // back without permissions. Only "d" from g1 is left.
  EXPECT_EQ(found, (std::vector<std::string>{"ann", "d"}));
  EXPECT_EQ(lookup("bob", &found), HALDENAUTH_HOST_UNKNOWN_USER);
  EXPECT_TRUE(found.empty());
  // Here the empty name is an unknown user, while the aggregate query answers it with the
  // permissions of "everyone".
  EXPECT_EQ(lookup("", &found), HALDENAUTH_HOST_UNKNOWN_USER);

  HaldenAuthHostUser host;
  EXPECT_EQ(HostLookup()(nullptr, &host), HALDENAUTH_HOST_BAD_ARGUMENT);
  // Even a refused call clears the name when it is given a record.
  EXPECT_EQ(host.name, nullptr);
  EXPECT_EQ(HostLookup()("ann", nullptr), HALDENAUTH_HOST_BAD_ARGUMENT);
}

// A change that cannot be written leaves its reason for the host, once, on
// the thread that made it.
TEST_F(Populated, HostTakesTheReasonOfAFailedStoreWrite) {
  EXPECT_EQ(HostTakeWriteFailure()(), nullptr);
  // The short form of an empty element is accepted as an empty list.
  ASSERT_EQ(SetAuthDb("<Permissions/>", "<Users/>", "<Groups/>"), 0);
  EXPECT_EQ(HostTakeWriteFailure()(), nullptr) << "a write that worked leaves nothing";

  // The store's directory goes away under the open store.
  const std::string moved = dir_ + "-moved";
  // The library keeps the old path, so its next write finds no directory there.
  ASSERT_EQ(rename(dir_.c_str(), moved.c_str()), 0);
  const int32_t code =
      SetAuthDb("<Permissions/>", "<Users><User name=\"x\"/></Users>", "<Groups/>");
  // The directory is put back before the code is checked. A failed check then leaves the directory
  // where the teardown and later writes expect it.
  ASSERT_EQ(rename(moved.c_str(), dir_.c_str()), 0);
  EXPECT_EQ(code, -4);

  // The start value would remain if the thread never ran, so it cannot be mistaken for the empty
  // answer.
  std::string seenElsewhere = "<unset>";
  std::thread other([&] {
    char* reason = HostTakeWriteFailure()();
    seenElsewhere = reason == nullptr ? "" : reason;
    // The text is allocated for the caller, who frees it with free; freeing null is harmless.
    std::free(reason);
  });
  // The join comes before the string is read, so the two threads do not touch it at the same time.
  other.join();
  EXPECT_EQ(seenElsewhere, "") << "another thread's failure is not this thread's";

  // The question from the other thread did not use up the reason, which is still waiting here.
  char* reason = HostTakeWriteFailure()();
  ASSERT_NE(reason, nullptr);
  // The reason names the store's path and the system's error text. "Beside" fits the way of
  // writing: creating a new file next to the store is the step that failed.
  EXPECT_STREQ(
      reason,
      ("cannot create a file beside " + storePath_ + ": No such file or directory").c_str());
  std::free(reason);
  EXPECT_EQ(HostTakeWriteFailure()(), nullptr) << "taking it forgets it";
}

}  // namespace
}  // namespace haldenauth_test
