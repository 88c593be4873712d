// haldenauth-devhost end to end against an eavesdropper on plain HTTP: one who
// holds only what travels in the clear after a login (session ids, the
// ciphertexts and nonces of requests and answers) sends captured bytes back.
// No answer becomes a write, no write is carried out twice, and every refusal
// leaves the store byte for byte as it was. Over HTTPS: HEAD runs no write,
// and SetAdminPassword wants its "pw".

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "authsvc/Base64.h"
#include "tests/platform/devhost/DevHostClient.h"
#include "tests/platform/devhost/DevHostFixture.h"
#include "tests/platform/devhost/DevHostProcess.h"

namespace devhost {
namespace testing {
namespace {

using Fields = std::map<std::string, std::string>;

// The declaration that heads the service's answers.
constexpr char kAnswerDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";

std::string UserRecord(const std::string& name, const std::string& password) {
  return std::string(kDeclaration) + "<User name=\"" + name + "\" password=\"" + password + "\"/>";
}

// The element `name` of a whole-database answer ("<Users>...</Users>" or
// "<Users/>") after a declaration, as SetAuthDB takes it; "" when absent.
std::string Element(const std::string& xml, const std::string& name) {
  const std::string empty = "<" + name + "/>";
  if (xml.find(empty) != std::string::npos) return kDeclaration + empty;
  const std::string endTag = "</" + name + ">";
  const size_t begin = xml.find("<" + name + ">");
  const size_t end = xml.find(endTag, begin);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return kDeclaration + xml.substr(begin, end + endTag.size() - begin);
}

// What an eavesdropper keeps of an encrypted answer: its nonce and its
// ciphertext.
struct Captured {
  std::string nonce;
  std::string cipher;
};

Captured Capture(const Answer& answer) {
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.params.compare(0, 2, "x="), 0) << "not encrypted: " << answer.body;
  return {authsvc::Base64Decode(answer.params.substr(2), false), answer.body};
}

std::string Url64(const std::string& bytes) {
  return authsvc::Base64Encode(bytes.data(), bytes.size(), true);
}

class DevHostReplay : public DevHostFixture {
 protected:
  // Starts the host on a new store: over HTTPS with a certificate of its own
  // when `https` is set (cert_ then names it), plain HTTP otherwise.
  void Start(bool https = false) {
    std::vector<std::string> extra = {"--init-store"};
    if (https) {
      MakeCertificate();
      if (HasFatalFailure()) return;
      extra.insert(extra.end(), {"--cert", cert_, "--key", key_});
    }
    const std::string log = dir_.Path() + "/stderr.log";
    ASSERT_TRUE(host_.Start(Args(extra), Env(), log)) << "exit " << host_.ExitCode() << "\n"
                                                      << ReadFile(log);
  }

  void TearDown() override {
    if (host_.Pid() > 0) {
      EXPECT_EQ(host_.Stop(), 0);
    }
  }

  std::string Store() const { return ReadFile(store_); }

  // True when `user` logs in with `password`.
  bool LogsIn(const std::string& user, const std::string& password) {
    DevHostClient client(host_.Port(), cert_);
    return client.Login(user, password).status == 200;
  }

  // The eavesdropper: `fields` sent as `method` with the session id `session`
  // and nothing else. Expects a refusal that leaves the store as it was.
  void ExpectRefused(const std::string& session, const std::string& method, const Fields& fields,
                     const char* what) {
    SCOPED_TRACE(what);
    const std::string before = Store();
    DevHostClient attacker(host_.Port());
    attacker.SetSessionId(session);
    EXPECT_EQ(attacker.Post(method, fields).status, 400);
    EXPECT_EQ(Store(), before) << "the store changed";
  }

  // Stores bob with "older-pw", then with "newer-pw"; *older: the fields of
  // the first write, as an eavesdropper captured them.
  static void SetBobsPasswordTwice(DevHostClient& admin, Fields* older) {
    *older = admin.EncryptFields({{"user", UserRecord("bob", "older-pw")}});
    ASSERT_EQ(admin.Post("SetUser", *older).status, 200);
    ASSERT_EQ(admin.Post("SetUser", admin.EncryptFields({{"user", UserRecord("bob", "newer-pw")}}))
                  .status,
              200);
  }

