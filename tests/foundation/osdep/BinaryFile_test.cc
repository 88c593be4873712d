/*
 * Runs BinaryFile and the free functions CloseDescriptor, CloseStream and IsOpenForWriting against
 * real files, FIFOs and pipes, and checks the outcome through return values, errno and separate
 * system calls such as stat and fcntl. FIFOs and pipes serve where a regular file would not block,
 * deliver short reads or refuse a sync. The exception tests also pin the recorded line and unit
 * name, so those literals have to change together with the throwing code. The RealtimeClose
 * fixture switches process-wide state through a flag file: UseFlag must run before the close under
 * test, and TearDown puts the state back.
 */
#include "foundation/osdep/BinaryFile.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/Exception.h"
#include "foundation/osdep/OSException.h"
#include "foundation/osdep/RealtimeKernel.h"
#include "tests/foundation/osdep/TempDirectory.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using testing::TempDirectory;
using testing::Wide;

// Stored in errno or in a result variable before a call, so that an untouched value can be told
// from one the call set; it must differ from the results the tests expect.
constexpr int kSentinel = 12345;

// Answers -1 when stat fails, which is what ModeRow::sizeAfter relies on to expect that no file is
// there.
off_t FileSize(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return -1;
  return info.st_size;
}

// Reads through a stream of its own, so it sees what reached the file and leaves the position of
// the BinaryFile under test alone. A file that cannot be opened yields a marker text, which keeps
// it distinct from an empty file.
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

struct ModeRow {
  int32_t mode;
  bool exists;  // the file is there before the open
  // False expects -1 from Open and an object that stays closed; accessMode is then not compared.
  bool opens;
  int accessMode;   // O_ACCMODE part of the descriptor's flags
  off_t sizeAfter;  // -1: no file afterwards
};

