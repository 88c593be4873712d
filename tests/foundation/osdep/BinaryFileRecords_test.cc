#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/AutoBuffer.h"
#include "foundation/osdep/BinaryFile.h"
#include "tests/foundation/osdep/TempDirectory.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using testing::TempDirectory;
using testing::Wide;

constexpr int kSentinel = 12345;

std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buffer[256];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

// The four bytes of n in host order, or reversed.
std::string Length(uint32_t n, bool reversed = false) {
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &n, 4);
  if (reversed) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

std::string Content(const AutoBuffer& buffer) {
  return buffer.Size() == 0 ? std::string() : std::string(buffer.Data(), buffer.Size());
}

AutoBuffer Make(const std::string& bytes) {
  return AutoBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool IsLittleEndian() {
  const uint32_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

TEST(BinaryFileRecords, RoundTripsWithAndWithoutByteReversal) {
  std::string binary;
  for (int i = 0; i < 300; ++i) binary += static_cast<char>(i * 7);
  const std::string payloads[] = {"abc", "", binary};
  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "reversed" : "host order");
    TempDirectory dir;
    const std::string path = dir / "records";
    {
      BinaryFile file(Wide(path), BinaryFile::OpenWrite | BinaryFile::OpenCreate, false);
      for (const std::string& payload : payloads) {
        EXPECT_EQ(file.WriteRecord(Make(payload), swap), static_cast<int32_t>(4 + payload.size()));
      }
    }
    std::string expected;
    for (const std::string& payload : payloads) {
      expected += Length(static_cast<uint32_t>(payload.size()), swap) + payload;
    }
    EXPECT_EQ(ReadAll(path), expected);

    BinaryFile file(Wide(path), BinaryFile::OpenRead, false);
    AutoBuffer buffer = Make("xy");
    std::string appended = "xy";
    for (const std::string& payload : payloads) {
      EXPECT_EQ(file.ReadRecord(buffer, swap), static_cast<int32_t>(4 + payload.size()));
      appended += payload;
      EXPECT_EQ(Content(buffer), appended);
    }
    errno = kSentinel;
    EXPECT_EQ(file.ReadRecord(buffer, swap), -1);
    EXPECT_EQ(errno, 0);  // the file ended
    EXPECT_EQ(Content(buffer), appended);
  }
}

TEST(BinaryFileRecords, ReversedLengthReadsAsItsValue) {
  if (!IsLittleEndian()) GTEST_SKIP() << "little-endian hosts only";
  TempDirectory dir;
  const std::string path =
      dir.WriteFile("record", std::string("\0\0\1\0", 4) + std::string(256, 'r'));
  BinaryFile file(Wide(path), BinaryFile::OpenRead, false);
  AutoBuffer buffer;
  EXPECT_EQ(file.ReadRecord(buffer, true), 260);
  EXPECT_EQ(Content(buffer), std::string(256, 'r'));
}

