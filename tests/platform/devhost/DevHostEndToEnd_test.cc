// haldenauth-devhost end to end: the program started as a person starts it,
// on 127.0.0.1 and a free port, with the real service library and our
// authentication library, called over real HTTP and HTTPS.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "authsvc/Base64.h"
#include "platform/devhost/DevHostOptions.h"
#include "tests/platform/devhost/DevHostClient.h"
#include "tests/platform/devhost/DevHostFixture.h"
#include "tests/platform/devhost/DevHostProcess.h"

namespace devhost {
namespace testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";

// The text between `before` and the next `after`, or "".
std::string TextAfter(const std::string& text, const std::string& before,
                      const std::string& after) {
  const size_t at = text.find(before);
  if (at == std::string::npos) return "";
  const size_t begin = at + before.size();
  const size_t end = text.find(after, begin);
  return end == std::string::npos ? "" : text.substr(begin, end - begin);
}

// The stored credential of `user` in a first-generation whole-database answer.
std::string CredentialIn(const std::string& authDb, const std::string& user) {
  return TextAfter(authDb, "<User name=\"" + user + "\" credential=\"", "\"");
}

// The list element `name` of a whole-database answer ("<Users>...</Users>" or
// "<Users/>"), after an XML declaration, as SetAuthDB takes it; "" when absent.
std::string ListIn(const std::string& authDb, const std::string& name) {
  const std::string empty = "<" + name + "/>";
  if (authDb.find(empty) != std::string::npos) return kDeclaration + empty;
  const size_t begin = authDb.find("<" + name + ">");
  const std::string endTag = "</" + name + ">";
  const size_t end = authDb.find(endTag, begin);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return kDeclaration + authDb.substr(begin, end + endTag.size() - begin);
}

// A credential of the store's form with a random key and salt: carried by a
// round trip, matched by no password.
std::string RandomCredential(std::mt19937* random) {
  std::string key(32, '\0');
  std::string salt(16, '\0');
  for (char& c : key) c = static_cast<char>((*random)() & 0xFF);
  for (char& c : salt) c = static_cast<char>((*random)() & 0xFF);
  return "$pbkdf2-sha256$" + authsvc::Base64Encode(key.data(), key.size(), false) + "$" +
         authsvc::Base64Encode(salt.data(), salt.size(), false) + "$1000";
}

// The whole first generation through GetAuthDB, as XML (decrypted when it
// came encrypted); "" when it was refused.
std::string AuthDbOf(DevHostClient& client) {
  const Answer answer = client.Get("GetAuthDB");
  return answer.status == 200 ? client.Xml(answer) : "";
}

// SetAuthDB of three lists: encrypted over plain HTTP, as they stand over
// HTTPS. Answers the status.
int SetAuthDbOf(DevHostClient& client, bool https, const std::string& permissions,
                const std::string& users, const std::string& groups) {
  const std::map<std::string, std::string> fields = {
      {"permissions", permissions}, {"users", users}, {"groups", groups}};
  return client.Post("SetAuthDB", https ? fields : client.EncryptFields(fields)).status;
}

// SetUser of `name` with `password`, encrypted (the client's session has
// key material). Answers the status.
int StoreUser(DevHostClient& client, const std::string& name, const std::string& password) {
  const std::string user =
      std::string(kDeclaration) + "<User name=\"" + name + "\" password=\"" + password + "\"/>";
  return client.Post("SetUser", client.EncryptFields({{"user", user}})).status;
}

// The names in `dir` that begin with `prefix`.
std::vector<std::string> EntriesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent64* entry = readdir64(d)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  closedir(d);
  return names;
}

class DevHostEndToEnd : public DevHostFixture {
 protected:
  std::string NextLog() { return dir_.Path() + "/stderr-" + std::to_string(++logs_) + ".log"; }
  std::string LastLog() const {
    return ReadFile(dir_.Path() + "/stderr-" + std::to_string(logs_) + ".log");
  }

  // Starts a host on a fresh or existing store; fails the test when it does not listen.
  void StartHost(DevHostProcess* host, const std::vector<std::string>& extra = {"--init-store"}) {
    const bool started = host->Start(Args(extra), Env(), NextLog());
    ASSERT_TRUE(started) << "exit " << host->ExitCode() << "\nstdout:\n"
                         << host->Output() << "\nstderr:\n"
                         << LastLog();
  }

  // Starts `host` on a new store, serving HTTPS with cert_ and key_ (made by
  // MakeCertificate) when `https` is set, plain HTTP otherwise.
  void StartHostOver(DevHostProcess* host, bool https) {
    if (https) {
      StartHost(host, {"--init-store", "--cert", cert_, "--key", key_});
    } else {
      StartHost(host);
    }
  }

  // Runs the program to its end; returns the exit code.
  int RunToExit(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    DevHostProcess host;
    EXPECT_FALSE(host.Start(args, env, NextLog())) << "it listens: " << host.Output();
    output_ = host.Output();
    return host.ExitCode();
  }

  // Stops `host` with `signal` once an admin client has stored a few of the
  // users prefix0, prefix1, ... (one SetUser each, until the host is gone).
  // Returns the names answered 200; *exitCode is what Stop answered.
  std::vector<std::string> StopDuringWrites(DevHostProcess& host, const std::string& prefix,
                                            int signal, int* exitCode) {
    std::atomic<int> stored{0};
    std::atomic<bool> writerDone{false};
    std::vector<std::string> accepted;
    std::thread writer([&] {
      DevHostClient client(host.Port());
      const bool in = client.Login("admin", kAdminPassword).status == 200;
      for (int i = 0; in && i < 1000; ++i) {
        const std::string name = prefix + std::to_string(i);
        if (StoreUser(client, name, "pw") != 200) break;  // the host is gone
        accepted.push_back(name);
        ++stored;
      }
      writerDone = true;
    });
    while (stored.load() < 5 && !writerDone.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *exitCode = host.Stop(signal);
    writer.join();
    return accepted;
  }

  std::string output_;
  int logs_ = 0;
};

TEST_F(DevHostEndToEnd, EveryMethodReadsAndChangesTheStore) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  ASSERT_TRUE(admin.HasSecret());

