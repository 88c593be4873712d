#include "foundation/osdep/FindFiles.h"

#include <glob.h>

#include <cstring>

#include "foundation/Exception.h"
#include "foundation/osdep/OSException.h"
#include "foundation/osdep/path.h"

namespace halden {
namespace kel {
namespace osdep {

namespace {

// Owns a glob result; globfree on every way out.
class GlobResult {
 public:
  GlobResult(const GlobResult&) = delete;
  GlobResult& operator=(const GlobResult&) = delete;
  GlobResult(GlobResult&&) = delete;
  GlobResult& operator=(GlobResult&&) = delete;

  GlobResult() { std::memset(&result_, 0, sizeof result_); }
  ~GlobResult() { ::globfree(&result_); }

  glob_t* Get() { return &result_; }

 private:
  glob_t result_;
};

bool IsDotName(const WideString& path) {
  const WideString name = GetFileName(path);
  return name.EqualsNoCase(L".") || name.EqualsNoCase(L"..");
}

// path without the '/' that GLOB_MARK put at its end: the link itself rather
// than the directory that the '/' reaches through it.
WideString WithoutMark(const WideString& path, uint32_t flags) {
  const uint32_t n = path.Length();
  if ((flags & FindFiles::FindDirectoriesOnly) == 0 || n < 2 || !IsSeparator(path[n - 1])) {
    return path;
  }
  return path.SubString(0, n - 1);
}

// "<parent of first>/<dot>", joined in the locale form.
WideString DotEntry(const WideString& first, const char* dot) {
  const LocaleString parent(GetParent(first));
  return WideString(JoinPath(parent, LocaleString(dot)));
}

}  // namespace

FindFiles::FindFiles() = default;
FindFiles::~FindFiles() = default;

Vector<WideString> FindFiles::Find(const WideString& pattern, uint32_t flags) const {
  return internal::FindLocalePattern(LocaleString(pattern), flags, false);
}

Vector<WideString> FindFiles::FindLenient(const WideString& pattern) const {
  return internal::FindLocalePattern(LocaleString(pattern), 0, true);
}

namespace internal {

Vector<WideString> FindLocalePattern(const LocaleString& pattern, uint32_t flags, bool lenient) {
  int globFlags = 0;
  if (!lenient) globFlags |= GLOB_ERR;
  if ((flags & FindFiles::FindIncludeHidden) != 0) globFlags |= GLOB_PERIOD;
  if ((flags & FindFiles::FindDirectoriesOnly) != 0) globFlags |= GLOB_ONLYDIR | GLOB_MARK;

  GlobResult matches;
  const int status = ::glob(pattern.CStr(), globFlags, nullptr, matches.Get());
  if (status == GLOB_NOMATCH) return Vector<WideString>();
  if (status != 0) Raise(PosixError(), 417, "FindFiles");

  Vector<WideString> result;
  const size_t count = matches.Get()->gl_pathc;
  char* const* paths = matches.Get()->gl_pathv;
  for (size_t i = 0; i < count; ++i) {
    WideString path(static_cast<const char*>(paths[i]));
    // Looks at the path as glob gave it: with FindDirectoriesOnly the '/'
    // of GLOB_MARK leaves an empty file name, so "x/./" stays.
    if (IsDotName(path)) continue;
    if ((flags & FindFiles::FindResolveLinks) != 0) {
      const WideString link = WithoutMark(path, flags);
      if (IsSymbolicLink(link.CStr())) path = ReadSymbolicLink(link);
    }
    if ((flags & FindFiles::FindDirectoriesOnly) != 0) {
      if (!IsDirectory(path.CStr())) continue;
      EnsureTrailingSeparator(path);
    }
    result.PushBack(path);
  }
  if ((flags & FindFiles::FindAddDotEntries) != 0 && count > 0) {
    const WideString first(static_cast<const char*>(paths[0]));
    result.PushBack(DotEntry(first, "."));
    result.PushBack(DotEntry(first, ".."));
  }
  // Copies are exact-size.
  Vector<WideString> exact(result);
  return exact;
}

LocaleString EscapeGlobPattern(const LocaleString& text) {
  LocaleString escaped;
  for (uint32_t i = 0; i < text.Length(); ++i) {
    const char c = text[i];
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped.Append('\\');
    escaped.Append(c);
  }
  return escaped;
}

}  // namespace internal

}  // namespace osdep
}  // namespace kel
}  // namespace halden