// A record that cannot be read leaves the buffer as it was (no memory taken
// on a regular file) and the position at the record's start.
TEST(BinaryFileRecords, FailedReadLeavesBufferAndPosition) {
  struct Row {
    const char* name;
    std::string record;
    int error;
  };
  const Row rows[] = {
      {"length 100, 40 bytes follow", Length(100) + std::string(40, 'p'), 0},
      {"length cut short", Length(100).substr(0, 2), 0},
      {"corrupt length beyond the file", Length(UINT32_C(0x7FFFFFF0)) + "tail", 0},
      {"length above the record limit", Length(UINT32_C(0x80000000)) + "tail", EINVAL},
      {"length 0xFFFFFFFF", Length(UINT32_C(0xFFFFFFFF)) + "tail", EINVAL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    const std::string path = dir.WriteFile("records", Length(3) + "one" + row.record);
    BinaryFile file(Wide(path), BinaryFile::OpenRead, false);
    AutoBuffer buffer = Make("keep");
    const AutoBuffer sharer(buffer);
    ASSERT_EQ(file.ReadRecord(buffer, false), 7);
    const uint32_t capacity = buffer.Capacity();

    errno = kSentinel;
    EXPECT_EQ(file.ReadRecord(buffer, false), -1);
    EXPECT_EQ(errno, row.error);
    EXPECT_EQ(file.Seek(0, SEEK_CUR), 7);
    EXPECT_EQ(Content(buffer), "keepone");
    EXPECT_EQ(buffer.Capacity(), capacity);
    EXPECT_EQ(Content(sharer), "keep");
  }
}

// On a pipe the length cannot be checked in advance: the buffer grows only
// with the bytes that arrive.
TEST(BinaryFileRecords, PipeRecordGrowsWithArrivingBytes) {
  struct Row {
    const char* name;
    std::string bytes;
    int32_t result;
  };
  const std::string large(200000, 'L');  // several read steps
  const Row rows[] = {
      {"whole record", Length(200000) + large, 200004},
      {"corrupt length", Length(UINT32_C(0x7FFFFF00)) + large, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      size_t done = 0;
      while (done < row.bytes.size()) {
        const ssize_t put = ::write(fd, row.bytes.data() + done, row.bytes.size() - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
      }
      ::close(fd);
    });
    BinaryFile file(Wide(fifo), BinaryFile::OpenRead, false);
    AutoBuffer buffer = Make("keep");
    const int32_t result = file.ReadRecord(buffer, false);
    writer.join();
    EXPECT_EQ(result, row.result);
    if (result > 0) {
      EXPECT_EQ(Content(buffer), "keep" + large);
    } else {
      EXPECT_EQ(Content(buffer), "keep");
      EXPECT_LT(buffer.Capacity(), 1024u * 1024u);
    }
  }
}

TEST(BinaryFileRecords, AppendingReadsKeepOnlyTheBytesRead) {
  TempDirectory dir;
  const std::string path = dir.WriteFile("data", "abcdefgh");
  BinaryFile file(Wide(path), BinaryFile::OpenRead, false);
  AutoBuffer buffer = Make("xy");
  const AutoBuffer sharer(buffer);

  ASSERT_EQ(file.Seek(5, SEEK_SET), 5);
  EXPECT_EQ(file.ReadAppend(buffer, 10), 3);
  EXPECT_EQ(Content(buffer), "xyfgh");
  EXPECT_EQ(file.ReadAppend(buffer, 10), 0);
  EXPECT_EQ(Content(buffer), "xyfgh");
  EXPECT_EQ(Content(sharer), "xy");

  ASSERT_EQ(file.Seek(2, SEEK_SET), 2);
  EXPECT_EQ(file.ReadAppendFully(buffer, 3), 3);
  EXPECT_EQ(Content(buffer), "xyfghcde");
  errno = kSentinel;
  EXPECT_EQ(file.ReadAppendFully(buffer, 10), -1);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(file.Seek(0, SEEK_CUR), 5);
  EXPECT_EQ(Content(buffer), "xyfghcde");

  errno = kSentinel;
  EXPECT_EQ(file.ReadAppend(buffer, size_t{0x80000000}), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(file.ReadAppendFully(buffer, size_t{0x80000000}), -1);
  EXPECT_EQ(Content(buffer), "xyfghcde");

  // A read that fails outright appends nothing.
  BinaryFile writeOnly(Wide(path), BinaryFile::OpenWrite, false);
  EXPECT_EQ(writeOnly.ReadAppend(buffer, 4), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(writeOnly.ReadAppendFully(buffer, 4), -1);
  EXPECT_EQ(Content(buffer), "xyfghcde");
}

TEST(BinaryFileRecords, ClosedFileGivesMinusOneAndKeepsErrno) {
  BinaryFile file;
  AutoBuffer buffer = Make("keep");
  errno = kSentinel;
  EXPECT_EQ(file.ReadAppend(buffer, 4), -1);
  EXPECT_EQ(file.ReadAppendFully(buffer, 4), -1);
  EXPECT_EQ(file.ReadRecord(buffer, false), -1);
  EXPECT_EQ(file.WriteRecord(buffer, false), -1);
  EXPECT_EQ(errno, kSentinel);
  EXPECT_EQ(Content(buffer), "keep");
}

// The file-size limit makes a write fail part-way through the record.
class FileSizeLimit {
 public:
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  bool ok() const { return ok_; }

 private:
  struct rlimit old_;
  void (*oldHandler_)(int);
  bool ok_;
};

TEST(BinaryFileRecords, FailedWriteAtTheEndCutsTheRecordOff) {
  struct Row {
    const char* name;
    std::string before;
    int32_t position;
    std::string after;  // the file once the write has failed
  };
  const std::string existing = "0123456789";
  const Row rows[] = {
      {"appending: cut back", existing, 10, existing},
      // Inside the file, cutting would lose what follows: the bytes stay.
      {"overwriting: kept", existing + std::string(20, '-'), 20,
       existing + std::string(10, '-') + Length(100) + "rrrrrr"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    const std::string path = dir.WriteFile("records", row.before);
    BinaryFile file(Wide(path), BinaryFile::OpenWrite, false);
    ASSERT_EQ(file.Seek(row.position, SEEK_SET), row.position);
    int32_t result;
    int error;
    {
      // Room for the length and 6 bytes of the record at the end.
      FileSizeLimit limit(std::max<rlim_t>(row.before.size(), row.position + 10));
      ASSERT_TRUE(limit.ok());
      result = file.WriteRecord(Make(std::string(100, 'r')), false);
      error = errno;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(ReadAll(path), row.after);
    if (row.position == 10) {
      EXPECT_EQ(file.Seek(0, SEEK_CUR), 10);
    }
  }
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
