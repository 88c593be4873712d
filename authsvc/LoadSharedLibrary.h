// Binding one interface of the authentication library: the holder of a library
// handle and an interface reference, and the load that fills it.
//
// A holder is changed only under the service lock's exclusive hold and read
// under its shared hold (ServiceState.h); the types themselves have no lock.
// The load is the only place where the authentication library is opened.
#ifndef HALDEN_AUTHSVC_LOADSHAREDLIBRARY_H_
#define HALDEN_AUTHSVC_LOADSHAREDLIBRARY_H_

#include "authsvc/RefPtr.h"
#include "authsvc/authlib/AuthObject.h"
#include "authsvc/authlib/GetInterface.h"
#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "foundation/osdep/SharedLibrary.h"

namespace authsvc {

// An opened library and one interface of it. While `pointer` is non-null it
// holds one reference, and `library` holds the handle that keeps the code of
// that interface mapped.
//
// Fields, in order: SharedLibrary library | RefPtr<T> pointer. Destruction
// releases the interface first, then closes the library (when loaded).
template <typename T>
class LoadedInterface {
 public:
  // A copy opens the same file once more (its own handle) and takes its own
  // reference; should taking the reference fail, the copied library is closed
  // again. Assignment goes member by member: the library (copy and swap, the
  // target's former library object destroyed), then the pointer (the new
  // reference taken before the former one is released).
  LoadedInterface(const LoadedInterface& other) = default;
  LoadedInterface& operator=(const LoadedInterface& other) = default;
  LoadedInterface(LoadedInterface&&) = delete;
  LoadedInterface& operator=(LoadedInterface&&) = delete;

  // No library (no path, not loaded, unloadOnDestroy set), null pointer.
  LoadedInterface() = default;
  // Copies `library` (a further open when it is loaded), then `pointer`.
  LoadedInterface(const halden::kel::osdep::SharedLibrary& library, const RefPtr<T>& pointer)
      : library(library), pointer(pointer) {}
  ~LoadedInterface() = default;

  halden::kel::osdep::SharedLibrary library;
  RefPtr<T> pointer;
};

// Opens the library at `path` (a base name without '.' becomes lib<name>.so),
// asks its GetInterface for version kVersion and stores library and interface
// in `holder`. On return the holder holds one handle and one reference; every
// other handle and reference taken on the way has been given back. On a raise
// the holder is unchanged:
// - halden::kel::osdep::PosixError (the loader's text) when the library cannot
//   be opened or has no GetInterface;
// - halden::kel::exception::WrongLibraryVersion (line 218) when GetInterface
//   answers null or throws WrongLibraryVersion itself;
// - a plain halden::kel::exception::Exception (line 214) in place of any other
//   exception of the foundation's hierarchy that GetInterface throws;
// - anything else that GetInterface throws, and std::bad_alloc, unchanged.
// REQUIRES: T is the interface that GetInterface answers for kVersion.
template <typename T, int kVersion>
void LoadLibraryInterface(const halden::kel::WideString& path, LoadedInterface<T>& holder) {
  halden::kel::osdep::SharedLibrary library(path, true, false);
  auto* const getInterface = reinterpret_cast<authlib::GetInterfaceFunction*>(
      library.GetSymbol(halden::kel::LocaleString(authlib::kGetInterfaceSymbol),
                        halden::kel::osdep::SharedLibrary::kRequireLibraryAndSymbol));
  RefPtr<T> pointer;
  try {
    authlib::AuthObject* const raw = getInterface(kVersion);
    // The entry hands out no reference: the temporary takes one, the local
    // pointer a second, and the temporary gives its own back.
    RefPtr<authlib::AuthObject> taken(raw);
    pointer = static_cast<T*>(raw);
  } catch (const halden::kel::exception::WrongLibraryVersion&) {
    // Reported below, as a null answer is.
  } catch (const halden::kel::exception::Exception&) {
    halden::kel::exception::Exception replacement;
    throw halden::kel::MakeThrownException(replacement);
  }
  if (pointer.IsNull()) {
    halden::kel::exception::WrongLibraryVersion mismatch;
    throw halden::kel::MakeThrownWrongLibraryVersion(mismatch);
  }
  LoadedInterface<T> loaded(library, pointer);
  holder = loaded;
}

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_LOADSHAREDLIBRARY_H_
