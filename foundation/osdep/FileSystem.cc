#include "foundation/osdep/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/Vector.h"
#include "foundation/osdep/BinaryFile.h"
#include "foundation/osdep/FindFiles.h"
#include "foundation/osdep/OSException.h"
#include "foundation/osdep/path.h"

namespace halden {
namespace kel {
namespace osdep {

namespace {

constexpr const char kUnit[] = "path";

// Calls f until it gives something other than -1 with EINTR.
template <typename F>
auto RetryOnInterrupt(F f) -> decltype(f()) {
  decltype(f()) r;
  do {
    r = f();
  } while (r == -1 && errno == EINTR);
  return r;
}

// An owned descriptor, closed with CloseDescriptor.
class Descriptor {
 public:
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;

  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { static_cast<void>(Close()); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it.
  void Release() { fd_ = -1; }
  // Takes over fd. REQUIRES: nothing is held.
  void Reset(int fd) { fd_ = fd; }
  // CloseDescriptor's result; -1 when already closed.
  int32_t Close() {
    if (fd_ < 0) return -1;
    const int fd = fd_;
    fd_ = -1;
    return CloseDescriptor(fd);
  }

 private:
  int fd_;
};

// Owns a directory stream.
class DirectoryStream {
 public:
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DirectoryStream(DirectoryStream&&) = delete;
  DirectoryStream& operator=(DirectoryStream&&) = delete;

  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) ::closedir(stream_);
  }
  DIR* Get() const { return stream_; }