  // Reads over plain HTTP come encrypted, except the two that never are.
  const std::pair<const char*, const char*> reads[] = {{"GetUsers", "<User name=\"admin\""},
                                                       {"GetGroups", "<Group name=\"admin\""},
                                                       {"GetPermissions", "\"setdb\""},
                                                       {"GetAuthDB", "<AuthDB>"},
                                                       {"GetAuthDB2", "<AuthDB2>"}};
  for (const auto& read : reads) {
    SCOPED_TRACE(read.first);
    const Answer answer = admin.Get(read.first);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.params.compare(0, 2, "x="), 0);
    EXPECT_EQ(answer.params.size(), 26u);  // "x=" and 16 bytes in standard base64
    EXPECT_EQ(answer.body.size() % 16, 0u);
    EXPECT_THAT(answer.body, Not(HasSubstr(read.second)));
    EXPECT_EQ(answer.contentType, "application/octet-stream");
    const std::string xml = admin.Decrypt(answer);
    EXPECT_EQ(xml.compare(0, 5, "<?xml"), 0) << xml;
    EXPECT_THAT(xml, HasSubstr(read.second));
  }
  const Answer user = admin.Get("GetUser", "username=admin");
  ASSERT_EQ(user.status, 200);
  EXPECT_THAT(admin.Decrypt(user), HasSubstr("<User name=\"admin\""));
  const Answer aggregate = admin.Get("GetAggregateUserPermissions", "username=admin");
  ASSERT_EQ(aggregate.status, 200);
  EXPECT_EQ(aggregate.params, "");
  EXPECT_EQ(aggregate.contentType, "text/xml");
  EXPECT_THAT(aggregate.body, HasSubstr("getdb"));
  EXPECT_THAT(aggregate.body, HasSubstr("setdb"));
  const Answer groups = admin.Post("GetUserGroups", {{"user", "admin"}});
  ASSERT_EQ(groups.status, 200);
  EXPECT_EQ(groups.contentType, "text/xml");
  EXPECT_THAT(groups.body, HasSubstr("<Group name=\"admin\""));

  // An encrypted write: the new user can log in with its password.
  const std::string alice =
      std::string(kDeclaration) + "<User name=\"alice\" password=\"alice-pw\"/>";
  ASSERT_EQ(admin.Post("SetUser", admin.EncryptFields({{"user", alice}})).status, 200);
  DevHostClient aliceClient(host.Port());
  ASSERT_EQ(aliceClient.Login("alice", "alice-pw").status, 200);

  // The whole first generation replaced, its three fields encrypted under one nonce.
  const std::string dump = admin.Decrypt(admin.Get("GetAuthDB"));
  const std::string adminCredential = CredentialIn(dump, "admin");
  const std::string aliceCredential = CredentialIn(dump, "alice");
  ASSERT_FALSE(adminCredential.empty()) << dump;
  ASSERT_FALSE(aliceCredential.empty()) << dump;
  const std::string permissions =
      std::string(kDeclaration) +
      "<Permissions><Permission name=\"getdb\" description=\"Read\"/>"
      "<Permission name=\"setdb\" description=\"Change\"/>"
      "<Permission name=\"report\" description=\"Reports\"/></Permissions>";
  const std::string users =
      std::string(kDeclaration) + "<Users><User name=\"admin\" credential=\"" + adminCredential +
      "\"/><User name=\"alice\" credential=\"" + aliceCredential + "\"/></Users>";
  const std::string groupsXml =
      std::string(kDeclaration) +
      "<Groups><Group name=\"admin\"><Member name=\"admin\"/><Permission name=\"getdb\"/>"
      "<Permission name=\"setdb\"/></Group><Group name=\"reporters\"><Member name=\"alice\"/>"
      "<Permission name=\"report\"/></Group><Group name=\"everyone\"/></Groups>";
  ASSERT_EQ(admin
                .Post("SetAuthDB",
                      admin.EncryptFields(
                          {{"permissions", permissions}, {"users", users}, {"groups", groupsXml}}))
                .status,
            200);
  const Answer aliceRights = admin.Get("GetAggregateUserPermissions", "username=alice");
  ASSERT_EQ(aliceRights.status, 200);
  EXPECT_THAT(aliceRights.body, HasSubstr("report"));
  EXPECT_THAT(aliceRights.body, Not(HasSubstr("getdb")));

  // A session without a secret gets no whole database over plain HTTP.
  DevHostClient clearAdmin(host.Port());
  ASSERT_EQ(clearAdmin.Login("admin", kAdminPassword, true).status, 200);
  EXPECT_FALSE(clearAdmin.HasSecret());
  const Answer refused = clearAdmin.Get("GetAuthDB2");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "");
  const std::string dump2 = admin.Decrypt(admin.Get("GetAuthDB2"));
  EXPECT_THAT(dump2, HasSubstr("<AuthDB2>"));
  EXPECT_THAT(dump2, HasSubstr("reporters"));
  const std::string permissions2 =
      std::string(kDeclaration) +
      "<PermissionList2><Permission><Name>getdb</Name></Permission><Permission><Name>setdb"
      "</Name></Permission><Permission><Name>audit</Name></Permission></PermissionList2>";
  const std::string users2 = std::string(kDeclaration) +
                             "<UserList2><User><Name>admin</Name><Credential>" + adminCredential +
                             "</Credential></User><User><Name>alice</Name><Credential>" +
                             aliceCredential + "</Credential></User></UserList2>";
  const std::string groups2 =
      std::string(kDeclaration) +
      "<GroupList2><Group><Name>admin</Name><Member>admin</Member><Grant>getdb</Grant>"
      "<Grant>setdb</Grant></Group><Group><Name>auditors</Name><Member>alice</Member>"
      "<Grant>audit</Grant></Group><Group><Name>everyone</Name></Group></GroupList2>";
  // The second generation: refused in the clear, written encrypted.
  const std::map<std::string, std::string> fields2 = {
      {"permissions", permissions2}, {"users", users2}, {"groups", groups2}};
  EXPECT_EQ(clearAdmin.Post("SetAuthDB2", fields2).status, 400);
  EXPECT_EQ(admin.Post("SetAuthDB2", fields2).status, 400);
  ASSERT_EQ(admin.Post("SetAuthDB2", admin.EncryptFields(fields2)).status, 200);
  EXPECT_THAT(admin.Decrypt(admin.Get("GetAuthDB2")), HasSubstr("auditors"));
  EXPECT_THAT(clearAdmin.Get("GetAggregateUserPermissions", "username=alice").body,
              HasSubstr("audit"));

  // The admin password is accepted over HTTPS only.
  EXPECT_EQ(admin.Post("SetAdminPassword", {{"pw", "new-admin-pw"}}).status, 400);
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(DevHostEndToEnd, AccessIsRefusedWithoutThePermission) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  ASSERT_EQ(StoreUser(admin, "bob", "bob-pw"), 200);

  DevHostClient bob(host.Port());
  ASSERT_EQ(bob.Login("bob", "bob-pw").status, 200);
  EXPECT_EQ(bob.Get("GetUser", "username=admin").status, 403);
  EXPECT_EQ(bob.Get("GetAggregateUserPermissions", "username=admin").status, 403);
  EXPECT_EQ(bob.Post("GetUserGroups", {{"user", "admin"}}).status, 403);
  // Its own record it may read (encrypted with its own key material) ...
  const Answer self = bob.Get("GetUser", "username=bob");
  ASSERT_EQ(self.status, 200);
  EXPECT_THAT(bob.Decrypt(self), HasSubstr("<User name=\"bob\""));
  // ... but not store another's, nor set the admin password.
  EXPECT_EQ(bob.Post("SetUser",
                     bob.EncryptFields({{"user", std::string(kDeclaration) + "<User name=\"admin\" "
                                                                             "password=\"x\"/>"}}))
                .status,
            403);
  EXPECT_EQ(admin.Get("GetUser", "username=bob").status, 200);

  // Without a session, or with one that does not exist: 401 before the service runs.
  DevHostClient nobody(host.Port());
  EXPECT_EQ(nobody.Get("GetUsers").status, 401);
  nobody.SetSessionId("00");
  EXPECT_EQ(nobody.Get("GetUsers").status, 401);
  // Logging out ends the session.
  ASSERT_EQ(bob.Http().Delete("/session", {{"X-Halden-Session", bob.SessionId()}})->status, 204);
  EXPECT_EQ(bob.Get("GetUser", "username=bob").status, 401);
  // Writes are not reachable by GET.
  EXPECT_EQ(admin.Get("SetUser").status, 405);
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(DevHostEndToEnd, WrongPasswordsAnswer401AreCountedAndNeverLogged) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient client(host.Port());
  const Answer wrong = client.Login("admin", "Wrong-Secret-123");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_THAT(wrong.authenticate, HasSubstr("Basic"));
  EXPECT_EQ(client.Login("nobody", "Other-Secret-456").status, 401);
  EXPECT_EQ(client.Http().Post("/session", "", "application/x-www-form-urlencoded")->status, 401);
  EXPECT_TRUE(client.SessionId().empty());
  ASSERT_EQ(client.Login("admin", kAdminPassword).status, 200);
  EXPECT_EQ(host.Stop(), 0);

  const std::string log = LastLog();
  EXPECT_THAT(log, HasSubstr("login refused for user \"admin\""));
  EXPECT_THAT(log, HasSubstr("(2 failed logins so far)"));
  EXPECT_THAT(host.Output(), HasSubstr("(2 failed logins)"));
  for (const std::string& secret : {std::string("Wrong-Secret-123"),
                                    std::string("Other-Secret-456"), std::string(kAdminPassword)}) {
    EXPECT_THAT(log, Not(HasSubstr(secret)));
    EXPECT_THAT(host.Output(), Not(HasSubstr(secret)));
  }
}

