// BinaryFile's reads into a buffer's tail and its length-prefixed records.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "foundation/AutoBuffer.h"
#include "foundation/osdep/BinaryFile.h"

namespace halden {
namespace kel {
namespace osdep {

namespace {

constexpr size_t kMaxTransfer = UINT32_C(0x7FFFFFFF);
// Payload step on files whose size is unknown (pipes, sockets, devices): a
// corrupt length then costs memory only for the bytes that really arrive.
constexpr uint32_t kRecordStep = UINT32_C(64) * 1024;

// Grows buffer by n for a read, remembering the old size in *base. False
// with errno set (and the buffer unchanged) when that cannot be done.
bool GrowForRead(AutoBuffer& buffer, size_t n, uint32_t* base) {
  if (n > kMaxTransfer) {
    errno = EINVAL;
    return false;
  }
  *base = buffer.Size();
  try {
    buffer.GrowSize(static_cast<uint32_t>(n));
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  } catch (const std::exception&) {
    errno = EOVERFLOW;
    return false;
  }
  return true;
}

// Reserves room for `wanted` bytes, at least doubling the capacity when it
// grows. False with ENOMEM when memory runs out.
bool ReserveGeometric(AutoBuffer& buffer, uint32_t wanted, uint32_t limit) {
  if (buffer.Capacity() >= wanted) return true;
  const uint64_t doubled = static_cast<uint64_t>(buffer.Capacity()) * 2;
  const uint32_t target =
      static_cast<uint32_t>(std::min<uint64_t>(limit, std::max<uint64_t>(wanted, doubled)));
  try {
    buffer.Reserve(target);
  } catch (const std::exception&) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

// Moves the position of fd by delta, keeping errno.
void MoveBack(int32_t fd, off_t delta) {
  if (delta == 0) return;
  const int error = errno;
  static_cast<void>(::lseek(fd, -delta, SEEK_CUR));
  errno = error;
}

// The bytes between the position and the end of a regular file; -1 for
// anything else or when either cannot be read.
off_t GetRemainingBytes(int32_t fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return -1;
  return position < info.st_size ? info.st_size - position : 0;
}

// The size of a regular file whose position is at or past its end: where a
// record that fails part-way is cut off again. -1 when the position is
// inside the file (cutting would lose what follows) or for anything else.
off_t GetCutPoint(int32_t fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  return position >= info.st_size ? info.st_size : -1;
}

}  // namespace

ssize_t BinaryFile::ReadAppend(AutoBuffer& buffer, size_t n) {
  if (fd_ < 0) return -1;
  uint32_t base;
  if (!GrowForRead(buffer, n, &base)) return -1;
  const ssize_t got = Read(buffer.MutableData() + base, n);
  if (got < 0) {
    buffer.ShrinkSize(static_cast<uint32_t>(n));
  } else if (static_cast<size_t>(got) < n) {
    buffer.ShrinkSize(static_cast<uint32_t>(n - static_cast<size_t>(got)));
  }
  return got;
}

int32_t BinaryFile::ReadAppendFully(AutoBuffer& buffer, size_t n) {
  if (fd_ < 0) return -1;
  uint32_t base;
  if (!GrowForRead(buffer, n, &base)) return -1;
  const int32_t got = ReadFully(buffer.MutableData() + base, n);
  if (got < 0) buffer.ShrinkSize(static_cast<uint32_t>(n));
  return got;
}

int32_t BinaryFile::ReadRecord(AutoBuffer& buffer, bool swapBytes) {
  if (fd_ < 0) return -1;
  unsigned char header[4];
  if (ReadFully(header, sizeof header) != 4) return -1;
  if (swapBytes) std::reverse(header, header + 4);
  uint32_t length;
  std::memcpy(&length, header, 4);

  const uint32_t base = buffer.Size();
  if (length > kMaxRecordLength || length > UINT32_C(0xFFFFFFFF) - base) {
    errno = length > kMaxRecordLength ? EINVAL : EOVERFLOW;
    MoveBack(fd_, 4);
    return -1;
  }
  const off_t remaining = GetRemainingBytes(fd_);
  if (remaining >= 0) {
    // A regular file: the length is checked against what is really there
    // before any memory is taken for it.
    if (static_cast<uint64_t>(remaining) < length) {
      errno = 0;
      MoveBack(fd_, 4);
      return -1;
    }
    if (ReadAppendFully(buffer, length) < 0) {
      MoveBack(fd_, 4);
      return -1;
    }
    return static_cast<int32_t>(4 + length);
  }

  // Size unknown: grow with the bytes that arrive.
  uint32_t done = 0;
  while (done < length) {
    const uint32_t step = std::min(length - done, kRecordStep);
    if (!ReserveGeometric(buffer, base + done + step, base + length) ||
        ReadAppendFully(buffer, step) < 0) {
      buffer.ShrinkSize(done);
      MoveBack(fd_, 4 + static_cast<off_t>(done));
      return -1;
    }
    done += step;
  }
  return static_cast<int32_t>(4 + length);
}

int32_t BinaryFile::WriteRecord(ByteView data, bool swapBytes) {
  if (fd_ < 0) return -1;
  if (data.size > kMaxRecordLength) {
    errno = EINVAL;
    return -1;
  }
  unsigned char header[4];
  std::memcpy(header, &data.size, 4);
  if (swapBytes) std::reverse(header, header + 4);

  const off_t cut = GetCutPoint(fd_);
  const off_t start = cut >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  if (WriteFully(header, 4) == 4 &&
      WriteFully(data.data, data.size) == static_cast<int32_t>(data.size)) {
    return static_cast<int32_t>(4 + data.size);
  }
  if (start >= 0) {
    // No reader may find half a record: the file ends as it did before.
    const int error = errno;
    int result;
    do {
      result = ::ftruncate(fd_, cut);
    } while (result != 0 && errno == EINTR);
    static_cast<void>(::lseek(fd_, start, SEEK_SET));
    errno = error;
  }
  return -1;
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