  DevHostProcess host_;
};

TEST_F(DevHostReplay, AnAnswerSentBackAsAWriteIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Start());
  DevHostClient admin(host_.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  ASSERT_EQ(
      admin.Post("SetUser", admin.EncryptFields({{"user", UserRecord("bob", "bob-pw")}})).status,
      200);
  // The answer is bob's record under a nonce of the service's drawing; as a
  // field it decrypts to that record, declaration and all.
  const Captured answer = Capture(admin.Get("GetUser", "username=bob"));
  ExpectRefused(admin.SessionId(), "SetUser",
                {{"user", Url64(answer.cipher)}, {"x", Url64(answer.nonce)}},
                "GetUser's answer as SetUser's record");
  EXPECT_TRUE(LogsIn("bob", "bob-pw"));
  // The session itself goes on writing.
  EXPECT_EQ(
      admin.Post("SetUser", admin.EncryptFields({{"user", UserRecord("bob", "new-pw")}})).status,
      200);
  EXPECT_TRUE(LogsIn("bob", "new-pw"));
}

// Three captured answers made into one SetAuthDB that would bring back a
// right taken away: each field's first block is that of the GetUsers answer,
// whose nonce goes in "x", so every field opens with the declaration's first
// 16 bytes; the second block is garbled inside the declaration.
TEST_F(DevHostReplay, ASplicedReplacementDoesNotBringBackARemovedRight) {
  ASSERT_NO_FATAL_FAILURE(Start());
  DevHostClient admin(host_.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  ASSERT_EQ(
      admin.Post("SetUser", admin.EncryptFields({{"user", UserRecord("mallory", "mallory-pw")}}))
          .status,
      200);
  const Answer dump = admin.Get("GetAuthDB");
  ASSERT_EQ(dump.status, 200);
  const std::string db = admin.Xml(dump);
  const std::string permissions = Element(db, "Permissions");
  const std::string users = Element(db, "Users");
  const std::string groups = Element(db, "Groups");
  ASSERT_FALSE(permissions.empty() || users.empty() || groups.empty()) << db;
  std::string granted = groups;
  granted.replace(granted.rfind("</Groups>"), 9,
                  "<Group name=\"readers\"><Member name=\"mallory\"/>"
                  "<Permission name=\"getdb\"/></Group></Groups>");
  const auto replace = [&](const std::string& groupList) {
    return admin
        .Post("SetAuthDB",
              admin.EncryptFields(
                  {{"permissions", permissions}, {"users", users}, {"groups", groupList}}))
        .status;
  };
  ASSERT_EQ(replace(granted), 200);
  DevHostClient mallory(host_.Port());
  ASSERT_EQ(mallory.Login("mallory", "mallory-pw").status, 200);
  ASSERT_EQ(mallory.Get("GetAuthDB").status, 200);

  // Captured while the right is there. The second block of a spliced field
  // decrypts to the declaration's bytes 16 to 31 XOR its own first block XOR
  // the GetUsers answer's: the splice needs no "?" and no NUL in it to pass
  // the declaration step, which an eavesdropper computes offline.
  const auto garbled = [](const Captured& field, const Captured& lead) {
    std::string block(kAnswerDeclaration + 16, 16);
    for (size_t i = 0; i < 16; ++i) block[i] ^= field.cipher[i] ^ lead.cipher[i];
    return block;
  };
  const auto passes = [](const std::string& block) {
    return block.find('?') == std::string::npos && block.find('\0') == std::string::npos;
  };
  Captured usersAnswer, groupsAnswer, permissionsAnswer;
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 20) << "no capture that splices";
    usersAnswer = Capture(admin.Get("GetUsers"));
    groupsAnswer = Capture(admin.Get("GetGroups"));
    permissionsAnswer = Capture(admin.Get("GetPermissions"));
    if (passes(garbled(groupsAnswer, usersAnswer)) &&
        passes(garbled(permissionsAnswer, usersAnswer))) {
      break;
    }
  }
  ASSERT_EQ(replace(groups), 200);
  ASSERT_EQ(mallory.Get("GetAuthDB").status, 403);