TEST(BinaryFile, ModeWordsSelectOpenFlags) {
  // OpenRead combined with OpenWrite is expected to give O_WRONLY; O_RDWR takes OpenReadWrite.
  // OpenCreate alone opens read-only. Existing files hold the five bytes of "hello", so a size of
  // 5 shows that the contents were kept, and 0 that the file was truncated or is new.
  const ModeRow rows[] = {
      {BinaryFile::OpenRead, true, true, O_RDONLY, 5},
      {BinaryFile::OpenWrite, true, true, O_WRONLY, 5},
      {BinaryFile::OpenRead | BinaryFile::OpenWrite, true, true, O_WRONLY, 5},
      {BinaryFile::OpenReadWrite, true, true, O_RDWR, 5},
      {BinaryFile::OpenCreate, false, true, O_RDONLY, 0},
      {BinaryFile::OpenReadWrite | BinaryFile::OpenCreate, false, true, O_RDWR, 0},
      {BinaryFile::OpenReadWrite | BinaryFile::OpenCreate, true, true, O_RDWR, 5},
      {BinaryFile::OpenReadWrite | BinaryFile::OpenTruncate | BinaryFile::OpenCreate, true, true,
       O_RDWR, 0},
      {BinaryFile::OpenWrite | BinaryFile::OpenTruncate, true, true, O_WRONLY, 0},
      {BinaryFile::OpenRead, false, false, 0, -1},
      {BinaryFile::OpenReadWrite | BinaryFile::OpenTruncate, false, false, 0, -1},
  };
  // The umask filters the mode of a created file: 022 leaves 0600 as it is, while a wider 0666
  // would show as 0644. The permission check below can thus tell them apart, whatever mask the
  // process started with.
  const mode_t oldMask = ::umask(022);
  for (const ModeRow& row : rows) {
    SCOPED_TRACE("mode " + std::to_string(row.mode) + (row.exists ? " existing" : " missing"));
    TempDirectory dir;
    const std::string path = dir / "f";
    if (row.exists) dir.WriteFile("f", "hello");
    BinaryFile file;
    const int32_t result = file.Open(Wide(path), row.mode);
    // Checked ahead of the branch, because a refused open must not leave a new file behind either.
    EXPECT_EQ(FileSize(path), row.sizeAfter);
    if (!row.opens) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(errno, ENOENT);
      EXPECT_FALSE(file.IsOpen());
      continue;
    }
    ASSERT_EQ(result, 0);
    const int fd = file.GetDescriptor();
    // The access mode is a small number and not a set of bits, and O_RDONLY is 0 on Linux, so it
    // has to be masked out and compared whole.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, row.accessMode);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptors must not leak into children";
    if (!row.exists) {
      struct stat info;
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
  ::umask(oldMask);
}

TEST(BinaryFile, OpenOnOpenFileKeepsFirstDescriptor) {
  TempDirectory dir;
  const std::string first = dir.WriteFile("a", "a");
  const std::string second = dir.WriteFile("b", "b");
  BinaryFile file;
  ASSERT_EQ(file.Open(Wide(first), BinaryFile::OpenRead), 0);
  const int fd = file.GetDescriptor();
  errno = 0;
  EXPECT_EQ(file.Open(Wide(second), BinaryFile::OpenRead), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(file.GetDescriptor(), fd);
  // An equal descriptor number is weak evidence, since a close followed by an open usually hands
  // out the same number again. The byte decides: 'a' comes from the first file, 'b' would come
  // from the second.
  char c = 0;
  EXPECT_EQ(file.Read(&c, 1), 1);
  EXPECT_EQ(c, 'a');
}

TEST(BinaryFile, OpenOrThrowRaisesPosixError) {
  TempDirectory dir;
  const WideString missing = Wide(dir / "missing");
  BinaryFile file;
  try {
    file.OpenOrThrow(missing, BinaryFile::OpenRead);
    FAIL() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSErrorCode(), ENOENT);
    EXPECT_EQ(e.GetLine(), 250);
    EXPECT_STREQ(e.GetFile(), "BinaryFile");
    EXPECT_STREQ(e.what(), std::strerror(ENOENT));
  }
  // The last constructor argument decides what a failed open does: false raises, true leaves the
  // object closed.
  EXPECT_THROW(BinaryFile(missing, BinaryFile::OpenRead, false), PosixError);
  BinaryFile quiet(missing, BinaryFile::OpenRead, true);
  EXPECT_FALSE(quiet.IsOpen());
  // This creates the file, so it has to come after the checks that need the path to be missing.
  BinaryFile created(missing, BinaryFile::OpenWrite | BinaryFile::OpenCreate, false);
  EXPECT_TRUE(created.IsOpen());
}

// Being closed outranks an empty request: ReadFully with a count of 0 answers -1 here, but 0 on
// the open file in ReadFullyAtEndOfFileRestoresPosition.
TEST(BinaryFile, ClosedFileAnswersMinusOneAndKeepsErrno) {
  BinaryFile file;
  char buffer[4] = {};
  struct Step {
    const char* name;
    int64_t result;
  };
  errno = kSentinel;
  // The calls run while this list is built, in the order written, and not in the loop below.
  const Step steps[] = {
      {"Read", file.Read(buffer, sizeof buffer)},
      {"Write", file.Write(buffer, sizeof buffer)},
      {"Seek", file.Seek(0, SEEK_SET)},
      {"ReadFully", file.ReadFully(buffer, sizeof buffer)},
      {"ReadFully 0", file.ReadFully(buffer, 0)},
      {"WriteFully", file.WriteFully(buffer, sizeof buffer)},
      {"Truncate", file.Truncate(0)},
      {"Sync", file.Sync()},
      {"Close", file.Close()},
  };
  // Saved at once, since the traces and expectations that follow may make calls that change errno.
  const int after = errno;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.result, -1);
  }
  EXPECT_EQ(after, kSentinel);
}

