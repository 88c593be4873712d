// Whole requests in process: libhaldenauthsvc.so.13 opened with dlopen as a
// host opens it, over a temporary shared data directory (HALDENSHAREDDIR)
// whose HaldenAuth/ holds our libhaldenauth.so and a store of 100 users, and
// driven through VELOAuthSvcRun with the scripted request. Beside each
// request, the floor it cannot go below:
//   - plain GetUsers: serialising the same user list alone, into a buffer
//     reserved once;
//   - encrypted GetUsers: the IV derivation's 2,000 SHA-1 compressions (bare
//     SHA1::Transform calls on one block), one AutoSeededX917RNG<AES> seeding
//     and one AES-192-CBC of the same body; beside it the floor as it was
//     with Crypto++'s PBKDF2-HMAC-SHA1 in place of the compressions;
//   - SetAuthDB with three encrypted fields: the same SetAuthDB over HTTPS
//     with the fields in the clear, the difference set beside one IV
//     derivation (the protocol's password and salt, 1000 iterations). The
//     service takes a write's nonce once only, so each iteration sends
//     fields sealed under a nonce of its own, ahead of the timing.
// Encrypted GetUsers also runs from 1, 2, 4 and 8 threads at once (items are
// requests), beside the floor from as many threads. The directory lives in
// /dev/shm when there is one, so the store's fsync costs the authentication
// library no disk time.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <dlfcn.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "authsvc/Pbkdf2.h"
#include "authsvc/ServiceEntry.h"
#include "authsvc/authlib/AuthLists.h"
#include "authsvc/authlib/AuthService.h"
#include "authsvc/authlib/GetInterface.h"
#include "authsvc/authlib/UserDatabase.h"
#include "foundation/Status.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/authsvc/PayloadClient.h"

namespace {

using quillon::ScriptedRequest;

constexpr int kUsers = 100;
constexpr unsigned kIterations = 1000;
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kSecret = "0123456789abcdefghijklmnopqrstuv";  // 32 bytes
const std::string kNonce = "client nonce 16b";
const char kCaller[] = "user000";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "Request_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string UserName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "user%03d", i);
  return name;
}

std::string Salt(const std::string& name) { return (name + "/salt/salt/salt/").substr(0, 16); }

