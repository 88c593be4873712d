// Lists the paths that match a shell wildcard pattern (the C library's glob)
// and post-processes the matches by flags.
//
// FindFiles has no state: any number of threads may list at once, each call
// working on its own glob result. A listing is a snapshot of the file system.
// Results are returned by value; raised exceptions record "FindFiles".
#ifndef HALDEN_FOUNDATION_OSDEP_FINDFILES_H_
#define HALDEN_FOUNDATION_OSDEP_FINDFILES_H_

#include <cstdint>

#include "foundation/StringBase.h"
#include "foundation/Vector.h"

namespace halden {
namespace kel {
namespace osdep {

class FindFiles {
 public:
  FindFiles(const FindFiles&) = default;
  FindFiles& operator=(const FindFiles&) = default;
  FindFiles(FindFiles&&) = default;
  FindFiles& operator=(FindFiles&&) = default;

  // Flags of Find.
  // A leading '.' of a name may be matched by a wildcard (GLOB_PERIOD).
  static constexpr uint32_t FindIncludeHidden = 0x1;
  // Only directories, each with a '/' at its end (GLOB_ONLYDIR, GLOB_MARK;
  // then kept only when IsDirectory answers true).
  static constexpr uint32_t FindDirectoriesOnly = 0x2;
  // A match that is a symbolic link is replaced by the link's text, which
  // is not resolved (a relative text stays relative).
  static constexpr uint32_t FindResolveLinks = 0x4;
  // Appends "<parent of the first match>/." and "/.." after the matches.
  static constexpr uint32_t FindAddDotEntries = 0x8;

  FindFiles();
  ~FindFiles();

  // The paths matching pattern in glob's sorted order, as glob returns them
  // (absolute when the pattern is) and converted from the locale charset,
  // post-processed by flags. Entries whose file name is "." or ".." are
  // left out; the dot entries of FindAddDotEntries stand at the end. No
  // match gives an empty vector. A directory that cannot be read during the
  // match, or a glob failure, raises PosixError from errno; a link that
  // FindResolveLinks cannot read raises what ReadSymbolicLink raises.
  Vector<WideString> Find(const WideString& pattern, uint32_t flags) const;

  // Find with no flags, except that directories that cannot be read are
  // skipped instead of failing the listing.
  Vector<WideString> FindLenient(const WideString& pattern) const;
};

namespace internal {
// Internal to the OS layer.

// Find (or FindLenient when lenient) on a pattern already in the locale
// 8-bit form.
Vector<WideString> FindLocalePattern(const LocaleString& pattern, uint32_t flags, bool lenient);

// text with a backslash before each of glob's metacharacters ('*', '?',
// '[', ']', '\'), so that a pattern built from it matches it literally.
LocaleString EscapeGlobPattern(const LocaleString& text);

}  // namespace internal

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_FINDFILES_H_