TEST(BinaryFile, CloseReleasesDescriptorAndAllowsReopen) {
  TempDirectory dir;
  const std::string path = dir.WriteFile("f", "abc");
  BinaryFile file;
  ASSERT_EQ(file.Open(Wide(path), BinaryFile::OpenRead), 0);
  const int fd = file.GetDescriptor();
  EXPECT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.IsOpen());
  // F_GETFD on a number that is not open fails with EBADF, so the descriptor is really closed and
  // not just forgotten by the object. This needs no other thread to open a file in between.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  ASSERT_EQ(file.Open(Wide(path), BinaryFile::OpenReadWrite), 0);
  char buffer[3];
  EXPECT_EQ(file.ReadFully(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(BinaryFile, ReadFullyAtEndOfFileRestoresPosition) {
  TempDirectory dir;
  // 16 bytes: from position 10 only 6 are left, so a request for 10 must fail and one for 6 must
  // succeed.
  const std::string path = dir.WriteFile("f", "0123456789abcdef");
  BinaryFile file(Wide(path), BinaryFile::OpenRead, false);
  ASSERT_EQ(file.Seek(10, SEEK_SET), 10);
  char buffer[10];
  std::memset(buffer, '#', sizeof buffer);
  // ReadFully has to store the 0 itself at end of file; without the sentinel, a 0 left from before
  // would pass as well.
  errno = kSentinel;
  EXPECT_EQ(file.ReadFully(buffer, 10), -1);
  EXPECT_EQ(errno, 0) << "end of file is told apart from a read error";
  // Moving by 0 from the current position only reports it: 10 and not 16, so the bytes taken by
  // the failed request were given back.
  EXPECT_EQ(file.Seek(0, SEEK_CUR), 10);
  EXPECT_EQ(file.ReadFully(buffer, 6), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  errno = kSentinel;
  EXPECT_EQ(file.ReadFully(buffer, 0), 0);
  EXPECT_EQ(errno, kSentinel);
}

TEST(BinaryFile, ReadFullyAssemblesShortReadsWithinTheBuffer) {
  TempDirectory dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened read-write so that the reader's open does not wait for a writer.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  BinaryFile file(Wide(fifo), BinaryFile::OpenRead, false);
  ASSERT_EQ(::write(writer, "abc", 3), 3);
  std::thread rest([writer] {
    // The first read may already have taken "abc" alone; more follows in
    // pieces, and bytes beyond the request must stay in the pipe.
    if (::write(writer, "defgh", 5) != 5) std::abort();
    // Without these bytes the ReadFully of 4 below would block for good, as writer keeps the pipe
    // open; a failure therefore ends the process.
    if (::write(writer, "XYZW", 4) != 4) std::abort();
  });
  // Four bytes of room beyond the 8 requested must keep their '#'. If, after "abc", the next read
  // asked for 8 again instead of the remaining 5, it could store up to 11 bytes and overwrite
  // three of them.
  char buffer[8 + 4];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(file.ReadFully(buffer, 8), 8);
  rest.join();
  EXPECT_EQ(std::string(buffer, sizeof buffer), "abcdefgh####");
  EXPECT_EQ(file.ReadFully(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "XYZW");

  // A writer gone after part of a request: end of file, errno 0, although
  // the pipe cannot be rewound.
  ASSERT_EQ(::write(writer, "12", 2), 2);
  ::close(writer);
  // file is open for reading only, so closing writer removed the last write end, and the read
  // after "12" answers 0 instead of blocking. The failed rewind sets ESPIPE, which must not
  // replace the 0 in errno.
  errno = kSentinel;
  EXPECT_EQ(file.ReadFully(buffer, 4), -1);
  EXPECT_EQ(errno, 0);
}

// SIGUSR1 with a handler installed without SA_RESTART, for one scope: a
// blocking call that it interrupts fails with EINTR.
class ScopedInterruptingSignal {
 public:
  // A copy would put the previous action back a second time, possibly while signals are still
  // being sent.
  ScopedInterruptingSignal(const ScopedInterruptingSignal&) = delete;
  ScopedInterruptingSignal& operator=(const ScopedInterruptingSignal&) = delete;
  ScopedInterruptingSignal() {
    struct sigaction action = {};
    // A lambda without captures converts to the plain function pointer that sa_handler takes,
    // which is why the counter is static. The handler does nothing but increment an atomic, as
    // little else is permitted in a signal handler.
    action.sa_handler = [](int) { ++delivered_; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (::sigaction(SIGUSR1, &action, &previous_) != 0) std::abort();
  }
  // The last signal must have been handled by now: if the previous action was the default one, a
  // later SIGUSR1 would end the process.
  ~ScopedInterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }

  // Signals thread every 2 ms, 25 times: a thread blocked in a call
  // meanwhile sees it interrupted again and again.
  static void Pester(std::thread& thread) {
    // Lasts at least 50 ms. The thread must not have been joined yet, since its handle names no
    // thread after that.
    for (int i = 0; i < 25; ++i) {
      ::pthread_kill(thread.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  static int Delivered() { return delivered_.load(); }

 private:
  // Nothing here resets it, so it counts over the life of the process and not per object.
  static std::atomic<int> delivered_;
  struct sigaction previous_;
};

std::atomic<int> ScopedInterruptingSignal::delivered_{0};

// Each thread below blocks in its call until the main thread, after the
// signals, lets it go on.
TEST(BinaryFile, InterruptedCallsAreRepeated) {
  // Has to exist before the first Pester, because SIGUSR1 without a handler would end the process.
  ScopedInterruptingSignal signal;
  TempDirectory dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Open of a FIFO waits for its other end.
  BinaryFile reader;
  // Plain variables are enough for the results in this test: the thread writes them, and they are
  // read only after join, which orders the two.
  int32_t opened = kSentinel;
  std::thread opener([&] { opened = reader.Open(Wide(fifo), BinaryFile::OpenRead); });
  ScopedInterruptingSignal::Pester(opener);
  BinaryFile writer;  // read-write: never waits, never lets the reader see an end
  ASSERT_EQ(writer.Open(Wide(fifo), BinaryFile::OpenReadWrite), 0);
  opener.join();
  EXPECT_EQ(opened, 0);

  // ReadFully waits for bytes that come in two parts.
  char in[6] = {};
  int32_t got = kSentinel;
  std::thread readerThread([&] { got = reader.ReadFully(in, sizeof in); });
  ScopedInterruptingSignal::Pester(readerThread);
  ASSERT_EQ(::write(writer.GetDescriptor(), "abc", 3), 3);
  // The second round hits the read for the remaining 3 bytes, so an interruption must not lose the
  // "abc" already received.
  ScopedInterruptingSignal::Pester(readerThread);
  ASSERT_EQ(::write(writer.GetDescriptor(), "def", 3), 3);
  readerThread.join();
  EXPECT_EQ(got, 6);
  EXPECT_EQ(std::string(in, sizeof in), "abcdef");

  // WriteFully waits for room: more than the pipe holds.
  const std::string out(1 << 18, 'w');
  int32_t put = kSentinel;
  // out has 262144 bytes, four times the default 64 KiB of a Linux pipe. The thread therefore
  // blocks with part of the data written, and the signals meet a transfer that is half done.
  std::thread writerThread([&] { put = writer.WriteFully(out.data(), out.size()); });
  ScopedInterruptingSignal::Pester(writerThread);
  std::string drained;
  char chunk[4096];
  // The descriptor is open read-write, so this thread can empty the pipe through it while
  // writerThread fills it.
  struct pollfd ready = {writer.GetDescriptor(), POLLIN, 0};
  // A writer that gave up leaves the rest missing: the wait ends.
  while (drained.size() < out.size() && ::poll(&ready, 1, 2000) == 1) {
    const ssize_t n = ::read(writer.GetDescriptor(), chunk, sizeof chunk);
    if (n <= 0) break;
    drained.append(chunk, static_cast<size_t>(n));
  }
  writerThread.join();
  EXPECT_EQ(put, static_cast<int32_t>(out.size()));
  EXPECT_EQ(drained, out);
  // If no signal had been delivered, the checks above would pass without having tested a repeated
  // call.
  EXPECT_GT(ScopedInterruptingSignal::Delivered(), 0);
}

TEST(BinaryFile, FullTransfersRefuseCountsBeyond31BitsBeforeMoving) {
  TempDirectory dir;
  const std::string path = dir.WriteFile("f", "data");
  BinaryFile file(Wide(path), BinaryFile::OpenReadWrite, false);
  char buffer[4];
  // 2147483648, one more than the largest int32_t. The buffer has only 4 bytes, so the refusal has
  // to come before any transfer starts.
  const size_t tooLarge = static_cast<size_t>(0x80000000u);
  try {
    static_cast<void>(file.ReadFully(buffer, tooLarge));
    FAIL() << "no exception";
  } catch (const exception::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 112);
    // The range check sits in the numeric cast, so the exception names that header and not
    // BinaryFile.
    EXPECT_STREQ(e.GetFile(), "NumericCast.h");
  }
  EXPECT_THROW(static_cast<void>(file.WriteFully(buffer, tooLarge)), exception::OutOfRange);
  // The position is still 0 and the contents are unchanged, so neither refused call moved a byte.
  EXPECT_EQ(file.Seek(0, SEEK_CUR), 0);
  EXPECT_EQ(ReadAll(path), "data");
}

TEST(BinaryFile, WriteSeekTruncateAndSync) {
  TempDirectory dir;
  const std::string path = dir / "f";
  BinaryFile file(Wide(path),
                  BinaryFile::OpenReadWrite | BinaryFile::OpenTruncate | BinaryFile::OpenCreate,
                  false);
  EXPECT_EQ(file.WriteFully("0123456789", 10), 10);
  EXPECT_EQ(file.Write("ab", 2), 2);
  EXPECT_EQ(file.Sync(), 0);
  EXPECT_EQ(ReadAll(path), "0123456789ab");
  // 10 + 2 bytes were written, so 4 before the end is position 8, and the read yields the last
  // four, "89ab".
  EXPECT_EQ(file.Seek(-4, SEEK_END), 8);
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "89ab");
  EXPECT_EQ(file.Truncate(3), 0);
  EXPECT_EQ(FileSize(path), 3);
  EXPECT_EQ(file.Seek(-1, SEEK_SET), -1);
  EXPECT_EQ(errno, EINVAL);
  // Seek reports EINVAL through -1 and errno, while Truncate on an open file raises for it; -1
  // from Truncate is the answer of a closed file.
  try {
    static_cast<void>(file.Truncate(-1));
    FAIL() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSErrorCode(), EINVAL);
    EXPECT_EQ(e.GetLine(), 501);
    EXPECT_STREQ(e.GetFile(), "BinaryFile");
  }
}

TEST(BinaryFile, WriteFullyReportsFailure) {
  TempDirectory dir;
  const std::string path = dir.WriteFile("f", "ro");
  // The open succeeds, and it is the write on a read-only descriptor that the system refuses with
  // EBADF.
  BinaryFile file(Wide(path), BinaryFile::OpenRead, false);
  EXPECT_EQ(file.WriteFully("xy", 2), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(ReadAll(path), "ro");
}

TEST(BinaryFile, SyncFailureRaisesPosixError) {
  TempDirectory dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened read-write so that the open does not wait for another process or thread at the other
  // end.
  BinaryFile file(Wide(fifo), BinaryFile::OpenReadWrite, false);
  try {
    static_cast<void>(file.Sync());
    FAIL() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSErrorCode(), EINVAL);  // a pipe cannot be synced
    EXPECT_EQ(e.GetLine(), 457);
    EXPECT_STREQ(e.GetFile(), "BinaryFile");
  }
}

TEST(CloseDescriptor, IsOpenForWritingByAccessMode) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_FALSE(IsOpenForWriting(pipeEnds[0]));
  EXPECT_TRUE(IsOpenForWriting(pipeEnds[1]));
  // Without a readable mode the descriptor counts as writable.
  EXPECT_TRUE(IsOpenForWriting(-1));
  EXPECT_EQ(CloseDescriptor(pipeEnds[0]), 0);
  EXPECT_EQ(CloseDescriptor(pipeEnds[1]), 0);
  EXPECT_EQ(CloseDescriptor(pipeEnds[1]), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(CloseStream, ClosesStreamOnPlainKernel) {
  TempDirectory dir;
  const std::string path = dir / "s";
  FILE* stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  ASSERT_GE(std::fputs("text", stream), 0);
  // The four characters are still in the stream's buffer, so finding them in the file afterwards
  // shows that closing flushed them.
  EXPECT_EQ(CloseStream(stream), 0);
  EXPECT_EQ(ReadAll(path), "text");
}

// Closing on a kernel that the flag file, pointed elsewhere, declares
// realtime (or not).
class RealtimeClose : public ::testing::Test {
 protected:
  void UseFlag(const std::string& content) {
    flagPath_ = dir_.WriteFile("realtime", content);
    SetRealtimeFlagPathForTesting(flagPath_.c_str());
    ResetRealtimeKernelForTesting();
  }
  // Runs after a fatal failure in a test body too, so the realtime setting does not carry over to
  // later tests.
  void TearDown() override {
    SetRealtimeFlagPathForTesting(nullptr);
    ResetRealtimeKernelForTesting();
  }
  // A pipe: its write end is writable but cannot be synced (EINVAL).
  void MakePipe(int* readEnd, int* writeEnd) {
    int ends[2];
    // A fatal assertion returns only from the function it stands in, which must return void; on
    // failure the callers' ends keep their -1.
    ASSERT_EQ(::pipe(ends), 0);
    *readEnd = ends[0];
    *writeEnd = ends[1];
  }

  TempDirectory dir_;
  // A member and not a local of UseFlag, so that the pointer handed to
  // SetRealtimeFlagPathForTesting stays valid until TearDown replaces it.
  std::string flagPath_;
};

TEST_F(RealtimeClose, FailedSyncIsReportedButDescriptorIsClosed) {
  UseFlag("1");
  ASSERT_TRUE(IsRealtimeKernel());
  int readEnd = -1, writeEnd = -1;
  MakePipe(&readEnd, &writeEnd);
  errno = 0;
  EXPECT_EQ(CloseDescriptor(writeEnd), -1);
  // This is the errno of the failed sync, which has to survive the successful close that follows.
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(::fcntl(writeEnd, F_GETFD), -1) << "the descriptor must not stay open";
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(CloseDescriptor(readEnd), 0) << "a read-only descriptor is not synced";
}

TEST_F(RealtimeClose, BinaryFileCloseSyncsAndForgetsDescriptor) {
  // Text after the leading '1' does not matter, whereas a space before it does, as
  // PlainKernelClosesWithoutSync shows.
  UseFlag("1x");
  const std::string path = dir_ / "f";
  BinaryFile file(Wide(path), BinaryFile::OpenWrite | BinaryFile::OpenCreate, false);
  ASSERT_EQ(file.WriteFully("data", 4), 4);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadAll(path), "data");

  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The regular file above syncs without trouble; a FIFO refuses, so Close answers -1. The object
  // must still end up closed, which the last Open of the test relies on.
  ASSERT_EQ(file.Open(Wide(fifo), BinaryFile::OpenReadWrite), 0);
  const int fd = file.GetDescriptor();
  EXPECT_EQ(file.Close(), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(file.Open(Wide(path), BinaryFile::OpenRead), 0);
}

TEST_F(RealtimeClose, FailedStreamSyncIsReportedButStreamIsClosed) {
  UseFlag("1");
  int readEnd = -1, writeEnd = -1;
  MakePipe(&readEnd, &writeEnd);
  FILE* stream = ::fdopen(writeEnd, "w");
  ASSERT_NE(stream, nullptr);
  ASSERT_GE(std::fputs("buffered", stream), 0);
  errno = 0;
  EXPECT_EQ(CloseStream(stream), EOF);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(::fcntl(writeEnd, F_GETFD), -1) << "the stream must not stay open";
  char buffer[16];
  // "buffered" has 8 characters. Had they been dropped, the read would answer 0 and not block,
  // because the write end is closed.
  EXPECT_EQ(::read(readEnd, buffer, sizeof buffer), 8) << "the stream was flushed first";
  ::close(readEnd);

  FILE* reading = std::fopen(dir_.WriteFile("r", "x").c_str(), "r");
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(CloseStream(reading), 0);
}

TEST_F(RealtimeClose, PlainKernelClosesWithoutSync) {
  for (const char* flag : {"0", "", " 1"}) {
    SCOPED_TRACE(std::string("flag '") + flag + "'");
    UseFlag(flag);
    EXPECT_FALSE(IsRealtimeKernel());
    int readEnd = -1, writeEnd = -1;
    MakePipe(&readEnd, &writeEnd);
    // A sync of the pipe would fail with EINVAL, as in the tests above, so 0 shows that none was
    // tried.
    EXPECT_EQ(CloseDescriptor(writeEnd), 0);
    FILE* stream = ::fdopen(readEnd, "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(CloseStream(stream), 0);
  }
  // Set by hand, since UseFlag would create the file that has to be missing here.
  flagPath_ = dir_ / "missing";
  SetRealtimeFlagPathForTesting(flagPath_.c_str());
  ResetRealtimeKernelForTesting();
  EXPECT_FALSE(IsRealtimeKernel());
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