TEST_F(DevHostEndToEnd, HttpsAnswersInTheClearAndTakesTheAdminPassword) {
  ASSERT_NO_FATAL_FAILURE(MakeCertificate());
  const std::string cert = cert_;
  const std::string key = key_;
  DevHostProcess host;
  StartHost(&host, {"--init-store", "--cert", cert, "--key", key});
  EXPECT_THAT(host.Output(), HasSubstr("listening on https://127.0.0.1:"));

  DevHostClient admin(host.Port(), cert);
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  ASSERT_TRUE(admin.HasSecret());
  // REQUEST_TRANSPORT is "https": no answer is encrypted, whatever the session holds.
  const Answer users = admin.Get("GetUsers");
  ASSERT_EQ(users.status, 200);
  EXPECT_EQ(users.params, "");
  EXPECT_EQ(users.contentType, "text/xml");
  EXPECT_THAT(users.body, HasSubstr("<User name=\"admin\""));
  // A client cannot claim another transport through the query.
  EXPECT_EQ(admin.Get("GetUsers", "REQUEST_TRANSPORT=http").params, "");

  EXPECT_EQ(admin.Post("SetAdminPassword", {{"pw", "new-admin-pw"}}).status, 200);
  DevHostClient again(host.Port(), cert);
  EXPECT_EQ(again.Login("admin", kAdminPassword).status, 401);
  EXPECT_EQ(again.Login("admin", "new-admin-pw").status, 200);
  EXPECT_EQ(host.Stop(), 0);

  // Plain HTTP to the HTTPS port gets no answer from the service.
  DevHostProcess plain;
  StartHost(&plain, {"--cert", cert, "--key", key});
  DevHostClient http(plain.Port());
  EXPECT_NE(http.Login("admin", "new-admin-pw").status, 200);
  EXPECT_EQ(plain.Stop(), 0);
}

