#include "foundation/osdep/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/Vector.h"
#include "foundation/osdep/BinaryFile.h"
#include "foundation/osdep/OSException.h"

namespace halden {
namespace kel {
namespace osdep {

namespace {

static_assert(sizeof(off_t) == 8, "the OS layer is built with large-file calls");

constexpr const wchar_t kDefaultSharedDirectory[] = L"/usr/local/ostrel/share";
constexpr const wchar_t kShareDirFile[] = L"/etc/ostrel/share/share.dir";

std::atomic<const wchar_t*> shareDirPath{kShareDirFile};

template <typename S>
S JoinPathOf(const S& a, const S& b) {
  using T = typename S::value_type;
  const T separator = static_cast<T>('/');
  if ((!b.Empty() && b[0] == separator) || a.Empty()) return b;
  S joined(a);
  if (a[a.Length() - 1] != separator) joined.Append(separator);
  joined.Append(b);
  return joined;
}

// stat / lstat of a locale path, repeated over EINTR; 0 or -1 with errno.
int StatRetrying(const char* path, struct stat* info) {
  int r;
  do {
    r = ::stat(path, info);
  } while (r < 0 && errno == EINTR);
  return r;
}

int LstatRetrying(const char* path, struct stat* info) {
  int r;
  do {
    r = ::lstat(path, info);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The current directory from getcwd; false with errno when it fails.
bool ReadCurrentDirectory(WideString* out) {
  char* text = ::getcwd(nullptr, 0);
  if (text == nullptr) return false;
  try {
    *out = WideString(text);
  } catch (...) {
    std::free(text);
    throw;
  }
  std::free(text);
  return true;
}

}  // namespace

WideString GetSharedDirectory() {
  const char* variable = std::getenv("HALDENSHAREDDIR");
  if (variable != nullptr) {
    const WideString value(variable);
    if (IsAbsolute(value)) return value;
    return WideString(kDefaultSharedDirectory);
  }
  WideString line = ReadFirstLine(WideString(shareDirPath.load(std::memory_order_acquire)));
  if (!line.Empty()) return line;
  return WideString(kDefaultSharedDirectory);
}

WideString ReadFirstLine(const WideString& path) {
  BinaryFile file;
  if (file.Open(path, BinaryFile::OpenRead) != 0) return WideString();
  char buffer[256];
  const ssize_t got = file.Read(buffer, 255);
  if (got <= 0) return WideString();
  buffer[got] = '\0';
  if (char* lf = std::strchr(buffer, '\n')) *lf = '\0';
  if (char* cr = std::strchr(buffer, '\r')) *cr = '\0';
  WideString line(static_cast<const char*>(buffer));
  if (!IsAbsolute(line)) return WideString();
  return line;
}

bool IsAbsolute(const WideString& path) { return !path.Empty() && IsSeparator(path[0]); }

WideString JoinPath(const WideString& a, const WideString& b) { return JoinPathOf(a, b); }

LocaleString JoinPath(const LocaleString& a, const LocaleString& b) { return JoinPathOf(a, b); }

WideString GetParent(const WideString& path) {
  const uint32_t n = path.Length();
  uint32_t lead = 0;
  while (lead < n && IsSeparator(path[lead])) ++lead;
  if (lead == n) return path;
  uint32_t end = n;
  while (end > lead && !IsSeparator(path[end - 1])) --end;
  if (end == lead) return path.SubString(0, lead);
  // path[lead] is no separator, so this run stops above the leading one.
  while (IsSeparator(path[end - 1])) --end;
  return path.SubString(0, end);
}

WideString GetFileName(const WideString& path) {
  const uint32_t slash = path.RFind(L'/');
  if (slash == WideString::kNpos) return path;
  return path.SubString(slash + 1);
}

void EnsureTrailingSeparator(WideString& path) {
  if (path.Empty()) Raise(exception::InvalidArgument(), 595, "path");
  if (!IsSeparator(path[path.Length() - 1])) path.Append(L'/');
}

WideString Normalize(const WideString& path) {
  if (!IsAbsolute(path)) return WideString();
  if (path.Find(L'.') == WideString::kNpos) return path;

  const bool endsWithSeparator = IsSeparator(path[path.Length() - 1]);
  WideString s(path);
  if (!endsWithSeparator) s.Append(L'/');

  // Each '/' ends a component: the first is the empty text before the
  // leading '/', and doubled separators give empty components.
  Vector<WideString> components;
  uint32_t start = 0;
  for (uint32_t i = 0; i < s.Length(); ++i) {
    if (!IsSeparator(s[i])) continue;
    components.PushBack(s.SubString(start, i - start));
    start = i + 1;
  }

  WideString result;
  uint32_t pending = 0;  // ".." not yet matched with a component
  for (uint32_t k = components.Count(); k-- > 0;) {
    const WideString& c = components.Begin()[k];
    if (c.EqualsNoCase(L"...")) return WideString();
    if (c.EqualsNoCase(L"..")) {
      ++pending;
    } else if (c.EqualsNoCase(L".")) {
      // dropped
    } else if (pending > 0) {
      if (k == 0) return WideString();  // climbs above the root
      // An empty component (from a doubled separator) names no directory,
      // so ".." passes over it and takes the next real one.
      if (!c.Empty()) --pending;
    } else {
      WideString front(c);
      front.Append(L'/').Append(result);
      result.Swap(front);
    }
  }
  return endsWithSeparator ? result : GetParent(result);
}

WideString GetTempDirectory() {
  const char* variable = std::getenv("TMPDIR");
  if (variable == nullptr) return WideString(L"/tmp");
  return WideString(variable);
}

WideString GetCurrentDirectory() {
  WideString directory;
  if (!ReadCurrentDirectory(&directory)) return WideString();
  return directory;
}

WideString MakeAbsolute(const WideString& path) {
  if (IsAbsolute(path)) return path;
  WideString directory;
  if (!ReadCurrentDirectory(&directory)) Raise(PosixError(), __LINE__, "path");
  if (path.EqualsNoCase(L".")) return directory;
  return JoinPath(directory, path);
}

bool IsDirectory(const wchar_t* path) {
  if (path == nullptr || !IsSeparator(path[0])) return false;
  const LocaleString localPath{WideString(path)};
  struct stat info;
  if (StatRetrying(localPath.CStr(), &info) != 0) return false;
  return S_ISDIR(info.st_mode);
}

bool IsSymbolicLink(const wchar_t* path) {
  if (path == nullptr || !IsSeparator(path[0])) return false;
  const LocaleString localPath{WideString(path)};
  return IsSymbolicLink(localPath.CStr());
}

bool IsSymbolicLink(const char* path) {
  if (path == nullptr) return false;
  struct stat info;
  if (LstatRetrying(path, &info) != 0) return false;
  return S_ISLNK(info.st_mode);
}

bool IsFile(const WideString& path) {
  if (!IsAbsolute(path)) Raise(exception::InvalidArgument(), 1126, "path");
  const LocaleString localPath(path);
  struct stat info;
  if (StatRetrying(localPath.CStr(), &info) == 0) return S_ISREG(info.st_mode);
  if (errno == ENOENT) return false;
  Raise(PosixError(), 1172, "path");
}

WideString ReadSymbolicLink(const WideString& path) {
  const LocaleString localPath(path);
  if (localPath.Empty() || localPath[0] != '/' || !IsSymbolicLink(localPath.CStr())) {
    Raise(exception::InvalidArgument(), 1022, "path");
  }
  struct stat info;
  if (LstatRetrying(localPath.CStr(), &info) != 0) Raise(PosixError(), 1028, "path");
  const uint32_t size = static_cast<uint32_t>(info.st_size);
  LocaleString target(size, '\0');
  ssize_t got;
  do {
    got = ::readlink(localPath.CStr(), target.Begin(), size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) Raise(PosixError(), 1034, "path");
  return WideString(target.CStr(), static_cast<uint32_t>(got));
}

void SetShareDirPathForTesting(const wchar_t* path) {
  shareDirPath.store(path != nullptr ? path : kShareDirFile, std::memory_order_release);
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
