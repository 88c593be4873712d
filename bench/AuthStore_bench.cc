// Our authentication library at real sizes, opened with dlopen and reached
// through GetInterface and the host entries as the service and the host
// reach it:
//   - SetAuthDB of N users with credentials (N / 10 groups of 10 members,
//     10 permissions) into an empty store, beside the same SetAuthDB into a
//     store that already holds those N users (replacing N by N);
//   - the host's permission lookup of one user (HaldenAuthHostLookup, which
//     the development host runs for each request) in stores of 100 and of
//     50,000 users.
// Each store lives in its own temporary directory, in /dev/shm when there is
// one (the store's fsync then costs no disk time), and stays open for the
// whole run; the lists handed to SetAuthDB are parsed once, outside the
// timing.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "authsvc/RefPtr.h"
#include "authsvc/authlib/AuthLists.h"
#include "authsvc/authlib/AuthService.h"
#include "authsvc/authlib/AuthUser.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "authsvc/authlib/GetInterface.h"
#include "authsvc/authlib/UserDatabase.h"
#include "foundation/Status.h"
#include "platform/haldenauth/HaldenAuthHost.h"

namespace {

using authsvc::RefPtr;
using halden::kel::Status;

constexpr int kPermissions = 10;
constexpr int kGroupSize = 10;
// The user whose permissions the lookup asks for, spelt in another case than
// the store's "user00042".
constexpr char kLookedUp[] = "USER00042";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "AuthStore_bench: %s\n", what.c_str());
  std::exit(1);
}

void* Library() {
  static void* const handle = [] {
    void* h = dlopen(HALDEN_AUTH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) Fail(std::string("cannot open the library: ") + dlerror());
    return h;
  }();
  return handle;
}

template <typename Function>
Function* Entry(const char* name) {
  void* symbol = dlsym(Library(), name);
  if (symbol == nullptr) Fail(std::string("no entry ") + name);
  return reinterpret_cast<Function*>(symbol);
}

template <typename T>
RefPtr<T> Root(int version) {
  RefPtr<T> root(
      static_cast<T*>(Entry<authlib::GetInterfaceFunction>(authlib::kGetInterfaceSymbol)(version)));
  if (root.IsNull()) Fail("GetInterface refused version " + std::to_string(version));
  return root;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// The three lists of one SetAuthDB, parsed by the library.
struct Lists {
  RefPtr<authlib::AuthPermissionList> permissions;
  RefPtr<authlib::AuthUserList> users;
  RefPtr<authlib::AuthGroupList> groups;
};

std::string Name(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix, i);
  return text;
}

// A store of its own, open (held by a root) from construction to the end of
// the program. The library opens the store of HALDENAUTH_STORE, so Select
// makes this one the store of the host entries.
class BenchStore {
 public:
  BenchStore(const BenchStore&) = delete;
  BenchStore& operator=(const BenchStore&) = delete;
  BenchStore(BenchStore&&) = delete;
  BenchStore& operator=(BenchStore&&) = delete;

  BenchStore() {
    struct stat shm;
    const bool inShm = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
    std::string pattern = std::string(inShm ? "/dev/shm" : "/tmp") + "/authstore-bench-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) Fail("cannot make a temporary directory");
    dir_ = pattern;
    Select();
    setenv("HALDENAUTH_ADMIN_PASSWORD", "bench admin", 1);
    setenv("HALDENAUTH_PBKDF2_ITERATIONS", "1000", 1);
    service_ = Root<authlib::AuthService>(authlib::kAuthServiceVersion);
    parser_ = Root<authlib::AuthXmlParser>(authlib::kAuthXmlParserVersion);
  }