TEST_F(DevHostEndToEnd, ParallelClientsWhileAnotherWrites) {
  DevHostProcess host;
  StartHost(&host, {"--init-store", "--threads", "6"});
  constexpr int kReaders = 4;
  constexpr int kReads = 15;
  constexpr int kWrites = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      DevHostClient reader(host.Port());
      if (reader.Login("admin", kAdminPassword).status != 200) {
        ++failures;
        return;
      }
      for (int i = 0; i < kReads; ++i) {
        const Answer users = reader.Get("GetUsers");
        const std::string xml = reader.Decrypt(users);
        if (users.status != 200 || xml.find("</Users>") == std::string::npos) ++failures;
        const Answer rights = reader.Get("GetAggregateUserPermissions", "username=admin");
        if (rights.status != 200 || rights.body.find("setdb") == std::string::npos) ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    DevHostClient writer(host.Port());
    if (writer.Login("admin", kAdminPassword).status != 200) {
      ++failures;
      return;
    }
    for (int i = 0; i < kWrites; ++i) {
      const std::string user =
          std::string(kDeclaration) + "<User name=\"w" + std::to_string(i) + "\" password=\"pw\"/>";
      if (writer.Post("SetUser", writer.EncryptFields({{"user", user}})).status != 200) ++failures;
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  DevHostClient check(host.Port());
  ASSERT_EQ(check.Login("admin", kAdminPassword).status, 200);
  const std::string users = check.Decrypt(check.Get("GetUsers"));
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_THAT(users, HasSubstr("<User name=\"w" + std::to_string(i) + "\""));
  }
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(DevHostEndToEnd, SigtermFinalisesAndLeavesTheStoreWhole) {
  DevHostProcess host;
  StartHost(&host);
  int exitCode = -1;
  const std::vector<std::string> accepted = StopDuringWrites(host, "s", SIGTERM, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_THAT(host.Output(), HasSubstr("stopping on SIGTERM"));
  EXPECT_THAT(host.Output(), HasSubstr("service finalised; stopped cleanly"));
  ASSERT_GE(accepted.size(), 5u);

  // The store is whole: it loads again and holds every write that was answered 200.
  const std::string text = ReadFile(store_);
  EXPECT_EQ(text.compare(0, 5, "<?xml"), 0);
  DevHostProcess again;
  StartHost(&again, {});
  DevHostClient client(again.Port(), "");
  ASSERT_EQ(client.Login("admin", kAdminPassword, true).status, 200);
  const std::string users = client.Get("GetUsers").body;
  for (const std::string& name : accepted) {
    EXPECT_THAT(users, HasSubstr("<User name=\"" + name + "\""));
  }
  EXPECT_EQ(again.Stop(SIGINT), 0);
  EXPECT_THAT(again.Output(), HasSubstr("stopping on SIGINT"));
}

TEST_F(DevHostEndToEnd, SessionsExpire) {
  DevHostProcess host;
  StartHost(&host, {"--init-store", "--session-timeout", "1"});
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(admin.Get("GetUsers").status, 401);
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(DevHostEndToEnd, InitStorePrintsTheGeneratedPasswordOnce) {
  std::map<std::string, std::string> env = Env();
  env["HALDENAUTH_ADMIN_PASSWORD"] = "";
  DevHostProcess host;
  ASSERT_TRUE(host.Start(Args({"--init-store"}), env, NextLog())) << LastLog();
  const std::string password = TextAfter(host.Output(), "generated password of \"admin\": ", "\n");
  ASSERT_FALSE(password.empty()) << host.Output();
  EXPECT_EQ(ReadFile(store_ + ".admin-password").compare(0, password.size(), password), 0);
  DevHostClient admin(host.Port());
  EXPECT_EQ(admin.Login("admin", password).status, 200);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_THAT(LastLog(), Not(HasSubstr(password)));

  DevHostProcess second;
  ASSERT_TRUE(second.Start(Args({"--init-store"}), env, NextLog())) << LastLog();
  EXPECT_THAT(second.Output(), Not(HasSubstr("generated password")));
  EXPECT_THAT(second.Output(), Not(HasSubstr(password)));
  EXPECT_EQ(second.Stop(), 0);
}

TEST_F(DevHostEndToEnd, StartupFailuresNameTheFileAndTheReason) {
  // A store that does not parse is refused and left as it was.
  WriteFile(store_, "this is not a store");
  EXPECT_EQ(RunToExit(Args({"--init-store"}), Env()), 1);
  EXPECT_THAT(LastLog(), HasSubstr(store_));
  EXPECT_EQ(ReadFile(store_), "this is not a store");

  // A missing store without --init-store.
  ASSERT_EQ(unlink(store_.c_str()), 0);
  EXPECT_EQ(RunToExit(Args(), Env()), 1);
  EXPECT_THAT(LastLog(), HasSubstr("the store " + store_ + " does not exist"));

  // A missing service library.
  std::vector<std::string> args = Args({"--init-store"});
  args[3] = dir_.Path() + "/missing/libhaldenauthsvc.so.13";
  EXPECT_EQ(RunToExit(args, Env()), 1);
  EXPECT_THAT(LastLog(), HasSubstr("cannot use the service library " + args[3] +
                                   ": No such file or directory"));

  // A file that is no shared library.
  WriteFile(dir_.Path() + "/bogus.so", "not a library");
  args[3] = dir_.Path() + "/bogus.so";
  EXPECT_EQ(RunToExit(args, Env()), 1);
  EXPECT_THAT(LastLog(), HasSubstr("cannot load the service library " + args[3]));

  // A busy port.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string busy = std::to_string(ntohs(address.sin_port));
  EXPECT_EQ(RunToExit(Args({"--init-store", "--port", busy}), Env()), 1);
  close(fd);
  EXPECT_THAT(LastLog(),
              HasSubstr("cannot listen on 127.0.0.1 port " + busy + ": the port is busy"));

  // A port another host listens on: the second does not share it.
  {
    DevHostProcess first;
    StartHost(&first);
    const std::string taken = std::to_string(first.Port());
    EXPECT_EQ(RunToExit(Args({"--port", taken}), Env()), 1);
    EXPECT_THAT(LastLog(),
                HasSubstr("cannot listen on 127.0.0.1 port " + taken + ": the port is busy"));
    EXPECT_EQ(first.Stop(), 0);
  }

  // No authentication library in the shared data directory.
  ASSERT_EQ(unlink((share_ + "/HaldenAuth/libhaldenauth.so").c_str()), 0);
  EXPECT_EQ(RunToExit(Args({"--init-store"}), Env()), 1);
  EXPECT_THAT(LastLog(), HasSubstr("cannot use the authentication library " + share_ +
                                   "/HaldenAuth/libhaldenauth.so"));

  // A wrong command line, and --help.
  EXPECT_EQ(RunToExit({"--port", "http"}, Env()), 2);
  EXPECT_THAT(LastLog(), HasSubstr("--help"));
  EXPECT_EQ(RunToExit({"--help"}, Env()), 0);
  EXPECT_THAT(output_, HasSubstr("Usage: haldenauth-devhost"));
}

// What a user may do is the store's answer at each request: a right taken
// away or granted shows at the next request, and a removed user's session
// ends.
TEST_F(DevHostEndToEnd, PermissionsAreTheStoresAtEachRequest) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  ASSERT_EQ(StoreUser(admin, "bob", "bob-pw"), 200);
  const std::string dump = AuthDbOf(admin);
  const std::string adminCredential = CredentialIn(dump, "admin");
  const std::string bobCredential = CredentialIn(dump, "bob");
  ASSERT_FALSE(adminCredential.empty() || bobCredential.empty()) << dump;
  // The store with or without bob; bob reads the database through the group
  // "readers" when it grants getdb.
  auto store = [&](bool withBob, bool readersGetdb) {
    const std::string users =
        std::string(kDeclaration) + "<Users><User name=\"admin\" credential=\"" + adminCredential +
        "\"/>" +
        (withBob ? "<User name=\"bob\" credential=\"" + bobCredential + "\"/>" : std::string()) +
        "</Users>";
    const std::string groups =
        std::string(kDeclaration) +
        "<Groups><Group name=\"admin\"><Member name=\"admin\"/><Permission name=\"getdb\"/>"
        "<Permission name=\"setdb\"/></Group><Group name=\"readers\">" +
        (withBob ? "<Member name=\"bob\"/>" : "") +
        (readersGetdb ? "<Permission name=\"getdb\"/>" : "") + "</Group></Groups>";
    const std::string permissions = std::string(kDeclaration) +
                                    "<Permissions><Permission name=\"getdb\" description=\"\"/>"
                                    "<Permission name=\"setdb\" description=\"\"/></Permissions>";
    return SetAuthDbOf(admin, false, permissions, users, groups);
  };
  ASSERT_EQ(store(true, true), 200);

  DevHostClient bob(host.Port());
  ASSERT_EQ(bob.Login("bob", "bob-pw", true).status, 200);
  EXPECT_EQ(bob.Get("GetUser", "username=admin").status, 200);
  ASSERT_EQ(store(true, false), 200);
  EXPECT_EQ(bob.Get("GetUser", "username=admin").status, 403) << "a right taken away";
  EXPECT_EQ(bob.Get("GetUser", "username=bob").status, 200) << "its own record it still reads";
  ASSERT_EQ(store(true, true), 200);
  EXPECT_EQ(bob.Get("GetUser", "username=admin").status, 200) << "a right granted";

  ASSERT_EQ(store(false, true), 200);
  EXPECT_EQ(bob.Get("GetUser", "username=bob").status, 401) << "its user was removed";
  ASSERT_EQ(store(true, true), 200);
  EXPECT_EQ(bob.Get("GetUser", "username=bob").status, 401)
      << "the session ended; a user of the same name later does not revive it";
  EXPECT_EQ(admin.Get("GetUser", "username=bob").status, 200);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_THAT(LastLog(), HasSubstr("user=bob (the user no longer exists; session ended)"));
}

// The database carried out and back in whole, at a size far beyond the
// server library's own 8 KiB form limit: encrypted over plain HTTP, in the
// clear over HTTPS.
TEST_F(DevHostEndToEnd, GetAuthDbThenSetAuthDbOf200UsersGivesBackTheSameDatabase) {
  ASSERT_NO_FATAL_FAILURE(MakeCertificate());
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "HTTPS" : "HTTP");
    DevHostProcess host;
    StartHostOver(&host, https);
    DevHostClient admin(host.Port(), https ? cert_ : "");
    ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
    const std::string adminCredential = CredentialIn(AuthDbOf(admin), "admin");
    ASSERT_FALSE(adminCredential.empty());

    std::mt19937 random(https ? 2 : 1);
    std::string permissions = std::string(kDeclaration) +
                              "<Permissions><Permission name=\"getdb\" description=\"Read\"/>"
                              "<Permission name=\"setdb\" description=\"Change\"/>";
    std::string users = std::string(kDeclaration) + "<Users><User name=\"admin\" credential=\"" +
                        adminCredential + "\"/>";
    std::string groups = std::string(kDeclaration) +
                         "<Groups><Group name=\"admin\"><Member name=\"admin\"/>"
                         "<Permission name=\"getdb\"/><Permission name=\"setdb\"/></Group>";
    for (int g = 0; g < 10; ++g) {
      permissions += "<Permission name=\"p" + std::to_string(g) + "\" description=\"Part &amp; " +
                     std::to_string(g) + "\"/>";
    }
    for (int u = 1; u < 200; ++u) {
      users += "<User name=\"user" + std::to_string(u) + "\" credential=\"" +
               RandomCredential(&random) + "\"/>";
    }
    for (int g = 0; g < 10; ++g) {
      groups += "<Group name=\"team" + std::to_string(g) + "\">";
      for (int u = 1 + g; u < 200; u += 10) {
        groups += "<Member name=\"user" + std::to_string(u) + "\"/>";
      }
      groups += "<Permission name=\"p" + std::to_string(g) + "\"/></Group>";
    }
    permissions += "</Permissions>";
    users += "</Users>";
    groups += "</Groups>";
    ASSERT_EQ(SetAuthDbOf(admin, https, permissions, users, groups), 200);

    const std::string first = AuthDbOf(admin);
    ASSERT_GT(first.size(), 20000u);
    EXPECT_EQ(CredentialIn(first, "admin"), adminCredential);
    EXPECT_THAT(first, HasSubstr("<User name=\"user199\" credential=\"$pbkdf2-sha256$"));
    EXPECT_THAT(first, HasSubstr("<Member name=\"user199\"/>"));
    ASSERT_EQ(SetAuthDbOf(admin, https, ListIn(first, "Permissions"), ListIn(first, "Users"),
                          ListIn(first, "Groups")),
              200);
    EXPECT_EQ(AuthDbOf(admin), first);
    EXPECT_EQ(host.Stop(), 0);
  }
}

// Form bodies up to 16 MiB reach the service whatever the letter case of
// their type, with or without a length; a longer one is answered 413 and
// logged, and the connection stays usable.
TEST_F(DevHostEndToEnd, FormBodiesUpToTheLimitReachTheService) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword, true).status, 200);
  // GetUserGroups with "user=admin" and padding to `size` bytes in all.
  auto body = [](size_t size) {
    std::string text = "user=admin&pad=";
    text.resize(size, 'x');
    return text;
  };
  constexpr char kForm[] = "application/x-www-form-urlencoded";
  const struct {
    const char* type;
    size_t size;
    bool chunked;
    int status;
  } rows[] = {
      {kForm, 12 * 1024, false, 200},
      {"Application/X-WWW-Form-Urlencoded", 12 * 1024, false, 200},
      {"application/x-www-form-urlencoded; charset=UTF-8", 200 * 1024, true, 200},
      {"APPLICATION/X-WWW-FORM-URLENCODED", kMaxBodyBytes, false, 200},
      {kForm, kMaxBodyBytes + 1, false, 413},
      {kForm, kMaxBodyBytes + 1, true, 413},
      {"text/plain", 12 * 1024, false, 415},
  };
  int refused = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.size) +
                 (row.chunked ? " chunked" : ""));
    const Answer answer = admin.PostBody("GetUserGroups", body(row.size), row.type, row.chunked);
    if (row.status == 413) {
      // Refused before its end, the body is read no further and the
      // connection ends: a client still sending may see it end first.
      EXPECT_THAT(answer.status, ::testing::AnyOf(413, -1));
    } else {
      EXPECT_EQ(answer.status, row.status);
    }
    if (row.status == 200) {
      EXPECT_THAT(answer.body, HasSubstr("<Group name=\"admin\""));
    }
    if (row.status == 413) ++refused;
    // The next request on the same connection is answered.
    EXPECT_EQ(admin.Post("GetUserGroups", {{"user", "admin"}}).status, 200);
  }
  EXPECT_EQ(host.Stop(), 0);
  const std::string log = LastLog();
  size_t lines = 0;
  for (size_t at = log.find("413 (body over the limit of 16777216 bytes)"); at != std::string::npos;
       at = log.find("413 (body over the limit", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<size_t>(refused)) << log;
}

