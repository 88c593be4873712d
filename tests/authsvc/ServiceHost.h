// Test helpers: a shared data directory laid out for one test, and the service
// library loaded as a host loads it.
//
//   authsvc::testing::SharedDirectory shared;          // HALDENSHAREDDIR -> a fresh dir
//   shared.InstallAuthLibrary(DoublePath("full"));      // HaldenAuth/libhaldenauth.so
//   authsvc::testing::Service& service = Service::Get();  // dlopen, once per process
//   service.Init();
//   quillon::ScriptedRequest request;
//   request.SetMethodName(L"GetUser");
//   service.Run(request);
//   service.Finalize();                                 // before the directory goes
//
// Single-threaded setup: create the directory before threads call the
// service, and remove it after they have finished.
#ifndef HALDEN_TESTS_AUTHSVC_SERVICEHOST_H_
#define HALDEN_TESTS_AUTHSVC_SERVICEHOST_H_

#include <dlfcn.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "authsvc/HostRuntime.h"
#include "authsvc/ServiceEntry.h"
#include "platform/quillon/ScriptedRequest.h"

#ifndef HALDEN_SERVICE_LIBRARY
#error "HALDEN_SERVICE_LIBRARY: the path of libhaldenauthsvc.so.13"
#endif
#ifndef HALDEN_DOUBLE_DIRECTORY
#error "HALDEN_DOUBLE_DIRECTORY: the directory of the authentication library doubles"
#endif

namespace authsvc {
namespace testing {

#ifdef HALDEN_AUTH_LIBRARY
// Our authentication library, libhaldenauth.so, as built.
inline std::string RealAuthLibraryPath() { return HALDEN_AUTH_LIBRARY; }
#endif

// The double of the authentication library built for `plan`: "full",
// "null1238", "wrongversion1239", "foundation1236", "other1234", "noentry".
inline std::string DoublePath(const std::string& plan) {
  return std::string(HALDEN_DOUBLE_DIRECTORY) + "/libauthdouble_" + plan + ".so";
}

// A fresh directory under $TMPDIR (or /tmp) with an empty HaldenAuth/ inside,
// named by HALDENSHAREDDIR while the object lives. The former value of the
// variable comes back, and the tree is removed, when it goes.
class SharedDirectory {
 public:
  SharedDirectory(const SharedDirectory&) = delete;
  SharedDirectory& operator=(const SharedDirectory&) = delete;

  SharedDirectory() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/halden-service-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    char resolved[PATH_MAX];
    if (realpath(pattern.c_str(), resolved) == nullptr) abort();
    path_ = resolved;
    if (mkdir(AuthDirectory().c_str(), 0700) != 0) abort();
    const char* former = getenv(kVariable);
    hadFormer_ = former != nullptr;
    if (hadFormer_) former_ = former;
    if (setenv(kVariable, path_.c_str(), 1) != 0) abort();
  }
  ~SharedDirectory() {
    if (hadFormer_) {
      setenv(kVariable, former_.c_str(), 1);
    } else {
      unsetenv(kVariable);
    }
    nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  const std::string& Path() const { return path_; }
  std::string AuthDirectory() const { return path_ + "/HaldenAuth"; }
  std::string AuthLibraryPath() const { return AuthDirectory() + "/libhaldenauth.so"; }

  // Copies `file` to HaldenAuth/libhaldenauth.so. A copy (not a link) is a
  // file of its own, so each directory's library is loaded afresh.
  void InstallAuthLibrary(const std::string& file) const {
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) abort();
    FILE* out = std::fopen(AuthLibraryPath().c_str(), "wb");
    if (out == nullptr) abort();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
      if (std::fwrite(buffer, 1, n, out) != n) abort();
    }
    std::fclose(in);
    if (std::fclose(out) != 0) abort();
  }

 private:
  static constexpr const char* kVariable = "HALDENSHAREDDIR";

  static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
  }

  std::string path_;
  bool hadFormer_ = false;
  std::string former_;
};

// The service library opened with dlopen and its five entry points looked up
// by name. `Get` opens HALDEN_SERVICE_LIBRARY once per process and keeps it
// loaded; a test that must see the library unload opens its own copy with the
// constructor and closes it with Close.
class Service {
 public:
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  static Service& Get() {
    static Service* const service = new Service(HALDEN_SERVICE_LIBRARY);
    return *service;
  }

  explicit Service(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
      abort();
    }
    init_ = Lookup<VELOAuthSvcLifecycleFunction>("VELOAuthSvcInit");
    run_ = Lookup<VELOAuthSvcRunFunction>("VELOAuthSvcRun");
    finalize_ = Lookup<VELOAuthSvcLifecycleFunction>("VELOAuthSvcFinalize");
    pause_ = Lookup<VELOAuthSvcLifecycleFunction>("VELOAuthSvcPause");
    resume_ = Lookup<VELOAuthSvcLifecycleFunction>("VELOAuthSvcResume");
  }
  // Closing is explicit (Close); the shared instance is never closed.
  ~Service() = default;

  void Init() { init_(); }
  void Finalize() { finalize_(); }
  void Pause() { pause_(); }
  void Resume() { resume_(); }
  void Run(HostRequestInfo* info, HostRequestHandle handle) { run_(info, handle); }
  void Run(quillon::ScriptedRequest& request) { run_(request.Info(), request.Handle()); }

  // Unloads the library (its global state is destroyed when this was its last
  // open). Returns dlclose's result.
  int Close() {
    const int result = dlclose(handle_);
    handle_ = nullptr;
    return result;
  }

 private:
  template <typename F>
  F* Lookup(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
      std::fprintf(stderr, "no %s: %s\n", name, dlerror());
      abort();
    }
    return reinterpret_cast<F*>(symbol);
  }

  void* handle_;
  VELOAuthSvcLifecycleFunction* init_;
  VELOAuthSvcRunFunction* run_;
  VELOAuthSvcLifecycleFunction* finalize_;
  VELOAuthSvcLifecycleFunction* pause_;
  VELOAuthSvcLifecycleFunction* resume_;
};

}  // namespace testing
}  // namespace authsvc

#endif  // HALDEN_TESTS_AUTHSVC_SERVICEHOST_H_
