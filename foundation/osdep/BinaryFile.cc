#include "foundation/osdep/BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Exception.h"
#include "foundation/NumericCast.h"
#include "foundation/osdep/OSException.h"
#include "foundation/osdep/RealtimeKernel.h"

namespace halden {
namespace kel {
namespace osdep {

namespace {

static_assert(sizeof(off_t) == 8, "the OS layer is built with large-file calls");

struct ModeFlag {
  int32_t bit;
  int flag;
};

constexpr ModeFlag kModeFlags[] = {
    {BinaryFile::OpenReadWrite, O_RDWR}, {BinaryFile::OpenRead, O_RDONLY},
    {BinaryFile::OpenWrite, O_WRONLY},   {BinaryFile::OpenTruncate, O_TRUNC},
    {BinaryFile::OpenCreate, O_CREAT},
};

int OpenFlags(int32_t mode) {
  int flags = 0;
  for (const ModeFlag& entry : kModeFlags) {
    if ((mode & entry.bit) != 0) flags |= entry.flag;
  }
  return flags;
}

// The full-transfer result for n bytes: n as int32, or OutOfRange (raised by
// NumericCast) when n does not fit. Checked before any transfer, so a too
// large request neither moves data nor the file position.
int32_t FullTransferResult(size_t n) {
  const uint32_t n32 = n > UINT32_C(0xFFFFFFFF) ? UINT32_C(0xFFFFFFFF) : static_cast<uint32_t>(n);
  return NumericCast<int32_t>(n32);
}

// fsync(fd) repeated over EINTR; 0, or the failure's errno.
int SyncDescriptor(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

BinaryFile::BinaryFile() : fd_(-1) {}

BinaryFile::BinaryFile(const WideString& path, int32_t mode, bool noThrow) : fd_(-1) {
  if (noThrow) {
    static_cast<void>(Open(path, mode));
  } else {
    OpenOrThrow(path, mode);
  }
}

BinaryFile::~BinaryFile() { static_cast<void>(Close()); }

int32_t BinaryFile::Open(const WideString& path, int32_t mode) {
  if (fd_ >= 0) {
    errno = EINVAL;
    return -1;
  }
  const int flags = OpenFlags(mode) | O_CLOEXEC;
  const mode_t permissions = (flags & O_CREAT) != 0 ? 0600 : 0;
  int fd;
  int error;
  for (;;) {
    const LocaleString localPath(path);
    fd = ::open(localPath.CStr(), flags, permissions);
    error = errno;
    if (fd >= 0 || error != EINTR) break;
  }
  if (fd < 0) {
    errno = error;
    return -1;
  }
  fd_ = fd;
  return 0;
}

void BinaryFile::OpenOrThrow(const WideString& path, int32_t mode) {
  if (Open(path, mode) != 0) Raise(PosixError(), 250, "BinaryFile");
}

int32_t BinaryFile::Close() {
  if (fd_ < 0) return -1;
  const int32_t fd = fd_;
  fd_ = -1;
  return CloseDescriptor(fd);
}

ssize_t BinaryFile::Read(void* buffer, size_t n) {
  if (fd_ < 0) return -1;
  return ::read(fd_, buffer, n);
}

ssize_t BinaryFile::Write(const void* data, size_t n) {
  if (fd_ < 0) return -1;
  return ::write(fd_, data, n);
}

int32_t BinaryFile::Seek(int32_t offset, int whence) {
  if (fd_ < 0) return -1;
  const off_t position = ::lseek(fd_, offset, whence);
  if (position < 0) return -1;
  if (position > static_cast<off_t>(INT32_MAX)) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int32_t>(position);
}

int32_t BinaryFile::ReadFully(void* buffer, size_t n) {
  if (fd_ < 0) return -1;
  if (n == 0) return 0;
  const int32_t result = FullTransferResult(n);
  char* const bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    errno = 0;
    const ssize_t got = ::read(fd_, bytes + done, n - done);
    if (got > 0) {
      done += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // End of file (errno 0) or an error: put the position back where it was.
    const int error = errno;
    if (done > 0) static_cast<void>(::lseek(fd_, -static_cast<off_t>(done), SEEK_CUR));
    errno = error;
    return -1;
  }
  return result;
}

int32_t BinaryFile::WriteFully(const void* data, size_t n) {
  if (fd_ < 0) return -1;
  if (n == 0) return 0;
  const int32_t result = FullTransferResult(n);
  const char* const bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    errno = 0;
    const ssize_t put = ::write(fd_, bytes + done, n - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return -1;
  }
  return result;
}

int32_t BinaryFile::Truncate(int32_t length) {
  if (fd_ < 0) return -1;
  for (;;) {
    if (::ftruncate(fd_, length) == 0) return 0;
    if (errno != EINTR) Raise(PosixError(), 501, "BinaryFile");
  }
}

int32_t BinaryFile::Sync() {
  if (fd_ < 0) return -1;
  const int error = SyncDescriptor(fd_);
  if (error != 0) Raise(PosixError(error), 457, "BinaryFile");
  return 0;
}

bool IsOpenForWriting(int32_t fd) {
  int flags;
  do {
    flags = ::fcntl(fd, F_GETFL);
  } while (flags < 0 && errno == EINTR);
  if (flags < 0) return true;
  return (flags & O_ACCMODE) != O_RDONLY;
}

int32_t CloseDescriptor(int32_t fd) {
  int syncError = 0;
  if (IsRealtimeKernel() && IsOpenForWriting(fd)) syncError = SyncDescriptor(fd);
  // Closed even when the sync failed: the caller forgets fd either way.
  const int result = ::close(fd);
  if (syncError != 0) {
    errno = syncError;
    return -1;
  }
  return result;
}

int32_t CloseStream(FILE* stream) {
  if (!IsRealtimeKernel()) return std::fclose(stream);
  int error = 0;
  const int fd = ::fileno(stream);
  if (fd >= 0 && IsOpenForWriting(fd)) {
    for (;;) {
      if (std::fflush(stream) == 0) break;
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    if (error == 0) error = SyncDescriptor(fd);
  }
  // Closed even when the flush failed: the caller forgets the stream.
  const int result = std::fclose(stream);
  if (error != 0) {
    errno = error;
    return EOF;
  }
  return result;
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