// PBKDF2-HMAC-SHA256(password, salt, 1000): the credential bytes.
std::string CredentialBytes(const std::string& name) {
  const std::string password = name + " secret";
  const std::string salt = Salt(name);
  std::string key(32, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  kdf.DeriveKey(reinterpret_cast<CryptoPP::byte*>(&key[0]), key.size(), 0,
                reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(), kIterations,
                0.0);
  return key;
}

const std::string kPermissionsXml =
    "<Permissions><Permission name=\"getdb\" description=\"Read the authentication database\"/>"
    "<Permission name=\"setdb\" description=\"Change the authentication database\"/>"
    "<Permission name=\"view\" description=\"See the device\"/></Permissions>";

std::string UsersXml(bool withCredentials) {
  std::string xml = "<Users>";
  for (int i = 0; i < kUsers; ++i) {
    const std::string name = UserName(i);
    xml += "<User name=\"" + name + "\"";
    if (withCredentials) {
      xml += " credential=\"$pbkdf2-sha256$" + authsvc::testing::Base64(CredentialBytes(name)) +
             "$" + authsvc::testing::Base64(Salt(name)) + "$" + std::to_string(kIterations) + "\"";
    }
    xml += "/>";
  }
  return xml + "</Users>";
}

std::string GroupsXml() {
  std::string xml =
      "<Groups><Group name=\"admin\"><Member name=\"user000\"/>"
      "<Permission name=\"getdb\"/><Permission name=\"setdb\"/></Group>"
      "<Group name=\"staff\">";
  for (int i = 1; i < kUsers; i += 2) xml += "<Member name=\"" + UserName(i) + "\"/>";
  return xml + "<Permission name=\"view\"/></Group><Group name=\"everyone\"/></Groups>";
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  if (!in || !out) Fail("cannot copy " + from + " to " + to);
}

// The process's one service: the directory, the loaded library, the user list
// of the floor and the prepared request inputs.
class Fixture {
 public:
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  Fixture(Fixture&&) = delete;
  Fixture& operator=(Fixture&&) = delete;

  Fixture() {
    struct stat info;
    const char* base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/halden-bench-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) Fail("mkdtemp");
    directory_ = pattern;
    const std::string auth = directory_ + "/HaldenAuth";
    if (mkdir(auth.c_str(), 0700) != 0) Fail("mkdir " + auth);
    CopyFile(HALDEN_AUTH_LIBRARY, auth + "/libhaldenauth.so");
    const std::string store = auth + "/store.xml";
    {
      std::ofstream out(store, std::ios::binary | std::ios::trunc);
      out << kDeclaration << "\n<HaldenAuthStore version=\"1\">\n"
          << kPermissionsXml << "\n"
          << UsersXml(true) << "\n"
          << GroupsXml() << "\n</HaldenAuthStore>\n";
    }
    setenv("HALDENSHAREDDIR", directory_.c_str(), 1);
    setenv("HALDENAUTH_STORE", store.c_str(), 1);
    setenv("HALDENAUTH_PBKDF2_ITERATIONS", std::to_string(kIterations).c_str(), 1);

    service_ = dlopen(HALDEN_SERVICE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (service_ == nullptr) Fail(dlerror());
    init_ = Lookup<VELOAuthSvcLifecycleFunction>(service_, "VELOAuthSvcInit");
    run_ = Lookup<VELOAuthSvcRunFunction>(service_, "VELOAuthSvcRun");
    finalize_ = Lookup<VELOAuthSvcLifecycleFunction>(service_, "VELOAuthSvcFinalize");
    init_();

    // The library that the service loaded (the same path gives the same
    // handle, so the same store) for the floor's own list; kept loaded for
    // the whole process, as the service tests keep it.
    authLibrary_ =
        dlopen((auth + "/libhaldenauth.so").c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (authLibrary_ == nullptr) Fail("the service did not load libhaldenauth.so");
    auto* getInterface = Lookup<authlib::GetInterfaceFunction>(authLibrary_, "GetInterface");
    root_ = static_cast<authlib::AuthService*>(getInterface(authlib::kAuthServiceVersion));
    if (root_ == nullptr) Fail("no interface 1234");
    root_->AddRef();
    halden::kel::Status status;
    users_ = root_->GetUserDatabase()->GetUsers(status);
    if (users_ == nullptr) Fail("GetUsers of the floor");
    users_->AddRef();  // objects come without a reference for the caller

    credential_ = CredentialBytes(kCaller);
    CheckAnswers();
  }

  ~Fixture() {
    users_->Release();
    root_->Release();
    dlclose(authLibrary_);
    finalize_();
    nftw(directory_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  void Run(ScriptedRequest& request) { run_(request.Info(), request.Handle()); }
  authlib::AuthUserList* Users() { return users_; }
  const std::string& Credential() const { return credential_; }

  // Scripts of the three requests.
  static void PlainGetUsers(ScriptedRequest& request) {
    request.SetMethodName(L"GetUsers");
    request.SetRequestVariable("REQUEST_TRANSPORT", "https");
  }
  static void EncryptedGetUsers(ScriptedRequest& request) {
    request.SetMethodName(L"GetUsers");
    request.SetUser(kCaller);
    request.SetSecret(kSecret);
  }
  // The four form fields of an encrypted SetAuthDB.
  struct SealedFields {
    std::string users;
    std::string groups;
    std::string permissions;
    std::string x;
  };
  // The three lists sealed under a nonce not used before, as a client does.
  SealedFields SealNext() {
    std::string nonce = kNonce;
    const uint64_t n = ++nonces_;
    for (size_t i = 0; i < sizeof n; ++i) nonce[8 + i] = static_cast<char>(n >> (8 * i));
    CryptoPP::byte iv[16];
    const std::string password = authsvc::testing::Base64(kSecret);
    const std::string salt = credential_ + "$" + nonce;
    authsvc::Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), kIterations,
                            iv, sizeof iv);
    return {Seal(clearUsers_, iv), Seal(clearGroups_, iv), Seal(clearPermissions_, iv),
            authsvc::testing::NonceField(nonce)};
  }
  static void EncryptedSetAuthDB(ScriptedRequest& request, const SealedFields& fields) {
    request.SetMethodName(L"SetAuthDB");
    request.SetUser(kCaller);
    request.SetPermissions({"setdb"});
    request.SetSecret(kSecret);
    request.SetFormField("users", fields.users);
    request.SetFormField("groups", fields.groups);
    request.SetFormField("permissions", fields.permissions);
    request.SetFormField("x", fields.x);
  }
  // The same request over HTTPS, the same session, the fields in the clear.
  void ClearSetAuthDB(ScriptedRequest& request) const {
    request.SetMethodName(L"SetAuthDB");
    request.SetRequestVariable("REQUEST_TRANSPORT", "https");
    request.SetUser(kCaller);
    request.SetPermissions({"setdb"});
    request.SetSecret(kSecret);
    request.SetFormField("users", clearUsers_);
    request.SetFormField("groups", clearGroups_);
    request.SetFormField("permissions", clearPermissions_);
  }

 private:
  template <typename F>
  static F* Lookup(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) Fail(std::string("no ") + name);
    return reinterpret_cast<F*>(symbol);
  }

  // A field as the client sends it: AES-192-CBC with PKCS#7 padding under
  // the IV of its nonce, in URL-safe base64.
  static std::string Seal(const std::string& plain, const CryptoPP::byte* iv) {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes;
    aes.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(kSecret.data()), 24, iv);
    std::string cipher;
    CryptoPP::StringSource(
        plain, true,
        new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::StringSink(cipher),
                                                 CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    return authsvc::testing::Base64Url(cipher);
  }

  // Each request answers what it should before anything is timed.
  void CheckAnswers() {
    ScriptedRequest plain;
    PlainGetUsers(plain);
    Run(plain);
    if (plain.StatusCode() != 200 || plain.Body() != kDeclaration + UsersXml(false)) {
      Fail("plain GetUsers answered " + std::to_string(plain.StatusCode()));
    }
    ScriptedRequest encrypted;
    EncryptedGetUsers(encrypted);
    Run(encrypted);
    if (encrypted.StatusCode() != 200 ||
        authsvc::testing::DecryptAnswer(kSecret, credential_,
                                        encrypted.Header(authsvc::testing::kParamsHeader),
                                        encrypted.Body()) != plain.Body()) {
      Fail("encrypted GetUsers answered " + std::to_string(encrypted.StatusCode()));
    }
    ScriptedRequest set;
    EncryptedSetAuthDB(set, SealNext());
    Run(set);
    if (set.StatusCode() != 200) Fail("SetAuthDB answered " + std::to_string(set.StatusCode()));
    ScriptedRequest next;
    EncryptedSetAuthDB(next, SealNext());
    Run(next);
    if (next.StatusCode() != 200) {
      Fail("SetAuthDB under a new nonce answered " + std::to_string(next.StatusCode()));
    }
    ScriptedRequest clear;
    ClearSetAuthDB(clear);
    Run(clear);
    if (clear.StatusCode() != 200) {
      Fail("SetAuthDB over HTTPS answered " + std::to_string(clear.StatusCode()));
    }
    ScriptedRequest after;
    PlainGetUsers(after);
    Run(after);
    if (after.Body() != plain.Body()) Fail("SetAuthDB changed the users");
  }

  std::string directory_;
  void* service_ = nullptr;
  void* authLibrary_ = nullptr;
  VELOAuthSvcLifecycleFunction* init_ = nullptr;
  VELOAuthSvcRunFunction* run_ = nullptr;
  VELOAuthSvcLifecycleFunction* finalize_ = nullptr;
  authlib::AuthService* root_ = nullptr;
  authlib::AuthUserList* users_ = nullptr;
  std::string credential_;
  uint64_t nonces_ = 0;  // the requests sealed so far; one benchmark thread
  const std::string clearUsers_ = kDeclaration + UsersXml(false);
  const std::string clearGroups_ = kDeclaration + GroupsXml();
  const std::string clearPermissions_ = kDeclaration + kPermissionsXml;
};

Fixture* g_fixture = nullptr;

void BM_PlainGetUsers(benchmark::State& state) {
  for (auto _ : state) {
    ScriptedRequest request;
    Fixture::PlainGetUsers(request);
    g_fixture->Run(request);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainGetUsers);

// The floor of plain GetUsers: the list's XML written into a reserved buffer.
void BM_SerializeUsers(benchmark::State& state) {
  authlib::AuthUserList* users = g_fixture->Users();
  char* query = nullptr;
  std::string buffer(users->Serialize(&query, nullptr), '\0');
  for (auto _ : state) {
    char* none = nullptr;
    const uint32_t n = users->Serialize(&none, nullptr);
    char* cursor = &buffer[0];
    users->Serialize(&cursor, &buffer[0] + n);
    benchmark::DoNotOptimize(cursor);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializeUsers);

// The scripted host's own share of a plain GetUsers: the request set up,
// the answer's three calls recorded (the body copied), and torn down.
void BM_ScriptedHostAlone(benchmark::State& state) {
  const std::string body = kDeclaration + UsersXml(false);
  for (auto _ : state) {
    ScriptedRequest request;
    Fixture::PlainGetUsers(request);
    std::string_view transport;
    benchmark::DoNotOptimize(request.FindRequestVariable("REQUEST_TRANSPORT", &transport));
    request.SetMimeType("text/xml");
    request.WriteOutput(body.data(), body.size());
    request.SetStatusCode(200);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptedHostAlone);

void BM_EncryptedGetUsers(benchmark::State& state) {
  for (auto _ : state) {
    ScriptedRequest request;
    Fixture::EncryptedGetUsers(request);
    g_fixture->Run(request);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptedGetUsers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncryptedGetUsers)
    ->Name("BM_EncryptedGetUsersParallel")
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_EncryptedSetAuthDB(benchmark::State& state) {
  // Sealed in batches, with the timer stopped, so that stopping it costs
  // next to nothing per request.
  constexpr size_t kBatch = 64;
  std::vector<Fixture::SealedFields> batch;
  size_t next = 0;
  bool refused = false;
  for (auto _ : state) {
    if (next == batch.size()) {
      state.PauseTiming();
      batch.clear();
      for (size_t i = 0; i < kBatch; ++i) batch.push_back(g_fixture->SealNext());
      next = 0;
      state.ResumeTiming();
    }
    ScriptedRequest request;
    Fixture::EncryptedSetAuthDB(request, batch[next++]);
    g_fixture->Run(request);
    refused |= request.StatusCode() != 200;
  }
  if (refused) state.SkipWithError("SetAuthDB was refused");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptedSetAuthDB)->Unit(benchmark::kMicrosecond);

void BM_ClearSetAuthDB(benchmark::State& state) {
  for (auto _ : state) {
    ScriptedRequest request;
    g_fixture->ClearSetAuthDB(request);
    g_fixture->Run(request);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClearSetAuthDB)->Unit(benchmark::kMicrosecond);

// One IV derivation on the protocol's password (the standard base64 of the
// secret) and salt (credential, "$", nonce).
void BM_IvDerivation(benchmark::State& state) {
  const std::string password = authsvc::testing::Base64(kSecret);
  const std::string salt = g_fixture->Credential() + "$" + kNonce;
  unsigned char iv[16];
  for (auto _ : state) {
    authsvc::Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), kIterations,
                            iv, sizeof iv);
    benchmark::DoNotOptimize(iv);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IvDerivation)->Unit(benchmark::kMicrosecond);

// The IV derivation's floor: two SHA-1 compressions per iteration on one
// block, the state carried on.
void Compressions(CryptoPP::byte* iv) {
  alignas(16) CryptoPP::word32 digest[5];
  alignas(16) CryptoPP::word32 block[16];
  std::memcpy(block, iv, 16);
  std::memset(reinterpret_cast<char*>(block) + 16, 0x36, sizeof block - 16);
  CryptoPP::SHA1::InitState(digest);
  for (unsigned i = 0; i < 2 * kIterations; ++i) CryptoPP::SHA1::Transform(digest, block);
  std::memcpy(iv, digest, 16);
}

void CryptoppPbkdf2(const std::string& password, const std::string& salt, CryptoPP::byte* iv) {
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1> kdf;
  kdf.DeriveKey(iv, 16, 0, reinterpret_cast<const CryptoPP::byte*>(password.data()),
                password.size(), reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(),
                kIterations, 0.0);
}

// One unit of the floor: the IV's compressions (with Crypto++'s PBKDF2 as the
// protocol fixes it, the password the standard base64 of the secret, the salt
// credential, "$" and nonce, for the old floor), one generator seeded from the
// system for the nonce, and the body through AES-192-CBC.
void Floor(bool cryptoppPbkdf2, const std::string& password, std::string& salt,
           const std::string& body, std::string& out) {
  CryptoPP::byte iv[16] = {};
  if (cryptoppPbkdf2) {
    CryptoppPbkdf2(password, salt, iv);
  } else {
    Compressions(iv);
  }
  CryptoPP::AutoSeededX917RNG<CryptoPP::AES> rng;
  rng.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(&salt[salt.size() - 16]), 16);
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes;
  aes.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(kSecret.data()), 24, iv);
  aes.ProcessData(reinterpret_cast<CryptoPP::byte*>(&out[0]),
                  reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size());
}

void RunFloor(benchmark::State& state, bool cryptoppPbkdf2) {
  const int units = static_cast<int>(state.range(0));
  const std::string password = authsvc::testing::Base64(kSecret);
  std::string salt = g_fixture->Credential() + "$" + kNonce;
  std::string body = kDeclaration + UsersXml(false);
  body.append(16 - body.size() % 16, static_cast<char>(16 - body.size() % 16));
  std::string out(body.size(), '\0');
  for (auto _ : state) {
    for (int i = 0; i < units; ++i) Floor(cryptoppPbkdf2, password, salt, body, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CryptoFloor(benchmark::State& state) { RunFloor(state, false); }
BENCHMARK(BM_CryptoFloor)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
// The same floor from 1, 2, 4 and 8 threads: what the machine gives parallel
// work of this kind in this run.
BENCHMARK(BM_CryptoFloor)
    ->Name("BM_CryptoFloorParallel")
    ->Arg(1)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_CryptoppPbkdf2Floor(benchmark::State& state) { RunFloor(state, true); }
BENCHMARK(BM_CryptoppPbkdf2Floor)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_fixture = new Fixture;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_fixture;
  return 0;
}
