#include "foundation/osdep/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "foundation/Exception.h"
#include "foundation/osdep/OSException.h"
#include "foundation/osdep/RealtimeKernel.h"
#include "foundation/osdep/path.h"
#include "tests/foundation/osdep/TempDirectory.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using testing::Narrow;
using testing::TempDirectory;
using testing::Wide;

// --- Helpers on real paths. ---

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsDir(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

mode_t Permissions(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return 07777;
  return info.st_mode & 07777;
}

std::string ReadAll(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  std::string bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

void MakeDir(const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)) << path; }

void MakeLink(const std::string& text, const std::string& path) {
  ASSERT_EQ(0, ::symlink(text.c_str(), path.c_str())) << path;
}

// The names in directory, sorted.
std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  DIR* d = ::opendir(directory.c_str());
  if (d == nullptr) return {"<unreadable>"};
  while (const struct dirent64* e = ::readdir64(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.insert(e->d_name);
    }
  }
  ::closedir(d);
  return names;
}

dev_t Device(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// Runs f and checks that it raises E recorded at line in unit.
template <typename E, typename F>
void ExpectRaise(F f, int32_t line, const char* unit) {
  try {
    f();
    ADD_FAILURE() << "nothing raised";
  } catch (const E& e) {
    EXPECT_EQ(line, e.GetLine());
    EXPECT_STREQ(unit, e.GetFile());
  }
}

// Runs f and answers the osError of the PosixError it raises at line in unit.
template <typename F>
int32_t RaisedOsError(F f, int32_t line, const char* unit) {
  try {
    f();
    ADD_FAILURE() << "nothing raised";
  } catch (const PosixError& e) {
    EXPECT_EQ(line, e.GetLine());
    EXPECT_STREQ(unit, e.GetFile());
    return e.GetOSErrorCode();
  }
  return 0;
}

// Sets the umask for one scope.
class ScopedUmask {
 public:
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Restores the current directory at the end of a scope.
class ScopedCurrentDirectory {
 public:
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) std::abort();
    path_ = buffer;
  }
  ~ScopedCurrentDirectory() {
    if (::chdir(path_.c_str()) != 0) std::abort();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A directory of its own on /dev/shm, removed with its contents.
class ShmDirectory {
 public:
  ShmDirectory(const ShmDirectory&) = delete;
  ShmDirectory& operator=(const ShmDirectory&) = delete;
  ShmDirectory() {
    std::string pattern = "/dev/shm/halden-fs-XXXXXX";
    if (::mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
  }
  ~ShmDirectory() {
    if (path_.empty()) return;
    for (const std::string& name : Names(path_)) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  // Empty when /dev/shm cannot be used.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// --- CreateDirectories. ---

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden

// The test executable is linked with --wrap=fchmodat: while g_refuseFchmodat
// is set, the no-follow form fails as the C library's does without /proc.
// It is linked with --wrap=fsync too: while g_fsyncError is not 0, fsync
// fails with it.
namespace {
std::atomic<bool> g_refuseFchmodat{false};
std::atomic<int> g_fsyncError{0};
}  // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  const int error = g_fsyncError.load();
  if (error != 0) {
    errno = error;
    return -1;
  }
  return __real_fsync(fd);
}

extern "C" int __real_fchmodat(int fd, const char* path, mode_t mode, int flags);
extern "C" int __wrap_fchmodat(int fd, const char* path, mode_t mode, int flags) {
  if (g_refuseFchmodat.load() && (flags & AT_SYMLINK_NOFOLLOW) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return __real_fchmodat(fd, path, mode, flags);
}

namespace halden {
namespace kel {
namespace osdep {
namespace {

class ScopedRefusedFchmodat {
 public:
  ScopedRefusedFchmodat(const ScopedRefusedFchmodat&) = delete;
  ScopedRefusedFchmodat& operator=(const ScopedRefusedFchmodat&) = delete;
  explicit ScopedRefusedFchmodat(bool refused = true)
      : previous_(g_refuseFchmodat.exchange(refused)) {}
  ~ScopedRefusedFchmodat() { g_refuseFchmodat = previous_; }

 private:
  bool previous_;
};

TEST(CreateDirectories, LastComponentIsAFileUnlessTheSeparatorEnds) {
  TempDirectory temp;
  CreateDirectories(Wide(temp / "a/b/file.txt").CStr());
  EXPECT_TRUE(IsDir(temp / "a/b"));
  EXPECT_FALSE(Exists(temp / "a/b/file.txt"));

  CreateDirectories(Wide(temp / "c//d/").CStr());
  EXPECT_TRUE(IsDir(temp / "c/d"));

  CreateDirectories(Wide(temp.Path()).CStr());  // "/<temp>": only its parents
  CreateDirectories(L"/");
  EXPECT_EQ((std::set<std::string>{"a", "c"}), Names(temp.Path()));
}

TEST(CreateDirectories, ModeIsExactAndDefaultFollowsTheUmask) {
  TempDirectory temp;
  ScopedUmask mask(0277);
  CreateDirectories(Wide(temp / "m/n/").CStr(), 0755);
  EXPECT_EQ(0755u, Permissions(temp / "m"));
  EXPECT_EQ(0755u, Permissions(temp / "m/n"));
  CreateDirectories(Wide(temp / "p/q/").CStr());
  EXPECT_EQ(0500u, Permissions(temp / "p"));
  EXPECT_EQ(0500u, Permissions(temp / "p/q"));
}

TEST(CreateDirectories, ModeNeedsNoProcFileSystem) {
  // As on a system without /proc, where the C library cannot build
  // fchmodat(AT_SYMLINK_NOFOLLOW).
  TempDirectory temp;
  ScopedUmask mask(0077);
  ScopedRefusedFchmodat refused;
  CreateDirectories(Wide(temp / "m/n/").CStr(), 0751);
  EXPECT_EQ(0751u, Permissions(temp / "m"));
  EXPECT_EQ(0751u, Permissions(temp / "m/n"));
  // A mode that denies the owner read: the directory cannot be opened.
  ScopedRefusedFchmodat allowed(false);
  CreateDirectories(Wide(temp / "w/").CStr(), 0311);
  EXPECT_EQ(0311u, Permissions(temp / "w"));
}

// Runs body in a child process with a mount namespace of its own, in which
// /proc is covered by an empty file system, as the user and group 65534 with
// the umask `mask`. The child's exit status: body's result, or 77 where the
// machine allows no namespace or mount (or the user cannot reach `reach`).
int RunWithoutProcAsAnotherUser(const std::string& reach, mode_t mask,
                                const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return 77;
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k") != 0 ||
        Exists("/proc/self") || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
        ::setuid(65534) != 0 || ::access(reach.c_str(), W_OK | X_OK) != 0) {
      ::_exit(77);
    }
    ::umask(mask);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Modes that deny the owner read, or everything, and a umask that denies the
// owner read, with neither /proc nor the privileges of root.
TEST(CreateDirectories, EveryModeWithoutProcAsAnotherUser) {
  TempDirectory temp;
  ASSERT_EQ(0, ::chown(temp.Path().c_str(), 65534, 65534));
  struct Case {
    const char* path;
    int32_t mode;
    mode_t mask;
  };
  const Case cases[] = {{"a/b/", 0300, 0022}, {"z/", 0000, 0022}, {"u/", 0751, 0477}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int status = RunWithoutProcAsAnotherUser(temp.Path(), c.mask, [&] {
      try {
        CreateDirectories(Wide(temp / c.path).CStr(), c.mode);
        return 0;
      } catch (const exception::Exception& e) {
        std::fprintf(stderr, "%s (line %d)\n", e.what(), static_cast<int>(e.GetLine()));
        return 1;
      }
    });
    if (status == 77) GTEST_SKIP() << "no mount namespace or user change allowed here";
    EXPECT_EQ(0, status);
    const std::string made = temp / c.path;
    EXPECT_EQ(static_cast<mode_t>(c.mode), Permissions(made.substr(0, made.size() - 1)));
  }
  EXPECT_EQ(0300u, Permissions(temp / "a"));
}

TEST(CreateDirectories, RaiseLines) {
  TempDirectory temp;
  ExpectRaise<exception::InvalidArgument>([] { CreateDirectories(L"tmp/a/"); }, 730, "path");
  ExpectRaise<exception::InvalidArgument>([] { CreateDirectories(L"tmp/a/", 0700); }, 730, "path");

  temp.WriteFile("f", "");
  ExpectRaise<exception::ObjectAlreadyExists>(
      [&] { CreateDirectories(Wide(temp / "f/g/").CStr()); }, 610, "path");

  // A name longer than a component may be.
  const std::string longName = temp / std::string(300, 'n') + "/";
  try {
    CreateDirectories(Wide(longName).CStr());
    ADD_FAILURE() << "nothing raised";
  } catch (const exception::AccessDenied& e) {
    EXPECT_EQ(619, e.GetLine());
    EXPECT_STREQ("path", e.GetFile());
    EXPECT_EQ("Access denied: " + temp / std::string(300, 'n'), std::string(e.what()));
  }

  // A directory that has been removed while it is the current one still
  // answers stat, but nothing can be made in it.
  ScopedCurrentDirectory restore;
  MakeDir(temp / "gone");
  ASSERT_EQ(0, ::chdir((temp / "gone").c_str()));
  ASSERT_EQ(0, ::rmdir((temp / "gone").c_str()));
  ExpectRaise<exception::AccessDenied>([] { CreateDirectories(L"/proc/self/cwd/sub/"); }, 612,
                                       "path");
}

// --- CopyFile. ---

TEST(CopyFile, CopiesIntoANewPrivateFile) {
  TempDirectory temp;
  const std::string bytes(10000, 'z');  // more than one buffer
  temp.WriteFile("s", bytes);
  CopyFile(Wide(temp / "s"), Wide(temp / "t"), false);
  EXPECT_EQ(bytes, ReadAll(temp / "t"));
  EXPECT_EQ(0600u, Permissions(temp / "t"));
}

TEST(CopyFile, ExistingTargetNeedsOverwrite) {
  TempDirectory temp;
  temp.WriteFile("s", "new");
  temp.WriteFile("t", "old and longer");
  ExpectRaise<exception::FileAlreadyExists>(
      [&] { CopyFile(Wide(temp / "s"), Wide(temp / "t"), false); }, 1256, "path");
  ExpectRaise<exception::FileAlreadyExists>(
      [&] { CopyFile(Wide(temp / "s"), Wide(temp / "s"), false); }, 1256, "path");
  EXPECT_EQ("old and longer", ReadAll(temp / "t"));
  CopyFile(Wide(temp / "s"), Wide(temp / "t"), true);
  EXPECT_EQ("new", ReadAll(temp / "t"));
}

TEST(CopyFile, OneFileUnderTwoNamesIsLeftAlone) {
  TempDirectory temp;
  temp.WriteFile("s", "keep me");
  MakeLink(temp / "s", temp / "soft");
  ASSERT_EQ(0, ::link((temp / "s").c_str(), (temp / "hard").c_str()));
  for (const std::string& other : {temp / "s", temp / "./s", temp / "soft", temp / "hard"}) {
    SCOPED_TRACE(other);
    CopyFile(Wide(temp / "s"), Wide(other), true);
    CopyFile(Wide(other), Wide(temp / "s"), true);
    EXPECT_EQ("keep me", ReadAll(temp / "s"));
  }
}

TEST(CopyFile, WithoutOverwriteNeverWritesThroughAnEntryAtTheTarget) {
  TempDirectory temp;
  temp.WriteFile("s", "payload");
  // A dangling link is no file for the existence check; the exclusive
  // create refuses it instead of making the file it points to.
  MakeLink(temp / "victim", temp / "t");
  const int32_t error = RaisedOsError([&] { CopyFile(Wide(temp / "s"), Wide(temp / "t"), false); },
                                      250, "BinaryFile");
  EXPECT_EQ(EEXIST, error);
  EXPECT_FALSE(Exists(temp / "victim"));
}

// Points the realtime test at a flag file of "1" for one scope: every close
// of a written descriptor then syncs it.
class ScopedRealtimeKernel {
 public:
  ScopedRealtimeKernel(const ScopedRealtimeKernel&) = delete;
  ScopedRealtimeKernel& operator=(const ScopedRealtimeKernel&) = delete;
  explicit ScopedRealtimeKernel(const TempDirectory& temp)
      : flag_(temp.WriteFile("realtime", "1")) {
    SetRealtimeFlagPathForTesting(flag_.c_str());
    ResetRealtimeKernelForTesting();
  }
  ~ScopedRealtimeKernel() {
    SetRealtimeFlagPathForTesting(nullptr);
    ResetRealtimeKernelForTesting();
  }

 private:
  const std::string flag_;
};

// On a realtime kernel every close of a written descriptor syncs it, which a
// device or FIFO refuses with EINVAL after a complete copy.
TEST(CopyFile, OntoADeviceOrFifoOnARealtimeKernel) {
  TempDirectory temp;
  ScopedRealtimeKernel realtime(temp);
  ASSERT_TRUE(IsRealtimeKernel());
  temp.WriteFile("s", std::string(5000, 'q'));
  EXPECT_NO_THROW(CopyFile(Wide(temp / "s"), Wide("/dev/null"), true));

  const std::string fifo = temp / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // The read end is open first, so the copy fits in the pipe and ends.
  const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_LE(0, readEnd);
  EXPECT_NO_THROW(CopyFile(Wide(temp / "s"), Wide(fifo), true));
  std::string received(6000, '\0');
  const ssize_t got = ::read(readEnd, &received[0], received.size());
  ::close(readEnd);
  EXPECT_EQ(5000, got);

  // A regular target is synced and closed as before.
  CopyFile(Wide(temp / "s"), Wide(temp / "t"), false);
  EXPECT_EQ(std::string(5000, 'q'), ReadAll(temp / "t"));
}

// A failed sync after a complete copy is a write failure, on a device as on a
// regular file, unless the system says that the target cannot be synced.
TEST(CopyFile, FailedSyncOfACompleteCopy) {
  TempDirectory temp;
  ScopedRealtimeKernel realtime(temp);
  ASSERT_TRUE(IsRealtimeKernel());
  temp.WriteFile("s", std::string(5000, 'q'));
  struct Case {
    const char* target;  // "" for a regular file
    int error;
    bool raises;
  };
  const Case cases[] = {
      {"/dev/null", EIO, true},    {"/dev/null", ENOSPC, true},   {"/dev/null", EINVAL, false},
      {"/dev/null", EROFS, false}, {"/dev/null", ENOTSUP, false}, {"", EIO, true},
      {"", EROFS, true},           {"", EINVAL, false},
  };
  for (const Case& c : cases) {
    const std::string target = *c.target != '\0' ? std::string(c.target) : temp / "t";
    SCOPED_TRACE(target + ": " + std::strerror(c.error));
    g_fsyncError = c.error;
    bool raised = false;
    try {
      CopyFile(Wide(temp / "s"), Wide(target), true);
    } catch (const exception::FileWriteFailed& e) {
      raised = true;
      EXPECT_STREQ("path", e.GetFile());
    }
    g_fsyncError = 0;
    EXPECT_EQ(c.raises, raised);
  }
}

// Attaches `backing` to a free loop device, *device, which detaches itself
// when its last descriptor is closed; *fd is one of them.
bool AttachLoopDevice(int backing, std::string* device, int* fd) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) return false;
  bool attached = false;
  for (int attempt = 0; attempt < 8 && !attached; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    *device = "/dev/loop" + std::to_string(number);
    *fd = ::open(device->c_str(), O_RDWR | O_CLOEXEC);
    if (*fd < 0) break;
    if (::ioctl(*fd, LOOP_SET_FD, backing) == 0) {
      struct loop_info64 info;
      std::memset(&info, 0, sizeof info);
      info.lo_flags = LO_FLAGS_AUTOCLEAR;
      attached = true;
      if (::ioctl(*fd, LOOP_SET_STATUS64, &info) != 0) {
        ::ioctl(*fd, LOOP_CLR_FD, 0);
        attached = false;
      }
    }
    if (!attached) ::close(*fd);  // taken meanwhile by someone else: try the next
  }
  ::close(control);
  return attached;
}

// 8 MiB onto a loop device with 1 MiB behind it: every write succeeds, and
// only the sync finds that the data was lost.
TEST(CopyFile, FailedSyncOfABlockDevice) {
  TempDirectory temp;
  ScopedRealtimeKernel realtime(temp);
  ASSERT_TRUE(IsRealtimeKernel());
  const std::string source = temp.WriteFile("s", std::string(8 << 20, 'b'));
  MakeDir(temp / "small");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const pid_t child = ::fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    // In a mount namespace of its own, so that the small file system goes
    // away with the process (and the device with its last close).
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", (temp / "small").c_str(), "tmpfs", 0, "size=1m") != 0) {
      ::_exit(77);
    }
    const int backing = ::open((temp / "small/backing").c_str(), O_RDWR | O_CREAT, 0600);
    std::string device;
    int fd = -1;
    if (backing < 0 || ::ftruncate(backing, 8 << 20) != 0 ||
        !AttachLoopDevice(backing, &device, &fd)) {
      ::_exit(77);
    }
    ::close(backing);
    int result = 1;  // nothing raised
    try {
      CopyFile(Wide(source), Wide(device), true);
    } catch (const exception::FileWriteFailed&) {
      result = 0;
    } catch (...) {
      result = 2;
    }
    ::close(fd);
    ::_exit(result);
  }
  int childStatus = 0;
  while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(childStatus));
  if (WEXITSTATUS(childStatus) == 77) GTEST_SKIP() << "no loop device or mount allowed here";
  EXPECT_EQ(0, WEXITSTATUS(childStatus)) << "1: nothing raised, 2: another exception";
}

// The descriptor of fd's target as /proc/self/fd shows it, or -1.
int FindDescriptorOf(const std::string& path) {
  for (const std::string& name : Names("/proc/self/fd")) {
    char text[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + name).c_str(), text, sizeof text);
    if (n > 0 && std::string(text, static_cast<size_t>(n)) == path) return std::atoi(name.c_str());
  }
  return -1;
}

TEST(CopyFile, DescriptorsAreCloseOnExec) {
  TempDirectory temp;
  const std::string fifo = temp / "fifo";
  const std::string target = temp / "t";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // The copy waits on the empty pipe while both of its files are open.
  bool raised = false;
  std::thread copier([&] {
    try {
      CopyFile(Wide(fifo), Wide(target), false);
    } catch (...) {
      raised = true;
    }
  });
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  int source = -1;
  int copy = -1;
  while (source < 0 || copy < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    copy = FindDescriptorOf(target);
    source = -1;
    // The pipe is open twice: by the writer here and by the copy.
    for (const std::string& name : Names("/proc/self/fd")) {
      const int fd = std::atoi(name.c_str());
      char text[4096];
      const ssize_t n = ::readlink(("/proc/self/fd/" + name).c_str(), text, sizeof text);
      if (fd != writer && n > 0 && std::string(text, static_cast<size_t>(n)) == fifo) source = fd;
    }
  }
  EXPECT_NE(0, ::fcntl(copy, F_GETFD) & FD_CLOEXEC);
  EXPECT_NE(0, ::fcntl(source, F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(4, ::write(writer, "data", 4));
  ::close(writer);
  copier.join();
  EXPECT_FALSE(raised);
  EXPECT_EQ("data", ReadAll(target));
}

TEST(CopyFile, RaiseLines) {
  TempDirectory temp;
  temp.WriteFile("s", "x");
  ExpectRaise<exception::InvalidArgument>([&] { CopyFile(Wide("s"), Wide(temp / "t"), true); },
                                          1253, "path");
  ExpectRaise<exception::InvalidArgument>([&] { CopyFile(Wide(temp / "s"), Wide("t"), true); },
                                          1253, "path");
  EXPECT_EQ(ENOENT, RaisedOsError([&] { CopyFile(Wide(temp / "missing"), Wide(temp / "t"), true); },
                                  250, "BinaryFile"));
  // A directory opens for reading, but its read fails; the target stays.
  MakeDir(temp / "d");
  ExpectRaise<exception::FileReadFailed>(
      [&] { CopyFile(Wide(temp / "d"), Wide(temp / "t"), true); }, 1295, "path");
  EXPECT_TRUE(Exists(temp / "t"));
  ExpectRaise<exception::FileWriteFailed>(
      [&] { CopyFile(Wide(temp / "s"), Wide("/dev/full"), true); }, 1292, "path");
}

// --- Trees. ---

// <temp>/src holding a, .profile, .git/config, sub/b, sub/.hidden, links
// file -> src/a, dir -> <temp>/outside (a directory with o), and in -> sub;
// <temp>/outside and <temp>/lonely (a file) lie outside the tree.
class TreeTest : public ::testing::Test {
 protected:
  TreeTest() : src_(temp_ / "src") {
    MakeDir(src_);
    MakeDir(src_ + "/.git");
    MakeDir(src_ + "/sub");
    MakeDir(temp_ / "outside");
    temp_.WriteFile("src/a", "A");
    temp_.WriteFile("src/.profile", "P");
    temp_.WriteFile("src/.git/config", "C");
    temp_.WriteFile("src/sub/b", "B");
    temp_.WriteFile("src/sub/.hidden", "H");
    temp_.WriteFile("outside/o", "O");
    temp_.WriteFile("lonely", "L");
    MakeLink(src_ + "/a", src_ + "/file");
    MakeLink(temp_ / "outside", src_ + "/dir");
    MakeLink(temp_ / "lonely", src_ + "/far");
    MakeLink("sub", src_ + "/in");
  }

  void ExpectOutsideIntact() {
    EXPECT_EQ(std::set<std::string>{"o"}, Names(temp_ / "outside"));
    EXPECT_EQ("O", ReadAll(temp_ / "outside/o"));
    EXPECT_EQ("L", ReadAll(temp_ / "lonely"));
  }

  // <temp>/m with directories "*", "[ab]", "x?" and the ones their patterns
  // would match: a, b, xy. Each holds one file named after it.
  void MakeWildcardDirectories() {
    MakeDir(temp_ / "m");
    for (const char* name : {"*", "[ab]", "x?", "a", "b", "xy"}) {
      MakeDir(temp_ / "m/" + name);
      temp_.WriteFile(std::string("m/") + name + "/in-" + name, name);
    }
  }

  TempDirectory temp_;
  const std::string src_;
};

TEST_F(TreeTest, CopyDirectoryCopiesVisibleEntriesAndFollowsLinks) {
  const std::string dst = temp_ / "dst";
  MakeDir(dst);
  temp_.WriteFile("dst/a", "stale and long");
  CopyDirectory(Wide(src_), Wide(dst));
  EXPECT_EQ((std::set<std::string>{"a", "dir", "far", "file", "in", "sub"}), Names(dst));
  EXPECT_EQ("A", ReadAll(dst + "/a"));
  EXPECT_EQ(std::set<std::string>{"b"}, Names(dst + "/sub"));
  EXPECT_EQ("B", ReadAll(dst + "/sub/b"));
  // Links become what they point to.
  EXPECT_TRUE(IsDir(dst + "/dir"));
  EXPECT_EQ("O", ReadAll(dst + "/dir/o"));
  EXPECT_TRUE(IsDir(dst + "/in"));
  EXPECT_EQ("B", ReadAll(dst + "/in/b"));
  struct stat info;
  ASSERT_EQ(0, ::lstat((dst + "/file").c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ("A", ReadAll(dst + "/file"));
  EXPECT_EQ("L", ReadAll(dst + "/far"));
  ExpectOutsideIntact();
}

TEST_F(TreeTest, CopyDirectoryMakesAMissingTargetGivenWithASeparator) {
  CopyDirectory(Wide(src_), Wide(temp_ / "new/deep/"));
  EXPECT_EQ("B", ReadAll(temp_ / "new/deep/sub/b"));
  // Without it only the parents are made, and the first file fails.
  EXPECT_EQ(ENOENT, RaisedOsError([&] { CopyDirectory(Wide(src_), Wide(temp_ / "other/last")); },
                                  250, "BinaryFile"));
  EXPECT_TRUE(IsDir(temp_ / "other"));
}

TEST_F(TreeTest, CopyDirectoryTakesWildcardNamesLiterally) {
  MakeWildcardDirectories();
  int n = 0;
  for (const char* name : {"*", "[ab]", "x?"}) {
    SCOPED_TRACE(name);
    const std::string copy = temp_ / "copy-" + std::to_string(n++) + "/";
    CopyDirectory(Wide(temp_ / "m/" + name), Wide(copy));
    EXPECT_EQ(std::set<std::string>{std::string("in-") + name}, Names(copy));
  }
  // A name that the locale charset cannot hold converts with a '?': it names
  // the literal "x?", never a pattern over its siblings.
  WideString accented = Wide(temp_ / "m/x");
  accented.Append(L'\u00e9');
  CopyDirectory(accented, Wide(temp_ / "copy-accent/"));
  EXPECT_EQ(std::set<std::string>{"in-x?"}, Names(temp_ / "copy-accent"));
}

TEST_F(TreeTest, CopyDirectoryRaiseLines) {
  ExpectRaise<exception::InvalidArgument>([&] { CopyDirectory(Wide("src"), Wide(temp_ / "d/")); },
                                          1302, "path");
  ExpectRaise<exception::InvalidArgument>([&] { CopyDirectory(Wide(src_), Wide("d/")); }, 1302,
                                          "path");
  ExpectRaise<exception::NonexistentException>(
      [&] { CopyDirectory(Wide(src_ + "/a"), Wide(temp_ / "d/")); }, 1305, "path");
}

TEST_F(TreeTest, RemoveTreeRemovesHiddenEntriesAndLinksAsLinks) {
  RemoveTree(Wide(src_).CStr());
  EXPECT_FALSE(Exists(src_));
  ExpectOutsideIntact();
}

TEST_F(TreeTest, RemoveTreeOfALinkRemovesOnlyTheLink) {
  for (const char* suffix : {"", "/", "//"}) {
    SCOPED_TRACE(suffix);
    MakeLink(temp_ / "outside", temp_ / "link");
    RemoveTree(Wide(temp_ / "link" + suffix).CStr());
    EXPECT_FALSE(Exists(temp_ / "link"));
    ExpectOutsideIntact();
  }
}

TEST_F(TreeTest, RemoveTreeTakesWildcardNamesLiterally) {
  MakeWildcardDirectories();
  const std::string m = temp_ / "m";
  RemoveTree(Wide(m + "/*").CStr());
  EXPECT_EQ((std::set<std::string>{"[ab]", "a", "b", "x?", "xy"}), Names(m));
  RemoveTree(Wide(m + "/[ab]").CStr());
  EXPECT_EQ((std::set<std::string>{"a", "b", "x?", "xy"}), Names(m));
  WideString accented = Wide(m + "/x");
  accented.Append(L'\u00e9');  // "x?" in the locale charset
  RemoveTree(accented.CStr());
  EXPECT_EQ((std::set<std::string>{"a", "b", "xy"}), Names(m));
  for (const char* name : {"a", "b", "xy"}) {
    EXPECT_EQ(name, ReadAll(m + "/" + name + "/in-" + name));
  }
}

TEST_F(TreeTest, RemoveTreeRemovesNamesTheLocaleCannotHold) {
  // Byte names pass through unconverted.
  MakeDir(src_ + "/caf\xe9");
  temp_.WriteFile("src/caf\xe9/\xff", "");
  RemoveTree(Wide(src_).CStr());
  EXPECT_FALSE(Exists(src_));
}

// Lowers the soft limit of open descriptors to `spare` above the highest one
// open now, for one scope.
class ScopedDescriptorLimit {
 public:
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
  explicit ScopedDescriptorLimit(rlim_t spare) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) std::abort();
    rlim_t highest = 0;
    for (const std::string& name : Names("/proc/self/fd")) {
      highest = std::max(highest, static_cast<rlim_t>(std::atoi(name.c_str())));
    }
    struct rlimit lowered = saved_;
    lowered.rlim_cur = highest + 1 + spare;
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) std::abort();
  }
  ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  struct rlimit saved_;
};

// Deeper than the free descriptors and than a path may be long: each level
// holds a file, a link to a directory outside and the next level.
TEST_F(TreeTest, RemoveTreeOfAnyDepthHoldsFewDescriptors) {
  const std::string deep = temp_ / "deep";
  MakeDir(deep);
  int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, fd);
  const int kDepth = 2500;  // "/d" each: past PATH_MAX
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(0, ::mkdirat(fd, "d", 0700));
    if (level % 100 == 0) {
      const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_LE(0, file);
      ::close(file);
      ASSERT_EQ(0, ::symlinkat((temp_ / "outside").c_str(), fd, "l"));
    }
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_LE(0, next);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  {
    ScopedDescriptorLimit limit(16);
    EXPECT_NO_THROW(RemoveTree(Wide(deep).CStr()));
  }
  EXPECT_FALSE(Exists(deep));
  ExpectOutsideIntact();
}

TEST_F(TreeTest, RemoveTreeRaiseLines) {
  for (const std::string& path : {src_ + "/a", temp_ / "missing", std::string("src")}) {
    SCOPED_TRACE(path);
    ExpectRaise<exception::NonexistentException>([&] { RemoveTree(Wide(path).CStr()); }, 1081,
                                                 "path");
  }
}

// --- RemoveFile, RemoveDirectory. ---

TEST(RemoveFile, ModesDecideOverRelativePathsAndFailures) {
  TempDirectory temp;
  ExpectRaise<exception::InvalidArgument>([] { RemoveFile(L"x", 0); }, 1190, "path");
  RemoveFile(L"surely-missing-here", 1);
  RemoveFile(Wide(temp / "missing"), 1);
  EXPECT_EQ(ENOENT, RaisedOsError([&] { RemoveFile(Wide(temp / "missing"), 0); }, 1223, "path"));
  EXPECT_EQ(ENOENT, RaisedOsError([&] { RemoveFile(Wide(temp / "missing"), 2); }, 1223, "path"));

  temp.WriteFile("f", "F");
  MakeLink(temp / "f", temp / "l");
  RemoveFile(Wide(temp / "l"), 0);
  EXPECT_EQ("F", ReadAll(temp / "f"));
  RemoveFile(Wide(temp / "f").CStr(), 0);
  EXPECT_FALSE(Exists(temp / "f"));
}

TEST(RemoveDirectory, RemovesEmptyDirectoriesAndLinksToThem) {
  TempDirectory temp;
  MakeDir(temp / "d");
  temp.WriteFile("d/f", "");
  MakeLink(temp / "d", temp / "l");
  RemoveDirectory(Wide(temp / "l").CStr());
  EXPECT_FALSE(Exists(temp / "l"));
  EXPECT_TRUE(Exists(temp / "d/f"));

  try {
    RemoveDirectory(Wide(temp / "d").CStr());
    ADD_FAILURE() << "nothing raised";
  } catch (const exception::AccessDenied& e) {
    EXPECT_EQ(637, e.GetLine());
    EXPECT_STREQ("path", e.GetFile());
    EXPECT_EQ("Access denied: " + temp / "d", std::string(e.what()));
  }
  ::unlink((temp / "d/f").c_str());
  RemoveDirectory(Wide(temp / "d").CStr());
  EXPECT_FALSE(Exists(temp / "d"));

  temp.WriteFile("f", "");
  for (const std::string& path : {temp / "f", temp / "d", std::string("d")}) {
    SCOPED_TRACE(path);
    ExpectRaise<exception::NonexistentException>([&] { RemoveDirectory(Wide(path).CStr()); }, 1063,
                                                 "path");
  }
}

// --- Move. ---

TEST(Move, RenamesWithinOneFileSystem) {
  TempDirectory temp;
  temp.WriteFile("f", "F");
  Move(Wide(temp / "f"), Wide(temp / "g"));
  EXPECT_FALSE(Exists(temp / "f"));
  EXPECT_EQ("F", ReadAll(temp / "g"));

  MakeDir(temp / "d");
  temp.WriteFile("d/x", "X");
  Move(Wide(temp / "d"), Wide(temp / "e"));
  EXPECT_EQ("X", ReadAll(temp / "e/x"));
  EXPECT_FALSE(Exists(temp / "d"));

  Move(Wide(temp / "g"), Wide(temp / "g"));
  EXPECT_EQ("F", ReadAll(temp / "g"));
}

TEST(Move, RaiseLines) {
  TempDirectory temp;
  ExpectRaise<exception::InvalidArgument>([&] { Move(Wide("f"), Wide(temp / "g")); }, 1386, "path");
  ExpectRaise<exception::InvalidArgument>([&] { Move(Wide(temp / "f"), Wide("g")); }, 1386, "path");
  EXPECT_EQ(ENOENT, RaisedOsError([&] { Move(Wide(temp / "f"), Wide(temp / "g")); }, 1426, "path"));
}

// A temporary directory and one on another file system, or a skip.
class MoveAcrossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shm_.Path().empty() || Device(shm_.Path()) == Device(temp_.Path())) {
      GTEST_SKIP() << "no second file system at /dev/shm";
    }
  }

  TempDirectory temp_;
  ShmDirectory shm_;
};

