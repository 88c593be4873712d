// One shared library loaded with the dynamic loader (RTLD_NOW | RTLD_GLOBAL).
//
// A failed load is not reported at once but when a symbol is asked for. Each
// object that loaded the file holds a loader reference of its own, released
// by Unload or by destruction (unless unloadOnDestroy is clear). An object is
// used by one thread at a time. A symbol is valid while the library stays
// loaded. Raised exceptions record "SharedLibrary" as their unit.
//
// Fields, in order: WideString libraryPath | void* handle |
// bool unloadOnDestroy | bool secondFlag. Virtual slots: ~dtor, deleting
// ~dtor, Unload, Load.
#ifndef HALDEN_FOUNDATION_OSDEP_SHAREDLIBRARY_H_
#define HALDEN_FOUNDATION_OSDEP_SHAREDLIBRARY_H_

#include <cstdint>

#include "foundation/StringBase.h"

namespace halden {
namespace kel {
namespace osdep {

class SharedLibrary {
 public:
  // Copies name the same file and flags, and load it again (taking their own
  // reference) when the source is loaded. Assignment is copy-and-swap: the
  // former library is released when its unloadOnDestroy was set.
  SharedLibrary(const SharedLibrary& other);
  SharedLibrary& operator=(const SharedLibrary& other);
  // Moves take over the source's path, reference and flags; the source is
  // left unnamed and unloaded. Move assignment releases the former library
  // as assignment does.
  SharedLibrary(SharedLibrary&& other);
  SharedLibrary& operator=(SharedLibrary&& other);

  // Modes of GetSymbol.
  static constexpr int kRequireLibraryAndSymbol = 0;
  static constexpr int kOptional = 1;

  // No name, nothing loaded; unloadOnDestroy set, secondFlag clear.
  SharedLibrary();
  // Names the file GetLibraryFileName(name) and loads it. A failed load
  // throws nothing; it shows at GetSymbol. secondFlag is stored and carried
  // by copies; nothing reads it.
  SharedLibrary(const WideString& name, bool unloadOnDestroy, bool secondFlag);
  // The same for a locale 8-bit name.
  SharedLibrary(const LocaleString& name, bool unloadOnDestroy, bool secondFlag);
  // Unloads when unloadOnDestroy is set; otherwise the library stays loaded.
  virtual ~SharedLibrary();

  // Releases this object's reference. Returns 0 when nothing is loaded, else
  // dlclose's result; the handle is dropped either way. The path stays.
  virtual int Unload();
  // Loads the named file when there is a name and nothing is loaded; the
  // handle stays null when the load fails.
  virtual void Load();

  // Names the file GetLibraryFileName(name) and loads it (a failed load
  // throws nothing). Raises InvalidOperation when the object already has a
  // name, loaded or not.
  void Open(const WideString& name);

  // The address of the symbol. When it is missing: mode 1 gives null, any
  // other mode raises PosixError. When the library is not loaded: mode 0
  // raises PosixError, any other mode gives null. The PosixError's message
  // is the loader's pending error text (that of the failed load when asked
  // in the same thread) and its osError is 0.
  void* GetSymbol(const LocaleString& name, int mode);
  void* GetSymbol(const WideString& name, int mode);

  // Exchanges path, handle and both flags.
  void Swap(SharedLibrary& other);

  const WideString& GetLibraryPath() const { return libraryPath_; }
  bool IsLoaded() const { return handle_ != nullptr; }
  bool GetUnloadOnDestroy() const { return unloadOnDestroy_; }
  void SetUnloadOnDestroy(bool value) { unloadOnDestroy_ = value; }

  // The file name of a library name: a last component without '.' becomes
  // "lib" + component + ".so" in the same directory ("haldenauth" ->
  // "libhaldenauth.so", "a//b" -> "a/libb.so"); anything else (empty, with a
  // '.', ending in '/') is returned unchanged.
  static WideString GetLibraryFileName(const WideString& name);

 private:
  void LoadHere();
  int UnloadHere();

  WideString libraryPath_;  // after the naming rule; empty = no name yet
  void* handle_;            // null = not loaded
  bool unloadOnDestroy_;
  bool secondFlag_;
};

static_assert(sizeof(SharedLibrary) == 6 * sizeof(void*),
              "vptr | libraryPath (3 pointers) | handle | two flags");

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_SHAREDLIBRARY_H_
