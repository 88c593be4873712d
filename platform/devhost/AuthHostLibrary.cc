#include "platform/devhost/AuthHostLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace devhost {

AuthHostLibrary::~AuthHostLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool AuthHostLibrary::Open(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = "cannot use the authentication library " + path + ": " + std::strerror(errno);
    return false;
  }
  // The service opens the same file RTLD_NOW | RTLD_GLOBAL; the loader then
  // shares this copy, and so the open store, with it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = "cannot load the authentication library " + path + ": " +
             (reason != nullptr ? reason : "unknown reason");
    return false;
  }
  void* symbol = dlsym(handle, HALDENAUTH_HOST_VERIFY_SYMBOL);
  if (symbol == nullptr) {
    dlclose(handle);
    *error =
        "the authentication library " + path + " has no entry " + HALDENAUTH_HOST_VERIFY_SYMBOL;
    return false;
  }
  handle_ = handle;
  verify_ = reinterpret_cast<HaldenAuthHostVerifyFunction*>(symbol);
  return true;
}

int AuthHostLibrary::Verify(const std::string& name, const std::string& password,
                            VerifiedUser* user) const {
  HaldenAuthHostUser found;
  const int result = verify_(name.c_str(), password.c_str(), &found);
  if (result != HALDENAUTH_HOST_OK) return result;
  try {
    user->name = found.name != nullptr ? found.name : "";
    user->permissions.clear();
    for (unsigned i = 0; i < found.permissionCount; ++i) {
      user->permissions.emplace_back(found.permissions[i]);
    }
    user->salt = found.salt != nullptr ? found.salt : "";
    user->iterations = found.iterations;
  } catch (...) {
    HaldenAuthHostUserRelease(&found);
    throw;
  }
  HaldenAuthHostUserRelease(&found);
  return HALDENAUTH_HOST_OK;
}

}  // namespace devhost