// Requests on a kept-alive connection are answered as soon as they are
// served, over HTTP and HTTPS. An answer goes out in two sends; with Nagle's
// algorithm on, the second waits for the client's delayed acknowledgement,
// 40 ms or more on Linux, so a median well below that shows it is off. The
// median of many requests keeps one slow request on a busy machine from
// deciding.
TEST_F(DevHostEndToEnd, KeptAliveRequestsAreAnsweredPromptly) {
  ASSERT_NO_FATAL_FAILURE(MakeCertificate());
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "HTTPS" : "HTTP");
    DevHostProcess host;
    StartHostOver(&host, https);
    DevHostClient admin(host.Port(), https ? cert_ : "");
    ASSERT_EQ(admin.Login("admin", kAdminPassword, true).status, 200);
    std::vector<double> millis;
    for (int i = 0; i < 21; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const Answer answer = admin.Get("GetAggregateUserPermissions", "username=admin");
      const auto end = std::chrono::steady_clock::now();
      ASSERT_EQ(answer.status, 200);
      millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(millis.begin(), millis.end());
    EXPECT_LT(millis[millis.size() / 2], 30.0)
        << "median of " << millis.size() << " kept-alive requests; fastest " << millis.front()
        << " ms, slowest " << millis.back() << " ms";
    EXPECT_EQ(host.Stop(), 0);
  }
}

TEST_F(DevHostEndToEnd, BasicCredentialsWithANulByteAreRefused) {
  DevHostProcess host;
  StartHost(&host);
  const std::string password = kAdminPassword;
  const std::pair<std::string, std::string> rows[] = {
      {"admin", password + std::string("\0junk", 5)},
      {std::string("admin\0junk", 10), password},
      {std::string("admin\0", 6), password},
      {"admin", std::string("\0", 1) + password},
  };
  DevHostClient client(host.Port());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first.size());
    const Answer answer = client.Login(row.first, row.second);
    EXPECT_EQ(answer.status, 401);
    EXPECT_THAT(answer.body, Not(HasSubstr("\"session\"")));
  }
  EXPECT_EQ(client.Login("admin", password).status, 200);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_THAT(LastLog(), HasSubstr("login refused for user \"admin\\x00junk\""));
}

