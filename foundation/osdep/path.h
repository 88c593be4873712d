// File-system paths as WideString text: the shared data directory, text
// operations that touch no file system, and queries on the file system.
//
// The only separator is '/'; a path is absolute when it starts with '/'.
// Every path is converted to the locale charset just before its system call
// ('?' for what the charset cannot hold), and text from the system is
// converted back the same way. Nothing is locked or cached; results are
// returned by value. Raised exceptions record "path" as their unit.
#ifndef HALDEN_FOUNDATION_OSDEP_PATH_H_
#define HALDEN_FOUNDATION_OSDEP_PATH_H_

#include "foundation/StringBase.h"

namespace halden {
namespace kel {
namespace osdep {

// --- Shared data directory. ---

// The value of "HALDENSHAREDDIR" when it is set: itself when absolute, else
// "/usr/local/ostrel/share" (the file below is then not read). When it is
// not set, the first line of "/etc/ostrel/share/share.dir" when that is an
// absolute path, else "/usr/local/ostrel/share". Looked up anew at each
// call; the value is returned as found, not normalised.
WideString GetSharedDirectory();

// The first line of the file at path (at most its first 255 bytes, cut at
// the first LF, then at the first CR or NUL) when it is an absolute path;
// empty when it is relative, or when the file cannot be opened or read.
WideString ReadFirstLine(const WideString& path);

// --- Text operations. ---

inline bool IsSeparator(wchar_t c) { return c == L'/'; }
// True when the first character is '/'; the empty path is relative.
bool IsAbsolute(const WideString& path);

// b when b is absolute or a is empty; else a and b with one '/' between
// them unless a already ends with '/'. Nothing is normalised: an empty b
// gives a with a '/' at its end.
WideString JoinPath(const WideString& a, const WideString& b);
// The same rule on locale 8-bit paths.
LocaleString JoinPath(const LocaleString& a, const LocaleString& b);

// The path without its last component and the separators before it; the
// leading separators always stay: "/a/b/" -> "/a/b", "/a//" -> "/a",
// "/a" -> "/", "//a" -> "//", "a//b" -> "a", "a" -> "", "/" -> "/".
WideString GetParent(const WideString& path);

// The text after the last '/'; the whole path when it has none; empty when
// it ends with '/'.
WideString GetFileName(const WideString& path);

// Appends '/' unless path already ends with one. An empty path raises
// InvalidArgument.
void EnsureTrailingSeparator(WideString& path);

// Resolves "." and ".." components of an absolute path; empty for a
// relative path, a "..." component, or a path that climbs above the root.
// A path without any '.' is returned unchanged. Doubled separators stay, but
// a ".." passes over the empty components they make: "/a//../b" -> "/b",
// "/a//b/." -> "/a//b". A trailing separator is kept when there was one.
WideString Normalize(const WideString& path);

// --- Environment and process. ---

// The value of "TMPDIR" as it is (possibly empty or relative), or "/tmp"
// when it is not set.
WideString GetTempDirectory();

// The current directory; empty when it cannot be read.
WideString GetCurrentDirectory();

// The current directory for ".", else JoinPath(current directory, path): an
// absolute path is returned unchanged and nothing is normalised. Raises
// PosixError when the current directory is needed but cannot be read.
WideString MakeAbsolute(const WideString& path);

// --- File-system queries. Links are followed except where said. ---

// True when path is absolute and names a directory; false on any failure.
// Raises only on storage exhaustion.
bool IsDirectory(const wchar_t* path);
// True when path is absolute and names a symbolic link itself; false on any
// failure. Raises only on storage exhaustion.
bool IsSymbolicLink(const wchar_t* path);
// The same on a locale 8-bit path, relative paths included.
bool IsSymbolicLink(const char* path);

// True when path names a regular file, false when it does not exist. A
// relative path raises InvalidArgument; another failure of stat (a component
// that is not a directory, a loop, no access) raises PosixError.
bool IsFile(const WideString& path);

// The text stored in the link at path, unresolved. Raises InvalidArgument
// when path is relative or not a symbolic link, PosixError when the link
// cannot be read.
WideString ReadSymbolicLink(const WideString& path);

// ---- Test seam ---------------------------------------------------------
// Tests never touch "/etc". They point the share.dir read at a file of their
// own:
//
//   SetShareDirPathForTesting(L"/tmp/x/share.dir");
//   ... GetSharedDirectory() reads that file when HALDENSHAREDDIR is unset ...
//   SetShareDirPathForTesting(nullptr);                // back to /etc
//
// Makes GetSharedDirectory read `path` in place of
// "/etc/ostrel/share/share.dir"; nullptr restores the system path. `path`
// must stay valid until it is replaced or restored.
void SetShareDirPathForTesting(const wchar_t* path);

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_PATH_H_
