// Whole requests through libhaldenauthsvc.so.13, loaded as a host loads it,
// over our authentication library with a store of known users: the method
// name, the form fields and request variables the handlers read, the
// session's user, permissions and secret all fuzzed, with the fields sent in
// the clear or encrypted as a client encrypts them. Every request must end
// with exactly one status code, after every other response call, and let no
// exception out. An encrypted write carried out over plain HTTP is sent
// once more and must be refused with nothing changed. A request that
// changed the store is followed by a replacement of the whole database as
// the administrator, which must succeed and bring the store back to its
// first text. Over plain HTTP no
// stored credential goes out in the clear, and the store changes only through
// fields that came encrypted.
//
// Input: a mode byte and a presence byte, then the pieces (FuzzInput.h)
// method name, session user, secret, granted permissions (split at ","),
// transport, nonce (its first 8 bytes; the rest counts the inputs), and the
// values of "user", "users", "groups", "permissions", "pw" and the request
// variable "username".
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "authsvc/ServiceEntry.h"
#include "foundation/Exception.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"
#include "foundation/StringBase.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/fuzz/FuzzDirectory.h"
#include "tests/fuzz/FuzzInput.h"

#ifndef HALDEN_SERVICE_LIBRARY
#error "HALDEN_SERVICE_LIBRARY: the path of libhaldenauthsvc.so.13"
#endif
#ifndef HALDEN_AUTH_LIBRARY
#error "HALDEN_AUTH_LIBRARY: the path of our libhaldenauth.so"
#endif