// With the table full, a login ends only a session of the same user; a user
// holding none is refused.
TEST_F(DevHostEndToEnd, FullSessionTableNeverEndsAnotherUsersSession) {
  DevHostProcess host;
  StartHost(&host, {"--init-store", "--max-sessions", "4"});
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  for (const char* name : {"bob", "carol"}) {
    ASSERT_EQ(StoreUser(admin, name, "pw"), 200);
  }
  DevHostClient bob(host.Port());
  for (int i = 0; i < 8; ++i) ASSERT_EQ(bob.Login("bob", "pw").status, 200) << i;
  EXPECT_EQ(bob.Get("GetUser", "username=bob").status, 200);
  EXPECT_EQ(admin.Get("GetUsers").status, 200) << "bob's logins ended admin's session";

  DevHostClient carol(host.Port());
  EXPECT_EQ(carol.Login("carol", "pw").status, 503);
  EXPECT_EQ(admin.Get("GetUsers").status, 200);
  ASSERT_EQ(admin.Http().Delete("/session", {{"X-Halden-Session", admin.SessionId()}})->status,
            204);
  EXPECT_EQ(carol.Login("carol", "pw").status, 200);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_THAT(LastLog(), HasSubstr("POST /session 503 (login of \"carol\" refused"));
}

// A write refused because the store cannot be written says why in its log
// line. (The directory of the store goes away here: the tests may run as
// root, for whom no permission is missing.)
TEST_F(DevHostEndToEnd, RefusedWriteSaysWhyTheStoreWasNotWritten) {
  const std::string data = dir_.Path() + "/data";
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  store_ = data + "/store.xml";
  DevHostProcess host;
  StartHost(&host);
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  ASSERT_EQ(rename(data.c_str(), (data + "-gone").c_str()), 0);
  const int stored = StoreUser(admin, "x", "pw");
  ASSERT_EQ(rename((data + "-gone").c_str(), data.c_str()), 0);
  EXPECT_EQ(stored, 400);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_THAT(LastLog(), HasSubstr("POST /auth/SetUser 400 user=admin (the store was not written: "
                                   "cannot create a file beside " +
                                   store_ + ": No such file or directory)"));
}

// A kill in the middle of writes may leave a temporary file holding every
// credential; the next start removes it.
TEST_F(DevHostEndToEnd, RestartAfterAKillInTheMiddleOfWritesLeavesNoTemporaryFile) {
  DevHostProcess host;
  StartHost(&host);
  int exitCode = -1;
  const std::vector<std::string> accepted = StopDuringWrites(host, "k", SIGKILL, &exitCode);
  EXPECT_EQ(exitCode, 128 + SIGKILL);
  ASSERT_GE(accepted.size(), 5u);
  // What a kill at the worst moment leaves, in case this one did not.
  WriteFile(dir_.Path() + "/.store.xml.tmp-Kill09",
            "<?xml version=\"1.0\"?><HaldenAuthStore version=\"1\"><Users><User name=\"admin\" "
            "credential=\"$pbkdf2-sha256$");

  DevHostProcess again;
  StartHost(&again, {});
  EXPECT_EQ(EntriesStartingWith(dir_.Path(), ".store.xml.tmp-"), std::vector<std::string>());
  DevHostClient admin(again.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword, true).status, 200);
  const std::string users = admin.Get("GetUsers").body;
  for (const std::string& name : accepted) {
    EXPECT_THAT(users, HasSubstr("<User name=\"" + name + "\""));
  }
  EXPECT_EQ(again.Stop(), 0);
}

// Over plain HTTP the XML fields of the three writes are taken only
// encrypted, and the whole database goes out only encrypted; over HTTPS both
// travel in the clear.
TEST_F(DevHostEndToEnd, WritesAndWholeDatabasesTravelEncryptedOverHttpAndClearOverHttps) {
  ASSERT_NO_FATAL_FAILURE(MakeCertificate());
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "HTTPS" : "HTTP");
    DevHostProcess host;
    StartHostOver(&host, https);
    const std::string ca = https ? cert_ : "";
    DevHostClient admin(host.Port(), ca);  // a session with a secret
    DevHostClient clearAdmin(host.Port(), ca);
    ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
    ASSERT_EQ(clearAdmin.Login("admin", kAdminPassword, true).status, 200);

    // The whole database: over HTTP without key material 400 and no body.
    for (const char* read : {"GetAuthDB", "GetAuthDB2"}) {
      SCOPED_TRACE(read);
      const Answer clear = clearAdmin.Get(read);
      const Answer keyed = admin.Get(read);
      EXPECT_EQ(keyed.status, 200);
      EXPECT_EQ(keyed.params.empty(), https);
      if (https) {
        EXPECT_EQ(clear.status, 200);
        EXPECT_EQ(clear.contentType, "text/xml");
        EXPECT_THAT(clear.body, HasSubstr("$pbkdf2-sha256$"));
        EXPECT_EQ(keyed.contentType, "text/xml");
      } else {
        EXPECT_EQ(clear.status, 400);
        EXPECT_EQ(clear.body, "");
        EXPECT_THAT(keyed.body, Not(HasSubstr("$pbkdf2-sha256$")));
        EXPECT_THAT(admin.Decrypt(keyed), HasSubstr("$pbkdf2-sha256$"));
      }
    }

    const std::string dump = AuthDbOf(admin);
    const std::string adminCredential = CredentialIn(dump, "admin");
    ASSERT_FALSE(adminCredential.empty());
    const std::string permissions = std::string(kDeclaration) +
                                    "<Permissions><Permission name=\"getdb\" description=\"\"/>"
                                    "<Permission name=\"setdb\" description=\"\"/></Permissions>";
    const std::string groups =
        std::string(kDeclaration) +
        "<Groups><Group name=\"admin\"><Member name=\"admin\"/><Permission name=\"getdb\"/>"
        "<Permission name=\"setdb\"/></Group></Groups>";
    auto users = [&](const char* extra) {
      return std::string(kDeclaration) + "<Users><User name=\"admin\" credential=\"" +
             adminCredential + "\"/><User name=\"" + extra + "\"/></Users>";
    };
    const std::string permissions2 =
        std::string(kDeclaration) +
        "<PermissionList2><Permission><Name>getdb</Name></Permission><Permission><Name>setdb"
        "</Name></Permission></PermissionList2>";
    const std::string groups2 =
        std::string(kDeclaration) +
        "<GroupList2><Group><Name>admin</Name><Member>admin</Member><Grant>getdb</Grant>"
        "<Grant>setdb</Grant></Group></GroupList2>";
    auto users2 = [&](const char* extra) {
      return std::string(kDeclaration) + "<UserList2><User><Name>admin</Name><Credential>" +
             adminCredential + "</Credential></User><User><Name>" + extra +
             "</Name></User></UserList2>";
    };
    // Each write adds the user named in it.
    const struct {
      const char* method;
      const char* user;
      std::map<std::string, std::string> fields;
    } writes[] = {
        {"SetUser",
         "eve",
         {{"user", std::string(kDeclaration) + "<User name=\"eve\" password=\"eve-pw\"/>"}}},
        {"SetAuthDB",
         "fay",
         {{"permissions", permissions}, {"users", users("fay")}, {"groups", groups}}},
        {"SetAuthDB2",
         "gus",
         {{"permissions", permissions2}, {"users", users2("gus")}, {"groups", groups2}}},
    };
    for (const auto& write : writes) {
      SCOPED_TRACE(write.method);
      const std::string before = ReadFile(store_);
      // The session id alone, from a session with a secret and from one without.
      EXPECT_EQ(admin.Post(write.method, write.fields).status, https ? 200 : 400);
      if (!https) {
        EXPECT_EQ(clearAdmin.Post(write.method, write.fields).status, 400);
        EXPECT_EQ(ReadFile(store_), before) << "a refused write changed the store";
        EXPECT_EQ(admin.Post(write.method, admin.EncryptFields(write.fields)).status, 200);
      }
      EXPECT_THAT(AuthDbOf(admin), HasSubstr("<User name=\"" + std::string(write.user) + "\""));
    }
    EXPECT_EQ(host.Stop(), 0);
  }
}