  const auto spliced = [&](const Captured& field) {
    return Url64(usersAnswer.cipher.substr(0, 16) + field.cipher.substr(16));
  };
  ExpectRefused(admin.SessionId(), "SetAuthDB",
                {{"x", Url64(usersAnswer.nonce)},
                 {"users", Url64(usersAnswer.cipher)},
                 {"groups", spliced(groupsAnswer)},
                 {"permissions", spliced(permissionsAnswer)}},
                "three answers spliced into SetAuthDB");
  EXPECT_EQ(mallory.Get("GetAuthDB").status, 403);
}

TEST_F(DevHostReplay, ACapturedWriteIsNotCarriedOutAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  DevHostClient admin(host_.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  Fields older;
  ASSERT_NO_FATAL_FAILURE(SetBobsPasswordTwice(admin, &older));
  ExpectRefused(admin.SessionId(), "SetUser", older, "the older password's write, sent again");
  EXPECT_TRUE(LogsIn("bob", "newer-pw"));
  EXPECT_FALSE(LogsIn("bob", "older-pw"));

  // A whole-database write, and the same from a client that sends it twice.
  const Answer dump = admin.Get("GetAuthDB");
  const std::string db = admin.Xml(dump);
  const Fields replacement = admin.EncryptFields({{"permissions", Element(db, "Permissions")},
                                                  {"users", Element(db, "Users")},
                                                  {"groups", Element(db, "Groups")}});
  EXPECT_EQ(admin.Post("SetAuthDB", replacement).status, 200);
  const std::string before = Store();
  EXPECT_EQ(admin.Post("SetAuthDB", replacement).status, 400);
  EXPECT_EQ(Store(), before);
  const Fields twice = admin.EncryptFields({{"user", UserRecord("carol", "carol-pw")}});
  EXPECT_EQ(admin.Post("SetUser", twice).status, 200);
  ExpectRefused(admin.SessionId(), "SetUser", twice, "the same SetUser a second time");
  EXPECT_TRUE(LogsIn("carol", "carol-pw"));
}

// Garbage under fresh nonces never decrypts into a declaration, so it is
// never recorded and cannot push a captured write out of the record.
TEST_F(DevHostReplay, GarbageWithFreshNoncesDoesNotMakeRoomForAReplay) {
  ASSERT_NO_FATAL_FAILURE(Start());
  DevHostClient admin(host_.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  Fields captured;
  ASSERT_NO_FATAL_FAILURE(SetBobsPasswordTwice(admin, &captured));

  const std::string before = Store();
  DevHostClient attacker(host_.Port());
  attacker.SetSessionId(admin.SessionId());
  // Headers and body go out in one segment, not held back for an ACK.
  attacker.Http().set_tcp_nodelay(true);
  std::mt19937 random(27);
  const auto bytes = [&random](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
  };
  int refused = 0;
  constexpr int kGarbage = 3000;
  for (int i = 0; i < kGarbage; ++i) {
    refused +=
        attacker.Post("SetUser", {{"user", Url64(bytes(64))}, {"x", Url64(bytes(16))}}).status ==
        400;
  }
  EXPECT_EQ(refused, kGarbage);
  EXPECT_EQ(Store(), before);

  ExpectRefused(admin.SessionId(), "SetUser", captured, "the captured write after the garbage");
  EXPECT_TRUE(LogsIn("bob", "newer-pw"));
  for (int i = 0; i < 3; ++i) {
    const std::string password = "honest-" + std::to_string(i);
    EXPECT_EQ(
        admin.Post("SetUser", admin.EncryptFields({{"user", UserRecord("bob", password)}})).status,
        200);
    EXPECT_TRUE(LogsIn("bob", password));
  }
}

TEST_F(DevHostReplay, HeadRunsNoWriteAndSetAdminPasswordWantsItsField) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  DevHostClient admin(host_.Port(), cert_);
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  const httplib::Headers session = {{"X-Halden-Session", admin.SessionId()}};
  const std::string before = Store();
  for (const char* method : {"SetAdminPassword", "SetUser", "SetAuthDB", "SetAuthDB2"}) {
    SCOPED_TRACE(method);
    const httplib::Result head = admin.Http().Head(std::string("/auth/") + method, session);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 405);
    EXPECT_EQ(Store(), before);
  }
  // The reads still answer HEAD.
  const httplib::Result read = admin.Http().Head("/auth/GetUsers", session);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);

  EXPECT_EQ(admin.PostBody("SetAdminPassword", "", "application/x-www-form-urlencoded").status,
            400);
  EXPECT_EQ(admin.Post("SetAdminPassword", {{"password", "stray"}}).status, 400);
  EXPECT_EQ(Store(), before);
  EXPECT_TRUE(LogsIn("admin", kAdminPassword));
}

}  // namespace
}  // namespace testing
}  // namespace devhost
