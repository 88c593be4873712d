#include "foundation/osdep/SharedLibrary.h"

#include <dlfcn.h>

#include "foundation/Exception.h"
#include "foundation/osdep/OSException.h"
#include "foundation/osdep/path.h"

namespace halden {
namespace kel {
namespace osdep {

static_assert((RTLD_NOW | RTLD_GLOBAL) == 0x102, "eager loading with global symbols");

namespace {

// The loader's pending error text; empty when there is none.
LocaleString LoaderError() {
  const char* text = ::dlerror();
  return LocaleString(text != nullptr ? text : "");
}

}  // namespace

SharedLibrary::SharedLibrary()
    : libraryPath_(), handle_(nullptr), unloadOnDestroy_(true), secondFlag_(false) {}

SharedLibrary::SharedLibrary(const WideString& name, bool unloadOnDestroy, bool secondFlag)
    : libraryPath_(GetLibraryFileName(name)),
      handle_(nullptr),
      unloadOnDestroy_(unloadOnDestroy),
      secondFlag_(secondFlag) {
  LoadHere();
}

SharedLibrary::SharedLibrary(const LocaleString& name, bool unloadOnDestroy, bool secondFlag)
    : SharedLibrary(WideString(name), unloadOnDestroy, secondFlag) {}

SharedLibrary::SharedLibrary(const SharedLibrary& other)
    : libraryPath_(other.libraryPath_),
      handle_(nullptr),
      unloadOnDestroy_(other.unloadOnDestroy_),
      secondFlag_(other.secondFlag_) {
  if (other.handle_ != nullptr) LoadHere();
}

SharedLibrary& SharedLibrary::operator=(const SharedLibrary& other) {
  SharedLibrary copy(other);
  Swap(copy);
  return *this;
}

SharedLibrary::SharedLibrary(SharedLibrary&& other)
    : libraryPath_(), handle_(nullptr), unloadOnDestroy_(true), secondFlag_(false) {
  Swap(other);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) {
  SharedLibrary taken(static_cast<SharedLibrary&&>(other));
  Swap(taken);
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (unloadOnDestroy_) static_cast<void>(UnloadHere());
}

int SharedLibrary::Unload() { return UnloadHere(); }

void SharedLibrary::Load() { LoadHere(); }

void SharedLibrary::LoadHere() {
  // A second dlopen while loaded would take a reference nobody releases.
  if (libraryPath_.Empty() || handle_ != nullptr) return;
  const LocaleString file(libraryPath_);
  handle_ = ::dlopen(file.CStr(), RTLD_NOW | RTLD_GLOBAL);
}

int SharedLibrary::UnloadHere() {
  if (handle_ == nullptr) return 0;
  void* const handle = handle_;
  handle_ = nullptr;
  return ::dlclose(handle);
}

void SharedLibrary::Open(const WideString& name) {
  if (!libraryPath_.Empty()) Raise(exception::InvalidOperation(), 761, "SharedLibrary");
  libraryPath_ = GetLibraryFileName(name);
  Load();
}

void* SharedLibrary::GetSymbol(const LocaleString& name, int mode) {
  if (handle_ == nullptr) {
    if (mode == kRequireLibraryAndSymbol) Raise(PosixError(LoaderError(), 0), 483, "SharedLibrary");
    return nullptr;
  }
  void* const symbol = ::dlsym(handle_, name.CStr());
  if (symbol != nullptr || mode == kOptional) return symbol;
  Raise(PosixError(LoaderError(), 0), 489, "SharedLibrary");
}

void* SharedLibrary::GetSymbol(const WideString& name, int mode) {
  return GetSymbol(LocaleString(name), mode);
}

void SharedLibrary::Swap(SharedLibrary& other) {
  libraryPath_.Swap(other.libraryPath_);
  void* const handle = handle_;
  handle_ = other.handle_;
  other.handle_ = handle;
  const bool unload = unloadOnDestroy_;
  unloadOnDestroy_ = other.unloadOnDestroy_;
  other.unloadOnDestroy_ = unload;
  const bool second = secondFlag_;
  secondFlag_ = other.secondFlag_;
  other.secondFlag_ = second;
}

WideString SharedLibrary::GetLibraryFileName(const WideString& name) {
  if (name.Empty()) return WideString();
  const WideString base = GetFileName(name);
  if (base.Empty() || base.RFind(WideString(L".")) != WideString::kNpos) return name;
  WideString file(L"lib");
  file.Append(base).Append(L".so");
  const WideString directory = GetParent(name);
  if (directory.Empty()) return file;
  return JoinPath(directory, file);
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