// The head of a POST /auth/GetUsers with `headers` (lines ending in CRLF)
// added, and the session header when `session` is given.
std::string RequestHead(const std::string& headers, const std::string& session = std::string()) {
  return "POST /auth/GetUsers HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (session.empty() ? std::string() : "X-Halden-Session: " + session + "\r\n") + headers +
         "\r\n";
}

// The number of times `part` occurs in `text`.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A multipart body, whatever its length, and a Content-Length that is not a
// plain decimal number are refused before the body is read, and the
// connection ends after the answer (its unread rest would be taken for the
// next request); the host answers normally afterwards.
TEST_F(DevHostEndToEnd, BodiesWithBadFramingAreRefusedBeforeTheyAreRead) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword, true).status, 200);
  constexpr char kForm[] = "Content-Type: application/x-www-form-urlencoded\r\n";
  constexpr char kMultipart[] = "Content-Type: multipart/form-data; boundary=b\r\n";
  const struct {
    std::string headers;
    int status;
  } rows[] = {
      {std::string(kMultipart) + "Content-Length: 5\r\n", 415},
      {std::string(kMultipart) + "Content-Length: 104857600\r\n", 415},
      {std::string(kMultipart) + "Transfer-Encoding: chunked\r\n", 415},
      {std::string(kForm) + "Content-Length: abc\r\n", 400},
      {std::string(kForm) + "Content-Length: 1e3\r\n", 400},
      {std::string(kForm) + "Content-Length: 5, 5\r\n", 400},
      {std::string(kForm) + "Content-Length: -1\r\n", 400},
      {std::string(kForm) + "Content-Length: +5\r\n", 400},
      {std::string(kForm) + "Content-Length: 5\r\nContent-Length: 5\r\n", 400},
      {std::string(kForm) + "Content-Length: 104857600\r\n", 413},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.headers);
    RawConnection raw(host.Port());
    ASSERT_TRUE(raw.Connected());
    // A second request follows the few body bytes: it must not be answered.
    ASSERT_TRUE(raw.Send(RequestHead(row.headers, admin.SessionId()) +
                         "user=" + "GET /auth/GetUsers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    bool closed = false;
    const std::string answer = raw.ReadToClose(20, &closed);
    EXPECT_EQ(StatusOf(answer), row.status) << answer;
    EXPECT_THAT(answer, HasSubstr("Connection: close"));
    EXPECT_TRUE(closed);
    EXPECT_EQ(Count(answer, "HTTP/1.1 "), 1u) << answer;
  }
  EXPECT_EQ(admin.Get("GetUsers").status, 200);
  EXPECT_EQ(host.Stop(), 0);
  const std::string log = LastLog();
  EXPECT_EQ(Count(log, " 415 (a multipart body"), 3u) << log;
  EXPECT_EQ(Count(log, "is not a decimal number)"), 5u) << log;
  EXPECT_THAT(log, HasSubstr(" 400 (Content-Length given 2 times)"));
  EXPECT_THAT(log, HasSubstr(" 413 (body over the limit of 16777216 bytes)"));
}

// A chunked body over the limit is read no further than the limit: the
// client's sending stalls once the limit and the sockets' buffers are full,
// and it has the 413 by then.
TEST_F(DevHostEndToEnd, ChunkedBodyOverTheLimitIsReadNoFurther) {
  DevHostProcess host;
  StartHost(&host);
  RawConnection raw(host.Port());
  ASSERT_TRUE(raw.Connected());
  ASSERT_TRUE(raw.Send(RequestHead(
      "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n")));
  std::string answer;
  bool closed = false;
  std::thread reader([&] { answer = raw.ReadToClose(120, &closed); });
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  constexpr size_t kOffered = 4 * size_t{kMaxBodyBytes};
  size_t sent = 0;
  while (sent < kOffered && raw.Send(chunk)) sent += 0x10000;
  reader.join();
  EXPECT_LT(sent, kMaxBodyBytes + (size_t{16} << 20)) << "the host read the body on";
  EXPECT_EQ(StatusOf(answer), 413) << answer;
  EXPECT_THAT(answer, HasSubstr("Connection: close"));
  EXPECT_TRUE(closed);
  DevHostClient admin(host.Port());
  EXPECT_EQ(admin.Login("admin", kAdminPassword, true).status, 200);
  EXPECT_EQ(host.Stop(), 0);
}

// Bodies that come too slowly end: one dripped a byte a second, one that
// never starts. With as many of them as the host has workers, a request
// after them is answered.
TEST_F(DevHostEndToEnd, SlowBodiesEndAndFreeTheirWorkers) {
  DevHostProcess host;
  StartHost(&host, {"--init-store", "--threads", "2"});
  const auto start = std::chrono::steady_clock::now();
  struct Outcome {
    std::string answer;
    bool closed = false;
    double seconds = 0;
  };
  Outcome outcomes[2];
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([&, i] {
      RawConnection raw(host.Port());
      Outcome& out = outcomes[i];
      if (!raw.Send(RequestHead("Content-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: 1000\r\n"))) {
        return;
      }
      const bool drip = i == 0;
      for (int second = 0; second < 60 && !out.closed; ++second) {
        if (drip && !raw.Send("a")) break;
        out.answer += raw.ReadToClose(1, &out.closed);
      }
      if (!out.closed) out.answer += raw.ReadToClose(5, &out.closed);
      out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  }
  for (std::thread& client : clients) client.join();
  for (const Outcome& out : outcomes) {
    EXPECT_TRUE(out.closed);
    EXPECT_LT(out.seconds, 45.0);
    EXPECT_EQ(StatusOf(out.answer), 408) << out.answer;
  }
  DevHostClient admin(host.Port());
  EXPECT_EQ(admin.Login("admin", kAdminPassword, true).status, 200);
  EXPECT_EQ(admin.Get("GetUsers").status, 200);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_EQ(Count(LastLog(), " 408 (body too slow: "), 2u) << LastLog();
}

// One kept-alive connection serves far more than five requests, over HTTP
// and HTTPS: no answer of the 50 asks the client to close.
TEST_F(DevHostEndToEnd, KeptAliveConnectionServesManyRequests) {
  ASSERT_NO_FATAL_FAILURE(MakeCertificate());
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "HTTPS" : "HTTP");
    DevHostProcess host;
    StartHostOver(&host, https);
    DevHostClient admin(host.Port(), https ? cert_ : "");
    ASSERT_EQ(admin.Login("admin", kAdminPassword, true).status, 200);
    const httplib::Headers headers = {{"X-Halden-Session", admin.SessionId()}};
    int kept = 0;
    for (int i = 0; i < 50; ++i) {
      const httplib::Result result = admin.Http().Get("/auth/GetUsers", headers);
      ASSERT_TRUE(result) << i;
      ASSERT_EQ(result->status, 200) << i;
      if (result->get_header_value("Connection") != "close") ++kept;
    }
    EXPECT_EQ(kept, 50);
    EXPECT_EQ(host.Stop(), 0);
  }
}

