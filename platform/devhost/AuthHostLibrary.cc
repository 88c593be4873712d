#include "platform/devhost/AuthHostLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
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
  void* symbols[3] = {nullptr, nullptr, nullptr};
  const char* const names[3] = {HALDENAUTH_HOST_VERIFY_SYMBOL, HALDENAUTH_HOST_LOOKUP_SYMBOL,
                                HALDENAUTH_HOST_TAKE_WRITE_FAILURE_SYMBOL};
  for (int i = 0; i < 3; ++i) {
    symbols[i] = dlsym(handle, names[i]);
    if (symbols[i] == nullptr) {
      dlclose(handle);
      *error = "the authentication library " + path + " has no entry " + names[i];
      return false;
    }
  }
  handle_ = handle;
  verify_ = reinterpret_cast<HaldenAuthHostVerifyFunction*>(symbols[0]);
  lookup_ = reinterpret_cast<HaldenAuthHostLookupFunction*>(symbols[1]);
  takeWriteFailure_ = reinterpret_cast<HaldenAuthHostTakeWriteFailureFunction*>(symbols[2]);
  return true;
}

namespace {

// Copies what the library filled into *user and releases the library's blocks.
void CopyUser(HaldenAuthHostUser* found, VerifiedUser* user) {
  try {
    user->name = found->name != nullptr ? found->name : "";
    user->permissions.clear();
    for (unsigned i = 0; i < found->permissionCount; ++i) {
      user->permissions.emplace_back(found->permissions[i]);
    }
    user->salt = found->salt != nullptr ? found->salt : "";
    user->iterations = found->iterations;
    user->credentialDigest.assign(reinterpret_cast<const char*>(found->credentialDigest),
                                  sizeof found->credentialDigest);
  } catch (...) {
    HaldenAuthHostUserRelease(found);
    throw;
  }
  HaldenAuthHostUserRelease(found);
}

}  // namespace

int AuthHostLibrary::Verify(const std::string& name, const std::string& password,
                            VerifiedUser* user) const {
  HaldenAuthHostUser found;
  const int result = verify_(name.c_str(), password.c_str(), &found);
  if (result != HALDENAUTH_HOST_OK) return result;
  CopyUser(&found, user);
  return HALDENAUTH_HOST_OK;
}

int AuthHostLibrary::Lookup(const std::string& name, VerifiedUser* user) const {
  HaldenAuthHostUser found;
  const int result = lookup_(name.c_str(), &found);
  if (result != HALDENAUTH_HOST_OK) return result;
  CopyUser(&found, user);
  return HALDENAUTH_HOST_OK;
}

std::string AuthHostLibrary::TakeWriteFailure() const {
  char* reason = takeWriteFailure_();
  if (reason == nullptr) return std::string();
  std::string text;
  try {
    text = reason;
  } catch (...) {
    std::free(reason);
    throw;
  }
  std::free(reason);
  return text;
}

}  // namespace devhost
