// haldenauth-devhost end to end: the program started as a person starts it,
// on 127.0.0.1 and a free port, with the real service library and our
// authentication library, called over real HTTP and HTTPS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/devhost/DevHostClient.h"
#include "tests/platform/devhost/DevHostProcess.h"

#ifndef HALDEN_SERVICE_LIBRARY
#error "HALDEN_SERVICE_LIBRARY: the path of libhaldenauthsvc.so.13"
#endif
#ifndef HALDEN_AUTH_LIBRARY
#error "HALDEN_AUTH_LIBRARY: the path of libhaldenauth.so"
#endif

namespace devhost {
namespace testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kAdminPassword[] = "first-admin-pw";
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

class DevHostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    share_ = dir_.Path() + "/share";
    store_ = dir_.Path() + "/store.xml";
    ASSERT_EQ(mkdir(share_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((share_ + "/HaldenAuth").c_str(), 0700), 0);
    ASSERT_EQ(symlink(HALDEN_AUTH_LIBRARY, (share_ + "/HaldenAuth/libhaldenauth.so").c_str()), 0);
  }

  std::vector<std::string> Args(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"--share-dir", share_, "--service", HALDEN_SERVICE_LIBRARY,
                                     "--store",     store_, "--port",    "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::map<std::string, std::string> Env() const {
    return {{"HALDENAUTH_PBKDF2_ITERATIONS", "1000"},
            {"HALDENAUTH_ADMIN_PASSWORD", kAdminPassword},
            {"HALDENSHAREDDIR", ""},
            {"HALDENAUTH_STORE", ""}};
  }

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

  // Runs the program to its end; returns the exit code.
  int RunToExit(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    DevHostProcess host;
    EXPECT_FALSE(host.Start(args, env, NextLog())) << "it listens: " << host.Output();
    output_ = host.Output();
    return host.ExitCode();
  }

  TempDirectory dir_;
  std::string share_;
  std::string store_;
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
  ASSERT_EQ(admin
                .Post("SetUser", admin.EncryptFields({{"user", std::string(kDeclaration) +
                                                                   "<User name=\"bob\" "
                                                                   "password=\"bob-pw\"/>"}}))
                .status,
            200);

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
  const std::string cert = dir_.Path() + "/cert.pem";
  const std::string key = dir_.Path() + "/key.pem";
  ASSERT_EQ(
      RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                  "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}),
      0);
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
  std::atomic<int> stored{0};
  std::atomic<bool> writerDone{false};
  std::vector<std::string> accepted;
  std::thread writer([&] {
    DevHostClient client(host.Port());
    const bool in = client.Login("admin", kAdminPassword).status == 200;
    for (int i = 0; in && i < 1000; ++i) {
      const std::string name = "s" + std::to_string(i);
      const Answer answer = client.Post(
          "SetUser", client.EncryptFields({{"user", std::string(kDeclaration) + "<User name=\"" +
                                                        name + "\" password=\"pw\"/>"}}));
      if (answer.status != 200) break;  // the host has stopped
      accepted.push_back(name);
      ++stored;
    }
    writerDone = true;
  });
  // Stop while writes are under way.
  while (stored.load() < 5 && !writerDone.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(host.Stop(SIGTERM), 0);
  writer.join();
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

}  // namespace
}  // namespace testing
}  // namespace devhost