 private:
  DIR* stream_;
};

// --- Random names. ---

// Fills n bytes from the system's random source; false with errno when it
// cannot be read.
bool FillRandom(unsigned char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::getrandom(out + done, n - done, 0);
    if (got > 0) {
      done += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != ENOSYS) return false;
    break;  // no getrandom in this kernel: read the device
  }
  if (done == n) return true;
  Descriptor device(RetryOnInterrupt([] { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); }));
  if (!device.IsOpen()) return false;
  while (done < n) {
    const ssize_t got = ::read(device.Get(), out + done, n - done);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got == 0) {
      errno = EIO;
      return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint32_t kNameCharacterCount = sizeof kNameCharacters - 1;  // 62
constexpr uint32_t kRandomNameLength = 12;                            // about 71 bits
constexpr int kFreeNameAttempts = 100;

// kRandomNameLength characters drawn evenly from kNameCharacters; false with
// errno when the random source fails.
bool RandomText(WideString* out) {
  WideString text;
  // Bytes from 248 up are refused so that every character is equally likely.
  const unsigned limit = 256 - 256 % kNameCharacterCount;
  while (text.Length() < kRandomNameLength) {
    unsigned char bytes[32];
    if (!FillRandom(bytes, sizeof bytes)) return false;
    for (unsigned char b : bytes) {
      if (b >= limit || text.Length() == kRandomNameLength) continue;
      text.Append(static_cast<wchar_t>(kNameCharacters[b % kNameCharacterCount]));
    }
  }
  out->Swap(text);
  return true;
}

// JoinPath(directory, prefix + random text) for which lstat finds no entry.
// Raises PosixError recorded at `line` when the random source or lstat fails,
// and with EEXIST when every name tried is taken.
WideString FindFreeName(const WideString& directory, const WideString& prefix, int32_t line) {
  for (int attempt = 0; attempt < kFreeNameAttempts; ++attempt) {
    WideString random;
    if (!RandomText(&random)) Raise(PosixError(), line, kUnit);
    WideString name(prefix);
    name.Append(random);
    WideString path = JoinPath(directory, name);
    const LocaleString local(path);
    struct stat64 info;
    if (RetryOnInterrupt([&] { return ::lstat64(local.CStr(), &info); }) == 0) continue;
    if (errno != ENOENT) Raise(PosixError(), line, kUnit);
    return path;
  }
  Raise(PosixError(EEXIST), line, kUnit);
}

// --- Directories. ---

// Sets mode on the directory just made at path, which its owner can still
// read and search unless the umask denies it, without following a link that
// may have replaced it and without /proc; 0 or -1 with errno. The mode goes
// through a descriptor opened with O_NOFOLLOW. Where the umask denies the
// owner read, a path descriptor (which needs no permission on the directory
// itself) names the directory as "." (which needs search permission). Only
// when both are denied is fchmodat with AT_SYMLINK_NOFOLLOW, which the C
// library builds on /proc, the way left.
int SetDirectoryMode(const LocaleString& path, int32_t mode) {
  const mode_t permissions = static_cast<mode_t>(mode);
  Descriptor directory(RetryOnInterrupt(
      [&] { return ::open(path.CStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  int r = -1;
  if (directory.IsOpen()) {
    r = RetryOnInterrupt([&] { return ::fchmod(directory.Get(), permissions); });
  } else if (errno == EACCES) {
    directory.Reset(RetryOnInterrupt(
        [&] { return ::open(path.CStr(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!directory.IsOpen()) return -1;
    r = RetryOnInterrupt([&] { return ::fchmodat(directory.Get(), ".", permissions, 0); });
    if (r != 0 && errno == EACCES) {
      r = RetryOnInterrupt(
          [&] { return ::fchmodat(AT_FDCWD, path.CStr(), permissions, AT_SYMLINK_NOFOLLOW); });
    }
  }
  if (!directory.IsOpen()) return -1;
  const int error = errno;
  // Nothing was written through it: a failed close loses nothing.
  static_cast<void>(directory.Close());
  errno = error;
  return r;
}

void MakeDirectory(const WideString& prefix, bool withMode, int32_t mode) {
  if (IsDirectory(prefix.CStr())) return;
  const LocaleString local(prefix);
  // With a mode, the directory is made private and readable by its owner
  // first, and then given the mode: no mode (0300, 0000) keeps it from being
  // opened, and nobody else can use it before it has its mode.
  int r = RetryOnInterrupt([&] { return ::mkdir(local.CStr(), 0700); });
  if (r == 0 && withMode) {
    r = SetDirectoryMode(local, mode);
    // Reported from the errno that stands after the removal.
    if (r != 0) static_cast<void>(RetryOnInterrupt([&] { return ::rmdir(local.CStr()); }));
  }
  if (r == 0) return;
  if (errno == EEXIST) Raise(exception::ObjectAlreadyExists(), 610, kUnit);
  if (errno == ENOENT) Raise(exception::AccessDenied(local), 612, kUnit);
  Raise(exception::AccessDenied(local), 619, kUnit);
}

void MakeDirectories(const wchar_t* path, bool withMode, int32_t mode) {
  const WideString whole(path);
  if (!IsAbsolute(whole)) Raise(exception::InvalidArgument(), 730, kUnit);
  // The last component is a file name unless the path ends with '/'.
  const WideString cut = whole.SubString(0, whole.RFind(L'/') + 1);
  for (uint32_t i = 1; i < cut.Length(); ++i) {
    if (IsSeparator(cut[i])) MakeDirectory(cut.SubString(0, i), withMode, mode);
  }
  if (cut.Length() > 1) MakeDirectory(cut, withMode, mode);
}

// --- Copies. ---

// Whether `error` from fsync (or from a close that syncs) says that the
// target does not support synchronization, rather than that written data
// failed to reach it: EINVAL, and for a target that is not a regular file
// EROFS or ENOTSUP, which some devices answer instead.
bool CannotBeSynced(int error, bool regular) {
  if (error == EINVAL) return true;
  return !regular && (error == EROFS || error == ENOTSUP);  // ENOTSUP is EOPNOTSUPP
}

bool SameFile(const struct stat64& a, const struct stat64& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies the contents of source to target. exclusive: target is created and
// must not exist (*created tells whether it was made); else an existing
// target is truncated unless it is the source itself, which is left as it
// is. sync: the target's data is forced to the device before it is closed.
void CopyContents(const WideString& source, const WideString& target, bool exclusive, bool sync,
                  bool* created) {
  *created = false;
  BinaryFile in(source, BinaryFile::OpenRead, false);
  struct stat64 sourceInfo;
  if (::fstat64(in.GetDescriptor(), &sourceInfo) != 0) Raise(PosixError(), __LINE__, kUnit);

  // No O_TRUNC here: the target may be the source under another name.
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0);
  const LocaleString localTarget(target);
  Descriptor out(RetryOnInterrupt([&] { return ::open(localTarget.CStr(), flags, 0600); }));
  if (!out.IsOpen()) Raise(PosixError(), 250, "BinaryFile");
  *created = exclusive;
  bool regular = true;  // an exclusive open makes a regular file
  if (!exclusive) {
    struct stat64 targetInfo;
    if (::fstat64(out.Get(), &targetInfo) != 0) Raise(PosixError(), __LINE__, kUnit);
    if (SameFile(sourceInfo, targetInfo)) return;
    regular = S_ISREG(targetInfo.st_mode);
    if (regular && RetryOnInterrupt([&] { return ::ftruncate(out.Get(), 0); }) != 0) {
      Raise(PosixError(), __LINE__, kUnit);
    }
  }

  char buffer[4096];
  for (;;) {
    const ssize_t got = in.Read(buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) Raise(exception::FileReadFailed(), 1295, kUnit);
    const ssize_t put = ::write(out.Get(), buffer, static_cast<size_t>(got));
    if (put != got) Raise(exception::FileWriteFailed(), 1292, kUnit);
  }
  // A failed sync or close may have lost written data, on a block device as
  // on a regular file; only an answer that the target cannot be synced at
  // all (a FIFO, a character device; also in the realtime close) is no loss.
  if (sync && RetryOnInterrupt([&] { return ::fsync(out.Get()); }) != 0 &&
      !CannotBeSynced(errno, regular)) {
    Raise(exception::FileWriteFailed(), __LINE__, kUnit);
  }
  if (out.Close() != 0 && !CannotBeSynced(errno, regular)) {
    Raise(exception::FileWriteFailed(), __LINE__, kUnit);
  }
}

// --- Moves. ---

int RenameRetrying(const LocaleString& from, const LocaleString& to) {
  return RetryOnInterrupt([&] { return ::rename(from.CStr(), to.CStr()); });
}

void UnlinkQuietly(const LocaleString& path) {
  static_cast<void>(RetryOnInterrupt([&] { return ::unlink(path.CStr()); }));
}

// The move of a regular file to another file system. The copy goes to a
// temporary file beside target and replaces target by rename only when it is
// complete and synced; the old target is kept under a second temporary name
// until the source is removed, so that a failure puts everything back.
void MoveAcrossFileSystems(const WideString& source, const WideString& target) {
  const WideString directory = GetParent(target);
  const WideString temporary = FindFreeName(directory, WideString(L".move-"), __LINE__);
  const LocaleString localTemporary(temporary);
  const LocaleString localTarget(target);
  bool created = false;
  try {
    CopyContents(source, temporary, true, true, &created);
  } catch (...) {
    if (created) UnlinkQuietly(localTemporary);
    throw;
  }

  bool haveBackup = false;
  bool backupByRename = false;  // the target itself moved aside
  LocaleString localBackup;
  struct stat64 targetInfo;
  if (RetryOnInterrupt([&] { return ::lstat64(localTarget.CStr(), &targetInfo); }) == 0 &&
      !S_ISDIR(targetInfo.st_mode)) {
    try {
      localBackup = LocaleString(FindFreeName(directory, WideString(L".move-"), __LINE__));
    } catch (...) {
      UnlinkQuietly(localTemporary);
      throw;
    }
    if (RetryOnInterrupt([&] { return ::link(localTarget.CStr(), localBackup.CStr()); }) == 0) {
      haveBackup = true;
    } else if (RenameRetrying(localTarget, localBackup) == 0) {
      // No hard links on this file system.
      haveBackup = true;
      backupByRename = true;
    } else {
      const int error = errno;
      UnlinkQuietly(localTemporary);
      Raise(PosixError(error), __LINE__, kUnit);
    }
  }

  if (RenameRetrying(localTemporary, localTarget) != 0) {
    const int error = errno;
    if (backupByRename) {
      static_cast<void>(RenameRetrying(localBackup, localTarget));
    } else if (haveBackup) {
      UnlinkQuietly(localBackup);
    }
    UnlinkQuietly(localTemporary);
    Raise(PosixError(error), __LINE__, kUnit);
  }

  try {
    RemoveFile(source, 0);
  } catch (const exception::Exception&) {
    if (haveBackup) {
      static_cast<void>(RenameRetrying(localBackup, localTarget));
    } else {
      UnlinkQuietly(localTarget);
    }
    throw;
  }
  if (haveBackup) UnlinkQuietly(localBackup);
}

// --- Tree removal. ---

// Raises what a strict listing raises for a directory that cannot be read.
[[noreturn]] void RaiseUnreadableDirectory() { Raise(PosixError(), 417, "FindFiles"); }

// The names in the directory open at fd, "." and ".." left out.
Vector<LocaleString> ReadNames(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) RaiseUnreadableDirectory();
  DirectoryStream stream(::fdopendir(copy));
  if (stream.Get() == nullptr) {
    const int error = errno;
    static_cast<void>(::close(copy));
    errno = error;
    RaiseUnreadableDirectory();
  }
  Vector<LocaleString> names;
  for (;;) {
    errno = 0;
    const struct dirent64* entry = ::readdir64(stream.Get());
    if (entry == nullptr) {
      if (errno != 0) RaiseUnreadableDirectory();
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.PushBack(LocaleString(entry->d_name));
  }
  return names;
}

// The names in the order of strcoll, the order in which glob sorts. The
// pointers point into names.
Vector<const LocaleString*> SortedNames(const Vector<LocaleString>& names) {
  Vector<const LocaleString*> order;
  for (const LocaleString* name = names.Begin(); name != names.End(); ++name) {
    order.PushBack(name);
  }
  std::sort(order.Begin(), order.End(), [](const LocaleString* a, const LocaleString* b) {
    return std::strcoll(a->CStr(), b->CStr()) < 0;
  });
  return order;
}

// One directory on the way down from the top of a tree being removed: its
// entries in the order they are taken, the next one to take, and what it is
// (device and inode) so that the way back up can be checked.
struct RemovalLevel {
  Vector<LocaleString> names;
  Vector<const LocaleString*> order;  // into names
  uint32_t next = 0;
  dev_t device = 0;
  ino64_t inode = 0;
  uint32_t pathLength = 0;  // of the directory's path (for messages)
  RemovalLevel* parent = nullptr;
};

// The levels from the current directory up to the top; freed without
// recursion, however deep the walk went.
class RemovalStack {
 public:
  RemovalStack(const RemovalStack&) = delete;
  RemovalStack& operator=(const RemovalStack&) = delete;
  RemovalStack(RemovalStack&&) = delete;
  RemovalStack& operator=(RemovalStack&&) = delete;

  RemovalStack() = default;
  ~RemovalStack() {
    while (top_ != nullptr) Pop();
  }

  RemovalLevel* Top() const { return top_; }
  // Reads and orders the names of the directory open at fd.
  void Push(int fd, uint32_t pathLength) {
    struct stat64 info;
    if (::fstat64(fd, &info) != 0) RaiseUnreadableDirectory();
    RemovalLevel* level = new RemovalLevel;
    try {
      level->names = ReadNames(fd);
      level->order = SortedNames(level->names);
    } catch (...) {
      delete level;
      throw;
    }
    level->device = info.st_dev;
    level->inode = info.st_ino;
    level->pathLength = pathLength;
    level->parent = top_;
    top_ = level;
  }
  void Pop() {
    RemovalLevel* level = top_;
    top_ = level->parent;
    delete level;
  }

 private:
  RemovalLevel* top_ = nullptr;
};

// Removes everything in the directory open at fd (which it takes over),
// whose path is path, depth first in the order of SortedNames. Every step
// goes through descriptors of directories opened with O_NOFOLLOW, so no link
// (and no directory swapped for a link meanwhile) is ever followed, and
// names are never read as patterns. Only the current directory is held
// open: the way back goes through "..", checked against the directory that
// was left, so a tree of any depth takes one descriptor.
void RemoveEntries(int fd, const LocaleString& path) {
  Descriptor current(fd);
  LocaleString where(path);  // the current directory's path
  RemovalStack stack;
  stack.Push(current.Get(), where.Length());
  for (;;) {
    RemovalLevel* level = stack.Top();
    if (level->next == level->order.Count()) {
      RemovalLevel* up = level->parent;
      if (up == nullptr) return;  // the top itself is the caller's
      Descriptor parent(RetryOnInterrupt([&] {
        return ::openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }));
      if (!parent.IsOpen()) RaiseUnreadableDirectory();
      struct stat64 info;
      if (::fstat64(parent.Get(), &info) != 0) RaiseUnreadableDirectory();
      if (info.st_dev != up->device || info.st_ino != up->inode) {
        // The directory was moved away while its contents were removed.
        errno = ENOENT;
        RaiseUnreadableDirectory();
      }
      static_cast<void>(current.Close());
      const int parentFd = parent.Get();
      parent.Release();
      current.Reset(parentFd);
      const char* n = up->order.Begin()[up->next - 1]->CStr();
      if (RetryOnInterrupt([&] { return ::unlinkat(current.Get(), n, AT_REMOVEDIR); }) != 0) {
        Raise(exception::AccessDenied(where), 637, kUnit);
      }
      where.Erase(up->pathLength, LocaleString::kNpos, false);
      stack.Pop();
      continue;
    }

    const char* n = level->order.Begin()[level->next++]->CStr();
    struct stat64 info;
    const bool isDirectory = RetryOnInterrupt([&] {
                               return ::fstatat64(current.Get(), n, &info, AT_SYMLINK_NOFOLLOW);
                             }) == 0 &&
                             S_ISDIR(info.st_mode);
    if (!isDirectory) {
      if (RetryOnInterrupt([&] { return ::unlinkat(current.Get(), n, 0); }) != 0) {
        Raise(PosixError(), 1223, kUnit);
      }
      continue;
    }
    Descriptor child(RetryOnInterrupt([&] {
      return ::openat(current.Get(), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!child.IsOpen()) RaiseUnreadableDirectory();
    if (where.Empty() || where[where.Length() - 1] != '/') where.Append('/');
    where.Append(LocaleString(n));
    stack.Push(child.Get(), where.Length());
    static_cast<void>(current.Close());
    const int childFd = child.Get();
    child.Release();
    current.Reset(childFd);
  }
}

}  // namespace

void CreateDirectories(const wchar_t* path) { MakeDirectories(path, false, 0); }

void CreateDirectories(const wchar_t* path, int32_t mode) { MakeDirectories(path, true, mode); }

void CopyFile(const WideString& source, const WideString& target, bool overwrite) {
  if (!IsAbsolute(source) || !IsAbsolute(target)) {
    Raise(exception::InvalidArgument(), 1253, kUnit);
  }
  if (IsFile(target) && !overwrite) Raise(exception::FileAlreadyExists(), 1256, kUnit);
  if (source.Compare(target) == 0) return;
  bool created;
  CopyContents(source, target, !overwrite, false, &created);
}

void CopyDirectory(const WideString& source, const WideString& target) {
  if (!IsAbsolute(source) || !IsAbsolute(target)) {
    Raise(exception::InvalidArgument(), 1302, kUnit);
  }
  if (!IsDirectory(source.CStr())) Raise(exception::NonexistentException(), 1305, kUnit);
  if (!IsDirectory(target.CStr())) CreateDirectories(target.CStr());

  // The source's own name is escaped so that only its entries match.
  const LocaleString pattern =
      JoinPath(internal::EscapeGlobPattern(LocaleString(source)), LocaleString("*"));
  const Vector<WideString> entries = internal::FindLocalePattern(pattern, 0, true);
  for (const WideString* entry = entries.Begin(); entry != entries.End(); ++entry) {
    const WideString name = GetFileName(*entry);
    if (!name.NotEqualsNoCase(L".") || !name.NotEqualsNoCase(L"..")) continue;
    WideString copy = JoinPath(target, name);
    if (IsDirectory(entry->CStr())) {
      EnsureTrailingSeparator(copy);
      CopyDirectory(*entry, copy);
    } else {
      CopyFile(*entry, copy, true);
    }
  }
}

void Move(const WideString& source, const WideString& target) {
  if (!IsAbsolute(source) || !IsAbsolute(target)) {
    Raise(exception::InvalidArgument(), 1386, kUnit);
  }
  if (source.Compare(target) == 0) return;
  int error;
  {
    const LocaleString localSource(source);
    const LocaleString localTarget(target);
    if (RenameRetrying(localSource, localTarget) == 0) return;
    error = errno;
  }
  if (error != EXDEV) Raise(PosixError(error), 1426, kUnit);
  MoveAcrossFileSystems(source, target);
}

void RemoveFile(const wchar_t* path, int32_t mode) {
  const WideString wide(path);
  if (mode == 0 && !IsAbsolute(wide)) Raise(exception::InvalidArgument(), 1190, kUnit);
  const LocaleString local(wide);
  if (RetryOnInterrupt([&] { return ::unlink(local.CStr()); }) == 0 || mode == 1) return;
  Raise(PosixError(), 1223, kUnit);
}

void RemoveFile(const WideString& path, int32_t mode) { RemoveFile(path.CStr(), mode); }

void RemoveDirectory(const wchar_t* path) {
  if (!IsDirectory(path)) Raise(exception::NonexistentException(), 1063, kUnit);
  if (IsSymbolicLink(path)) {
    RemoveFile(path, 0);
    return;
  }
  const LocaleString local{WideString(path)};
  if (RetryOnInterrupt([&] { return ::rmdir(local.CStr()); }) != 0) {
    Raise(exception::AccessDenied(local), 637, kUnit);
  }
}

void RemoveTree(const wchar_t* path) {
  if (!IsDirectory(path)) Raise(exception::NonexistentException(), 1081, kUnit);
  // Trailing separators would take the link test and the open through a
  // link to the directory it points to.
  WideString tree(path);
  uint32_t end = tree.Length();
  while (end > 1 && IsSeparator(tree[end - 1])) --end;
  tree = tree.SubString(0, end);
  if (IsSymbolicLink(tree.CStr())) {
    RemoveFile(tree, 0);
    return;
  }
  {
    const LocaleString local(tree);
    Descriptor top(RetryOnInterrupt(
        [&] { return ::open(local.CStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!top.IsOpen()) RaiseUnreadableDirectory();
    const int fd = top.Get();
    top.Release();
    RemoveEntries(fd, local);
  }
  RemoveDirectory(tree.CStr());
}

void CreateSymbolicLink(const WideString& link, const WideString& target) {
  const LocaleString localLink(link);
  const LocaleString localTarget(target);
  if (RetryOnInterrupt([&] { return ::symlink(localTarget.CStr(), localLink.CStr()); }) != 0) {
    Raise(PosixError(), 935, kUnit);
  }
}

WideString GetTempFileName(const WideString& prefix, const WideString& directory) {
  if (prefix.Empty()) Raise(exception::InvalidArgument(), 1451, kUnit);
  // The name lies directly in the directory: a separator in the prefix
  // would reach into another one (or, leading, replace the directory).
  if (prefix.Find(L'/') != WideString::kNpos) {
    Raise(exception::InvalidArgument2(LocaleString("file name prefix holds '/'")), __LINE__, kUnit);
  }
  // The system would end the name at a NUL, and the random part with it.
  if (prefix.Find(L'\0') != WideString::kNpos) {
    Raise(exception::InvalidArgument2(LocaleString("file name prefix holds a NUL character")),
          __LINE__, kUnit);
  }
  const WideString in = directory.Empty() ? GetTempDirectory() : directory;
  if (!IsAbsolute(in)) Raise(exception::InvalidArgument(), 1455, kUnit);
  if (!IsDirectory(in.CStr())) Raise(exception::NonexistentException(), 1457, kUnit);
  return FindFreeName(in, prefix, 1486);
}

WideString ChangeDirectory(const WideString& path) {
  const WideString previous = GetCurrentDirectory();
  const LocaleString local(path);
  if (::chdir(local.CStr()) != 0) Raise(PosixError(), 230, kUnit);
  return previous;
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
