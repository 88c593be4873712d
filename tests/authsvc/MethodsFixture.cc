#include "tests/authsvc/MethodsFixture.h"

#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/authsvc/PayloadClient.h"

namespace authsvc {
namespace testing {
namespace {

using quillon::ScriptedRequest;
using CallKind = quillon::ScriptedRequest::CallKind;

constexpr unsigned kIterations = 1000;

std::string SaltOf(const std::string& name) { return (name + "/salt/salt/salt/").substr(0, 16); }

std::string DeriveKey(const std::string& password, const std::string& salt, unsigned iterations) {
  std::string key(32, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf2;
  pbkdf2.DeriveKey(reinterpret_cast<CryptoPP::byte*>(&key[0]), key.size(), 0,
                   reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                   reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(), iterations,
                   0.0);
  return key;
}

std::vector<std::string> SplitAtDollar(const std::string& text) {
  std::vector<std::string> tokens;
  std::string token;
  std::istringstream in(text);
  while (std::getline(in, token, '$')) {
    if (!token.empty()) tokens.push_back(token);
  }
  return tokens;
}

void SetVariable(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

// The status call comes once, last of the response calls.
void ExpectOneStatusLast(const ScriptedRequest& request, int status) {
  EXPECT_EQ(request.StatusCode(), status);
  EXPECT_EQ(request.Count(CallKind::kSetStatusCode), 1u);
  const std::vector<CallKind> order = request.ResponseOrder();
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), CallKind::kSetStatusCode);
}

}  // namespace

const std::vector<Account>& StandardAccounts() {
  static const std::vector<Account> accounts = {
      {"admin", "admin secret"}, {"alice", "alice secret"}, {"bob", "bob secret"}};
  return accounts;
}

std::string CredentialText(const Account& account) {
  return "$pbkdf2-sha256$" + Base64(CredentialBytes(account)) + "$" + Base64(SaltOf(account.name)) +
         "$" + std::to_string(kIterations);
}

std::string CredentialBytes(const Account& account) {
  return DeriveKey(account.password, SaltOf(account.name), kIterations);
}

std::string CredentialBytes(const std::string& name) {
  for (const Account& account : StandardAccounts()) {
    if (account.name == name) return CredentialBytes(account);
  }
  ADD_FAILURE() << "no standard account " << name;
  return "";
}

bool CredentialMatches(const std::string& credentialText, const std::string& password) {
  const std::vector<std::string> tokens = SplitAtDollar(credentialText);
  if (tokens.size() != 4 || tokens[0] != "pbkdf2-sha256") return false;
  const unsigned iterations = static_cast<unsigned>(std::stoul(tokens[3]));
  return Base64(DeriveKey(password, FromBase64(tokens[2]), iterations)) == tokens[1];
}

std::string StandardPermissionsXml() {
  return "<Permissions>"
         "<Permission name=\"getdb\" description=\"Read the authentication database\"/>"
         "<Permission name=\"setdb\" description=\"Change the authentication database\"/>"
         "<Permission name=\"view\" description=\"See the device\"/>"
         "</Permissions>";
}

std::string StandardUsersXml(bool withCredentials) {
  std::string xml = "<Users>";
  for (const Account& account : StandardAccounts()) {
    xml += "<User name=\"" + account.name + "\"";
    if (withCredentials) xml += " credential=\"" + CredentialText(account) + "\"";
    xml += "/>";
  }
  return xml + "</Users>";
}

std::string StandardGroupsXml() {
  return "<Groups>"
         "<Group name=\"admin\"><Member name=\"admin\"/><Permission name=\"getdb\"/>"
         "<Permission name=\"setdb\"/></Group>"
         "<Group name=\"staff\"><Member name=\"alice\"/><Permission name=\"view\"/></Group>"
         "<Group name=\"everyone\"/>"
         "</Groups>";
}

std::string StoreFileText(const std::string& permissions, const std::string& users,
                          const std::string& groups) {
  return std::string(kDeclaration) + "\n<HaldenAuthStore version=\"1\">\n" + permissions + "\n" +
         users + "\n" + groups + "\n</HaldenAuthStore>\n";
}

std::string SessionSecret() { return "0123456789abcdefghijklmnopqrstuv"; }
std::string ShortSecret() { return "only sixteen b.."; }
std::string ClientNonce() {
  static unsigned drawn = 0;
  char nonce[17];
  std::snprintf(nonce, sizeof nonce, "client nonce%04u", ++drawn % 10000);
  return std::string(nonce, 16);
}

RunningService::RunningService(const std::string& library, const std::string& faults,
                               const std::string& storeText)
    : shared_(new SharedDirectory) {
  if (library == HALDEN_AUTH_LIBRARY) {
    // Our library keeps a registry of open stores for the life of the
    // process: it stays loaded here (pinned), and the directory links to the
    // same file, so that the service's open finds the loaded library.
    static void* const pinned = dlopen(HALDEN_AUTH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (pinned == nullptr) abort();
    if (symlink(HALDEN_AUTH_LIBRARY, shared_->AuthLibraryPath().c_str()) != 0) abort();
  } else {
    shared_->InstallAuthLibrary(library);
  }
  storeDirectory_ = shared_->Path() + "/store";
  storePath_ = storeDirectory_ + "/store.xml";
  if (mkdir(storeDirectory_.c_str(), 0700) != 0) abort();
  {
    std::ofstream out(storePath_, std::ios::binary | std::ios::trunc);
    out << (storeText.empty() ? StoreFileText(StandardPermissionsXml(), StandardUsersXml(true),
                                              StandardGroupsXml())
                              : storeText);
  }
  SetVariable("HALDENAUTH_STORE", storePath_);
  SetVariable("HALDENAUTH_PBKDF2_ITERATIONS", std::to_string(kIterations));
  SetVariable("HALDEN_AUTHLIB_FAULTS", faults);
  Service::Get().Init();
}

RunningService::~RunningService() {
  Service::Get().Finalize();
  RepairStore();
  SetVariable("HALDENAUTH_STORE", "");
  SetVariable("HALDENAUTH_PBKDF2_ITERATIONS", "");
  SetVariable("HALDEN_AUTHLIB_FAULTS", "");
}

std::string RunningService::StoreText() const {
  std::ifstream in(storePath_, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void RunningService::BreakStore() {
  if (std::rename(storeDirectory_.c_str(), (storeDirectory_ + ".away").c_str()) != 0) abort();
}

void RunningService::RepairStore() {
  std::rename((storeDirectory_ + ".away").c_str(), storeDirectory_.c_str());
}

std::string RunningService::StoredCredential(const std::string& name) const {
  const std::string text = StoreText();
  const std::string start = "<User name=\"" + name + "\" credential=\"";
  const size_t at = text.find(start);
  if (at == std::string::npos) return "";
  const size_t begin = at + start.size();
  return text.substr(begin, text.find('"', begin) - begin);
}

int RunningService::LiveDoubleObjects() const {
  void* library = dlopen(shared_->AuthLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return -1;
  void* symbol = dlsym(library, "FaultingAuthLibLiveObjects");
  const int live = symbol == nullptr ? -1 : reinterpret_cast<int (*)()>(symbol)();
  dlclose(library);
  return live;
}

std::string RunningService::DoubleLog() const {
  void* library = dlopen(shared_->AuthLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return "<not loaded>";
  void* symbol = dlsym(library, "FaultingAuthLibLog");
  const std::string log =
      symbol == nullptr ? "<no log>" : reinterpret_cast<const char* (*)()>(symbol)();
  dlclose(library);
  return log;
}

void OverHttps(ScriptedRequest& request) {
  request.SetRequestVariable("REQUEST_TRANSPORT", "https");
}

void AsUser(ScriptedRequest& request, const std::string& user,
            const std::vector<std::string>& permissions, const std::string& secret) {
  request.SetUser(user);
  request.SetPermissions(permissions);
  if (!secret.empty()) request.SetSecret(secret);
}

void ExpectNoAnswer(const ScriptedRequest& request, int status) {
  ExpectOneStatusLast(request, status);
  EXPECT_EQ(request.Count(CallKind::kWriteOutput), 0u);
  EXPECT_EQ(request.Count(CallKind::kSetMimeType), 0u);
  EXPECT_EQ(request.Count(CallKind::kSetHeader), 0u);
}

void ExpectPlainAnswer(const ScriptedRequest& request, const std::string& xml) {
  ExpectOneStatusLast(request, 200);
  EXPECT_EQ(request.MimeType(), "text/xml");
  EXPECT_EQ(request.Count(CallKind::kSetHeader), 0u);
  EXPECT_EQ(request.Count(CallKind::kWriteOutput), 1u);
  EXPECT_EQ(request.Body(), kDeclaration + xml);
}

void ExpectEncryptedAnswer(const ScriptedRequest& request, const std::string& secret,
                           const std::string& credential, const std::string& xml) {
  ExpectOneStatusLast(request, 200);
  EXPECT_EQ(request.Count(CallKind::kSetMimeType), 0u);
  EXPECT_EQ(request.ResponseOrder(),
            (std::vector<CallKind>{CallKind::kSetHeader, CallKind::kWriteOutput,
                                   CallKind::kSetStatusCode}));
  const std::string header = request.Header(kParamsHeader);
  EXPECT_EQ(header.size(), 26u) << header;
  EXPECT_EQ(DecryptAnswer(secret, credential, header, request.Body()), kDeclaration + xml);
}

}  // namespace testing
}  // namespace authsvc