namespace {

using CallKind = quillon::ScriptedRequest::CallKind;

constexpr unsigned kIterations = 1000;

struct Account {
  const char* name;
  const char* password;
};
const Account kAccounts[] = {
    {"admin", "admin secret"}, {"alice", "alice secret"}, {"bob", "bob secret"}};

std::string CredentialBytes(const Account& account) {
  const std::string salt = (std::string(account.name) + "/salt/salt/salt/").substr(0, 16);
  std::string key(32, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> pbkdf2;
  pbkdf2.DeriveKey(
      reinterpret_cast<CryptoPP::byte*>(&key[0]), key.size(), 0,
      reinterpret_cast<const CryptoPP::byte*>(account.password), std::strlen(account.password),
      reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(), kIterations, 0.0);
  return key;
}

std::string CredentialText(const Account& account) {
  const std::string key = CredentialBytes(account);
  const std::string salt = (std::string(account.name) + "/salt/salt/salt/").substr(0, 16);
  return "$pbkdf2-sha256$" + authsvc::Base64Encode(key.data(), key.size(), false) + "$" +
         authsvc::Base64Encode(salt.data(), salt.size(), false) + "$" + std::to_string(kIterations);
}

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char kPermissions[] =
    "<Permissions><Permission name=\"getdb\" description=\"Read the authentication database\"/>"
    "<Permission name=\"setdb\" description=\"Change the authentication database\"/>"
    "<Permission name=\"view\" description=\"See the device\"/></Permissions>";
const char kGroups[] =
    "<Groups><Group name=\"admin\"><Member name=\"admin\"/><Permission name=\"getdb\"/>"
    "<Permission name=\"setdb\"/></Group><Group name=\"staff\"><Member name=\"alice\"/>"
    "<Permission name=\"view\"/></Group><Group name=\"everyone\"/></Groups>";

std::string UsersXml() {
  std::string xml = "<Users>";
  for (const Account& account : kAccounts) {
    xml += std::string("<User name=\"") + account.name + "\" credential=\"" +
           CredentialText(account) + "\"/>";
  }
  return xml + "</Users>";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Host {
  std::string storePath;
  std::string standardStore;            // the store file after a replacement by the standard lists
  std::vector<std::string> storedKeys;  // each account's stored key, as the store writes it
  VELOAuthSvcRunFunction* run = nullptr;
};
Host* g_Host = nullptr;

// Runs the request and checks what every request must show.
void Run(quillon::ScriptedRequest& request) {
  try {
    g_Host->run(request.Info(), request.Handle());
  } catch (...) {
    std::fprintf(stderr, "an exception left the service\n");
    std::abort();
  }
  FUZZ_CHECK(request.Count(CallKind::kSetStatusCode) == 1);
  const std::vector<CallKind> order = request.ResponseOrder();
  FUZZ_CHECK(!order.empty() && order.back() == CallKind::kSetStatusCode);
}

// Replaces the database by the standard lists, as the administrator over
// HTTPS; answers the store file afterwards.
std::string RestoreStore() {
  quillon::ScriptedRequest request;
  request.SetMethodName(L"SetAuthDB");
  request.SetUser("admin");
  request.SetPermissions({"getdb", "setdb"});
  request.SetRequestVariable("REQUEST_TRANSPORT", "https");
  request.SetFormField("users", kDeclaration + UsersXml());
  request.SetFormField("groups", std::string(kDeclaration) + kGroups);
  request.SetFormField("permissions", std::string(kDeclaration) + kPermissions);
  Run(request);
  FUZZ_CHECK(request.StatusCode() == 200);
  return ReadFile(g_Host->storePath);
}

// The method name as wide text: UTF-8 when it is valid, else byte by byte.
halden::kel::WideString MethodName(const std::string& bytes) {
  try {
    const halden::kel::Utf8String text(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return halden::kel::WideString(text);
  } catch (const halden::kel::exception::InvalidSequence&) {
    std::wstring wide(bytes.begin(), bytes.end());
    return halden::kel::WideString(wide.data(), static_cast<uint32_t>(wide.size()));
  }
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// The field as a client sends it encrypted: URL-safe base64 of the
// ciphertext; the value unchanged when it cannot be encrypted.
std::string Encrypted(const std::string& value, const std::string& secret,
                      const std::string& credential, std::string nonce) {
  if (value.empty() || credential.empty()) return value;
  halden::kel::Status status;
  void* cipher = nullptr;
  size_t cipherLength = 0;
  void* noncePointer = &nonce[0];
  size_t nonceLength = nonce.size();
  authsvc::EncryptPayload(secret.data(), static_cast<int>(secret.size()), credential.data(),
                          static_cast<int>(credential.size()), value.data(), value.size(), &cipher,
                          &cipherLength, &noncePointer, &nonceLength, status);
  if (status.Failed()) return value;
  const std::string text =
      authsvc::Base64Encode(static_cast<const char*>(cipher), cipherLength, true);
  halden::kel::Free(cipher);
  return text;
}

enum Mode : uint8_t {
  kHasUser = 1,
  kHasSecret = 2,
  kEncrypt = 4,  // encrypt the field values as the session user's client does
  kAuthDetailsFail = 8,
  kFieldFails = 16,  // the host reports the field "users", then fails to deliver it
};

const char* const kFields[] = {"user", "users", "groups", "permissions", "pw"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_Host = new Host;
  const std::string& dir = fuzz::ScratchDirectory();
  const std::string authDir = dir + "/HaldenAuth";
  FUZZ_CHECK(mkdir(authDir.c_str(), 0700) == 0);
  {
    std::ifstream in(HALDEN_AUTH_LIBRARY, std::ios::binary);
    std::ofstream out(authDir + "/libhaldenauth.so", std::ios::binary);
    out << in.rdbuf();
    FUZZ_CHECK(out.good());
  }
  FUZZ_CHECK(mkdir((dir + "/store").c_str(), 0700) == 0);
  g_Host->storePath = dir + "/store/store.xml";
  {
    std::ofstream out(g_Host->storePath, std::ios::binary);
    out << kDeclaration << "\n<HaldenAuthStore version=\"1\">\n"
        << kPermissions << "\n"
        << UsersXml() << "\n"
        << kGroups << "\n</HaldenAuthStore>\n";
  }
  setenv("HALDENSHAREDDIR", dir.c_str(), 1);
  setenv("HALDENAUTH_STORE", g_Host->storePath.c_str(), 1);
  setenv("HALDENAUTH_PBKDF2_ITERATIONS", std::to_string(kIterations).c_str(), 1);

  void* library = dlopen(HALDEN_SERVICE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", HALDEN_SERVICE_LIBRARY, dlerror());
    std::abort();
  }
  auto* init = reinterpret_cast<VELOAuthSvcLifecycleFunction*>(dlsym(library, "VELOAuthSvcInit"));
  g_Host->run = reinterpret_cast<VELOAuthSvcRunFunction*>(dlsym(library, "VELOAuthSvcRun"));
  FUZZ_CHECK(init != nullptr && g_Host->run != nullptr);
  init();
  g_Host->standardStore = RestoreStore();
  for (const Account& account : kAccounts) {
    const std::string key = CredentialBytes(account);
    g_Host->storedKeys.push_back(authsvc::Base64Encode(key.data(), key.size(), false));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x4000) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.Byte();
  const uint8_t present = input.Byte();
  const std::string method = input.Piece();
  const std::string user = input.Piece();
  const std::string secret = input.Piece();
  const std::string permissions = input.Piece();
  const std::string transport = input.Piece();
  std::string nonce = input.Piece();
  nonce.resize(16, '\0');
  // The service takes a write's nonce once only: each input's nonce ends in a
  // count of its own, so that an input run again (or a mutation keeping the
  // nonce) reaches what it reached the first time.
  static uint64_t inputs = 0;
  ++inputs;
  for (size_t i = 0; i < sizeof inputs; ++i) nonce[8 + i] = static_cast<char>(inputs >> (8 * i));
  std::string values[6];
  for (std::string& value : values) value = input.Piece();

  // A client of a known user encrypts with that user's credential bytes.
  std::string credential;
  if ((mode & kEncrypt) && (mode & kHasUser) && (mode & kHasSecret)) {
    for (const Account& account : kAccounts) {
      if (user == account.name) credential = CredentialBytes(account);
    }
  }
  const halden::kel::WideString name = MethodName(method);
  // The request as the client sends it; the same bytes each time.
  const auto build = [&](quillon::ScriptedRequest& request) {
    request.SetMethodName(name.CStr());
    if (mode & kHasUser) request.SetUser(user);
    if (mode & kHasSecret) request.SetSecret(secret);
    if (!permissions.empty()) request.SetPermissions(Split(permissions));
    if (present & 0x80) request.SetRequestVariable("REQUEST_TRANSPORT", transport);
    if (mode & kAuthDetailsFail) request.FailAuthDetails(5);
    if (mode & kFieldFails) request.FailFormField("users", 5, 1);
    if (!credential.empty()) {
      request.SetFormField("x", authsvc::Base64Encode(nonce.data(), nonce.size(), true));
    }
    for (int i = 0; i < 5; ++i) {
      if (!(present & (1 << i))) continue;
      const bool encrypt = i != 4;  // the password is never encrypted
      request.SetFormField(kFields[i],
                           encrypt ? Encrypted(values[i], secret, credential, nonce) : values[i]);
    }
    if (present & 0x20) request.SetRequestVariable("username", values[5]);
  };
  quillon::ScriptedRequest request;
  build(request);

  Run(request);

  const bool https =
      (present & 0x80) && transport.size() == 5 && strncasecmp(transport.c_str(), "https", 5) == 0;
  if (!https && request.MimeType() == "text/xml") {
    const std::string body = request.Body();
    for (const std::string& key : g_Host->storedKeys) {
      FUZZ_CHECK(body.find(key) == std::string::npos);
    }
  }
  // An encrypted write carried out is not carried out again: the same
  // request a second time is refused and changes nothing.
  const bool write = name.EqualsNoCase(L"SetUser") || name.EqualsNoCase(L"SetAuthDB") ||
                     name.EqualsNoCase(L"SetAuthDB2");
  if (write && !https && !credential.empty() && request.StatusCode() == 200) {
    const std::string before = ReadFile(g_Host->storePath);
    quillon::ScriptedRequest again;
    build(again);
    Run(again);
    FUZZ_CHECK(again.StatusCode() == 400);
    FUZZ_CHECK(ReadFile(g_Host->storePath) == before);
  }
  if (ReadFile(g_Host->storePath) != g_Host->standardStore) {
    FUZZ_CHECK(https || !credential.empty());
    FUZZ_CHECK(RestoreStore() == g_Host->standardStore);
  }
  return 0;
}