TEST_F(MoveAcrossTest, CopiesThenRemovesTheSource) {
  const std::string bytes(9000, 'q');
  temp_.WriteFile("f", bytes);
  const std::string target = shm_.Path() + "/f";
  Move(Wide(temp_ / "f"), Wide(target));
  EXPECT_FALSE(Exists(temp_ / "f"));
  EXPECT_EQ(bytes, ReadAll(target));
  EXPECT_EQ(std::set<std::string>{"f"}, Names(shm_.Path()));

  // Over an existing file, and back.
  temp_.WriteFile("f", "old");
  Move(Wide(target), Wide(temp_ / "f"));
  EXPECT_EQ(bytes, ReadAll(temp_ / "f"));
  EXPECT_TRUE(Names(shm_.Path()).empty());
  EXPECT_EQ(std::set<std::string>{"f"}, Names(temp_.Path()));
}

TEST_F(MoveAcrossTest, FailedCopyLeavesSourceAndTarget) {
  MakeDir(temp_ / "d");
  temp_.WriteFile("d/x", "X");
  // A directory opens but cannot be read.
  ExpectRaise<exception::FileReadFailed>([&] { Move(Wide(temp_ / "d"), Wide(shm_.Path() + "/d")); },
                                         1295, "path");
  EXPECT_TRUE(Names(shm_.Path()).empty());
  const std::string target = shm_.Path() + "/t";
  {
    FILE* f = std::fopen(target.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("keep", f);
    std::fclose(f);
  }
  ExpectRaise<exception::FileReadFailed>([&] { Move(Wide(temp_ / "d"), Wide(target)); }, 1295,
                                         "path");
  EXPECT_EQ("keep", ReadAll(target));
  EXPECT_EQ(std::set<std::string>{"t"}, Names(shm_.Path()));
  EXPECT_EQ("X", ReadAll(temp_ / "d/x"));
}

TEST_F(MoveAcrossTest, SourceThatCannotBeRemovedRestoresTheTarget) {
  // procfs files read well but are never unlinked, root or not.
  const std::string source = "/proc/self/status";
  if (Device(source) == Device(temp_.Path())) GTEST_SKIP() << "no procfs";
  temp_.WriteFile("t", "previous");
  try {
    Move(Wide(source), Wide(temp_ / "t"));
    ADD_FAILURE() << "nothing raised";
  } catch (const PosixError& e) {
    EXPECT_EQ(1223, e.GetLine());
  }
  EXPECT_EQ("previous", ReadAll(temp_ / "t"));
  EXPECT_EQ(std::set<std::string>{"t"}, Names(temp_.Path()));

  // Without a previous target the copy goes again.
  EXPECT_THROW(Move(Wide(source), Wide(temp_ / "new")), PosixError);
  EXPECT_EQ(std::set<std::string>{"t"}, Names(temp_.Path()));
}

// --- Links, temporary names, current directory. ---

TEST(CreateSymbolicLink, StoresTheTargetTextUnchanged) {
  TempDirectory temp;
  CreateSymbolicLink(Wide(temp / "l"), Wide("../x"));
  EXPECT_EQ("../x", Narrow(ReadSymbolicLink(Wide(temp / "l"))));
  EXPECT_EQ(EEXIST,
            RaisedOsError([&] { CreateSymbolicLink(Wide(temp / "l"), Wide("y")); }, 935, "path"));
}

TEST(GetTempFileName, NamesAFreeEntryOfRandomCharacters) {
  TempDirectory temp;
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string name = Narrow(GetTempFileName(Wide("pre"), Wide(temp.Path())));
    const std::string head = temp / "pre";
    ASSERT_EQ(head, name.substr(0, head.size()));
    const std::string random = name.substr(head.size());
    EXPECT_EQ(12u, random.size());
    EXPECT_EQ(
        std::string::npos,
        random.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
    seen.insert(name);
  }
  EXPECT_EQ(20u, seen.size());
  EXPECT_TRUE(Names(temp.Path()).empty());  // nothing is created
}

TEST(GetTempFileName, EmptyDirectoryMeansTheTemporaryDirectory) {
  TempDirectory temp;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", temp.Path().c_str(), 1);
  const std::string name = Narrow(GetTempFileName(Wide("p"), WideString()));
  ::setenv("TMPDIR", "relative", 1);
  ExpectRaise<exception::InvalidArgument>([] { GetTempFileName(Wide("p"), WideString()); }, 1455,
                                          "path");
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(temp / "p", name.substr(0, temp.Path().size() + 2));
}

TEST(GetTempFileName, RaiseLines) {
  TempDirectory temp;
  ExpectRaise<exception::InvalidArgument>([&] { GetTempFileName(WideString(), Wide(temp.Path())); },
                                          1451, "path");
  ExpectRaise<exception::InvalidArgument>([] { GetTempFileName(Wide("p"), Wide("tmp")); }, 1455,
                                          "path");
  ExpectRaise<exception::NonexistentException>(
      [&] { GetTempFileName(Wide("p"), Wide(temp / "missing")); }, 1457, "path");
  // The name always lies directly in the directory.
  MakeDir(temp / "sub");
  for (const char* prefix : {"/etc/evil", "sub/p", "../p", "p/"}) {
    SCOPED_TRACE(prefix);
    try {
      GetTempFileName(Wide(prefix), Wide(temp.Path()));
      ADD_FAILURE() << "nothing raised";
    } catch (const exception::InvalidArgument2& e) {
      EXPECT_STREQ("path", e.GetFile());
      EXPECT_STREQ("Invalid argument(s): file name prefix holds '/'", e.what());
    }
  }
  // A NUL would end the name there, random part and all.
  try {
    GetTempFileName(WideString(L"ab\0cd", 5), Wide(temp.Path()));
    ADD_FAILURE() << "nothing raised";
  } catch (const exception::InvalidArgument2& e) {
    EXPECT_STREQ("path", e.GetFile());
    EXPECT_STREQ("Invalid argument(s): file name prefix holds a NUL character", e.what());
  }
}

TEST(ChangeDirectory, ReturnsThePreviousDirectory) {
  TempDirectory temp;
  ScopedCurrentDirectory restore;
  EXPECT_EQ(restore.Path(), Narrow(ChangeDirectory(Wide(temp.Path()))));
  EXPECT_EQ(temp.Path(), Narrow(GetCurrentDirectory()));
  EXPECT_EQ(ENOENT, RaisedOsError([&] { ChangeDirectory(Wide(temp / "missing")); }, 230, "path"));
  EXPECT_EQ(temp.Path(), Narrow(GetCurrentDirectory()));
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