  ~BenchStore() {
    service_ = RefPtr<authlib::AuthService>();
    parser_ = RefPtr<authlib::AuthXmlParser>();
    nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  void Select() const { setenv("HALDENAUTH_STORE", (dir_ + "/store.xml").c_str(), 1); }

  // The lists of a database of `users` users with credentials.
  Lists Database(int users) {
    std::string permissions = "<Permissions>";
    for (int p = 0; p < kPermissions; ++p) {
      permissions += "<Permission name=\"" + Name("perm", p) + "\" description=\"\"/>";
    }
    permissions += "</Permissions>";
    const std::string credential = Credential();
    std::string userText = "<Users>";
    for (int u = 0; u < users; ++u) {
      userText += "<User name=\"" + Name("user", u) + "\" credential=\"" + credential + "\"/>";
    }
    userText += "</Users>";
    std::string groups = "<Groups>";
    for (int g = 0; g * kGroupSize < users; ++g) {
      groups += "<Group name=\"" + Name("group", g) + "\">";
      for (int u = g * kGroupSize; u < users && u < (g + 1) * kGroupSize; ++u) {
        groups += "<Member name=\"" + Name("user", u) + "\"/>";
      }
      groups += "<Permission name=\"" + Name("perm", g % kPermissions) + "\"/></Group>";
    }
    groups += "<Group name=\"everyone\"><Permission name=\"perm00000\"/></Group></Groups>";
    return Parse(permissions, userText, groups);
  }

  Lists Empty() { return Parse("<Permissions/>", "<Users/>", "<Groups/>"); }

  void Set(const Lists& lists) {
    Status status;
    service_->GetUserDatabase()->SetAuthDB(lists.permissions.Get(), lists.users.Get(),
                                           lists.groups.Get(), status);
    if (status.Failed()) Fail("SetAuthDB failed");
  }

 private:
  // One credential made by the library; every user gets the same.
  std::string Credential() {
    const std::string xml = "<User name=\"any\" password=\"bench password\"/>";
    const RefPtr<authlib::AuthUser> user(parser_->ParseUser(xml.data(), xml.data() + xml.size()));
    if (user.IsNull()) Fail("ParseUser failed");
    return user->GetCredentialText()->CStr();
  }

  Lists Parse(const std::string& permissions, const std::string& users, const std::string& groups) {
    Lists lists;
    lists.permissions = RefPtr<authlib::AuthPermissionList>(
        parser_->ParsePermissions(permissions.data(), permissions.data() + permissions.size()));
    lists.users = RefPtr<authlib::AuthUserList>(
        parser_->ParseUsers(users.data(), users.data() + users.size()));
    lists.groups = RefPtr<authlib::AuthGroupList>(
        parser_->ParseGroups(groups.data(), groups.data() + groups.size()));
    if (lists.permissions.IsNull() || lists.users.IsNull() || lists.groups.IsNull()) {
      Fail("the lists do not parse");
    }
    return lists;
  }

  std::string dir_;
  RefPtr<authlib::AuthService> service_;
  RefPtr<authlib::AuthXmlParser> parser_;
};

// The stores of the run by purpose, made on first use and closed at exit.
BenchStore& StoreFor(const std::string& purpose) {
  static std::map<std::string, std::unique_ptr<BenchStore>> stores;
  std::unique_ptr<BenchStore>& store = stores[purpose];
  if (!store) store.reset(new BenchStore());
  store->Select();
  return *store;
}

void BM_SetAuthDbIntoEmptyStore(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  BenchStore& store = StoreFor("empty/" + std::to_string(users));
  const Lists body = store.Database(users);
  const Lists empty = store.Empty();
  for (auto _ : state) {
    state.PauseTiming();
    store.Set(empty);
    state.ResumeTiming();
    store.Set(body);
  }
}
BENCHMARK(BM_SetAuthDbIntoEmptyStore)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SetAuthDbReplacing(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  BenchStore& store = StoreFor("replacing/" + std::to_string(users));
  const Lists body = store.Database(users);
  store.Set(body);
  for (auto _ : state) {
    // The pause keeps both loops alike; here the store already holds the body.
    state.PauseTiming();
    state.ResumeTiming();
    store.Set(body);
  }
}
BENCHMARK(BM_SetAuthDbReplacing)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PermissionLookup(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  BenchStore& store = StoreFor("lookup/" + std::to_string(users));
  static std::map<int, bool> filled;
  if (!filled[users]) {
    store.Set(store.Database(users));
    filled[users] = true;
  }
  HaldenAuthHostLookupFunction* const lookup =
      Entry<HaldenAuthHostLookupFunction>(HALDENAUTH_HOST_LOOKUP_SYMBOL);
  for (auto _ : state) {
    HaldenAuthHostUser user;
    if (lookup(kLookedUp, &user) != HALDENAUTH_HOST_OK) Fail("the lookup failed");
    benchmark::DoNotOptimize(user.permissionCount);
    HaldenAuthHostUserRelease(&user);
  }
}
BENCHMARK(BM_PermissionLookup)->Arg(100)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();
