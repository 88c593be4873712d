#include "platform/devhost/ServiceLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace devhost {
namespace {

template <typename F>
bool Resolve(void* handle, const char* name, F** out, const std::string& path, std::string* error) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    *error = "the service library " + path + " has no entry point " + name;
    return false;
  }
  *out = reinterpret_cast<F*>(symbol);
  return true;
}

}  // namespace

ServiceLibrary::~ServiceLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool ServiceLibrary::Open(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = "cannot use the service library " + path + ": " + std::strerror(errno);
    return false;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = "cannot load the service library " + path + ": " +
             (reason != nullptr ? reason : "unknown reason");
    return false;
  }
  if (!Resolve(handle, "VELOAuthSvcInit", &init_, path, error) ||
      !Resolve(handle, "VELOAuthSvcRun", &run_, path, error) ||
      !Resolve(handle, "VELOAuthSvcFinalize", &finalize_, path, error) ||
      !Resolve(handle, "VELOAuthSvcPause", &pause_, path, error) ||
      !Resolve(handle, "VELOAuthSvcResume", &resume_, path, error)) {
    dlclose(handle);
    init_ = finalize_ = pause_ = resume_ = nullptr;
    run_ = nullptr;
    return false;
  }
  handle_ = handle;
  return true;
}

}  // namespace devhost