// A session belongs to the account as it was at login: a password set anew,
// or the user removed and created again (with the same password, even), ends
// it at its next request. (Rights changed alone leave it open:
// PermissionsAreTheStoresAtEachRequest.)
TEST_F(DevHostEndToEnd, SessionsEndWhenTheStoredCredentialChanges) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword).status, 200);
  ASSERT_EQ(StoreUser(admin, "dave", "first-pw"), 200);
  const std::string adminCredential = CredentialIn(AuthDbOf(admin), "admin");
  ASSERT_FALSE(adminCredential.empty());

  DevHostClient first(host.Port());
  ASSERT_EQ(first.Login("dave", "first-pw", true).status, 200);
  EXPECT_EQ(first.Get("GetUser", "username=dave").status, 200);
  ASSERT_EQ(StoreUser(admin, "dave", "second-pw"), 200);
  EXPECT_EQ(first.Get("GetUser", "username=dave").status, 401) << "the password was set anew";
  EXPECT_EQ(admin.Get("GetUsers").status, 200) << "another user's session goes on";

  DevHostClient second(host.Port());
  ASSERT_EQ(second.Login("dave", "second-pw", true).status, 200);
  EXPECT_EQ(second.Get("GetUser", "username=dave").status, 200);
  // dave removed (the store without him), then created again.
  const std::string users = std::string(kDeclaration) +
                            "<Users><User name=\"admin\" credential=\"" + adminCredential +
                            "\"/></Users>";
  const std::string groups = std::string(kDeclaration) +
                             "<Groups><Group name=\"admin\"><Member name=\"admin\"/>"
                             "<Permission name=\"getdb\"/><Permission name=\"setdb\"/>"
                             "</Group></Groups>";
  const std::string permissions = std::string(kDeclaration) +
                                  "<Permissions><Permission name=\"getdb\" description=\"\"/>"
                                  "<Permission name=\"setdb\" description=\"\"/></Permissions>";
  ASSERT_EQ(SetAuthDbOf(admin, false, permissions, users, groups), 200);
  ASSERT_EQ(StoreUser(admin, "dave", "second-pw"), 200);
  EXPECT_EQ(second.Get("GetUser", "username=dave").status, 401)
      << "removed and created again between two requests";
  DevHostClient third(host.Port());
  ASSERT_EQ(third.Login("dave", "second-pw", true).status, 200);
  EXPECT_EQ(third.Get("GetUser", "username=dave").status, 200);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_EQ(Count(LastLog(),
                  "user=dave (the user's stored credential changed since the login; "
                  "session ended)"),
            2u)
      << LastLog();
}

// HTTP Basic credentials without a colon are refused, and their text, often
// a password, is nowhere in the log.
TEST_F(DevHostEndToEnd, BasicCredentialsWithoutAColonAreRefusedUnnamed) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient client(host.Port());
  const std::string text = "S3cret-Passw0rd";
  const httplib::Headers headers = {
      {"Authorization", "Basic " + authsvc::Base64Encode(text.data(), text.size(), false)}};
  const httplib::Result result =
      client.Http().Post("/session", headers, "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 401);
  EXPECT_EQ(client.Login("admin", kAdminPassword).status, 200);
  EXPECT_EQ(host.Stop(), 0);
  const std::string log = LastLog();
  EXPECT_THAT(log, HasSubstr("login refused (credentials without a user name) from 127.0.0.1"));
  for (const char* part : {"S3cret", "Passw0rd", "3cret-P"}) {
    EXPECT_THAT(log, Not(HasSubstr(part)));
  }
}

// The bound of the host's peak memory with four 16 MiB bodies at once (a
// parser that follows the fields takes 2 GiB). ThreadSanitizer's shadow
// memory doubles what the bodies take (about 320 MiB were measured there, 100
// MiB under AddressSanitizer, 65 MiB in a plain build).
#if defined(__SANITIZE_THREAD__)
constexpr long kPeakLimitKib = 640 * 1024;
#else
constexpr long kPeakLimitKib = 320 * 1024;
#endif

// The peak memory of the host, in KiB (VmHWM), or -1.
long PeakKib(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// What a request takes follows its body, not its number of fields: four
// bodies of 16 MiB of empty fields at once ("a&a&...", 8 Mi fields each) are
// refused, and the host's peak memory stays far below what the fields would
// take (each 64 bytes or more).
TEST_F(DevHostEndToEnd, BodiesOfManyEmptyFieldsKeepTheHostsMemoryBounded) {
  DevHostProcess host;
  StartHost(&host);
  DevHostClient admin(host.Port());
  ASSERT_EQ(admin.Login("admin", kAdminPassword, true).status, 200);
  std::string body;
  body.reserve(kMaxBodyBytes);
  while (body.size() + 2 <= kMaxBodyBytes) body += "a&";
  const long before = PeakKib(host.Pid());
  std::vector<std::thread> clients;
  std::atomic<int> refused{0};
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      DevHostClient client(host.Port());
      client.SetSessionId(admin.SessionId());
      if (client.PostBody("GetUsers", body, "application/x-www-form-urlencoded").status == 413) {
        ++refused;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  const long peak = PeakKib(host.Pid());
  EXPECT_EQ(refused.load(), 4);
  EXPECT_EQ(admin.Get("GetUsers").status, 200);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_EQ(Count(LastLog(), " 413 user=admin (more than 1024 form fields in the body)"), 4u)
      << LastLog();
  ASSERT_GT(before, 0);
  std::printf("host peak %ld MiB (%ld MiB before the requests)\n", peak / 1024, before / 1024);
  EXPECT_LT(peak, kPeakLimitKib) << "peak " << peak / 1024 << " MiB, " << before / 1024
                                 << " MiB before the requests";
}

}  // namespace
}  // namespace testing
}  // namespace devhost
