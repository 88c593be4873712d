// An unbuffered file on one POSIX descriptor, and the closers of descriptors
// and standard streams.
//
// A BinaryFile owns its descriptor (the destructor closes it) and is used by
// one thread at a time. Plain operations report failure as -1 with errno and
// never throw; OpenOrThrow, Truncate and Sync raise PosixError. Descriptors
// are opened close-on-exec. On a realtime kernel written data is forced to
// the device before a writable descriptor or stream is closed.
#ifndef HALDEN_FOUNDATION_OSDEP_BINARYFILE_H_
#define HALDEN_FOUNDATION_OSDEP_BINARYFILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/types.h>

#include "foundation/StringBase.h"

namespace halden {
namespace kel {

class AutoBuffer;
struct ByteView;

namespace osdep {

class BinaryFile {
 public:
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&&) = delete;
  BinaryFile& operator=(BinaryFile&&) = delete;

  // Mode bits; the open flags are the OR of the bits' flags. OpenRead adds
  // no flag (O_RDONLY is 0), so OpenRead | OpenWrite opens write-only:
  // reading and writing need OpenReadWrite.
  static constexpr int32_t OpenRead = 0x1;       // O_RDONLY
  static constexpr int32_t OpenWrite = 0x2;      // O_WRONLY
  static constexpr int32_t OpenReadWrite = 0x4;  // O_RDWR
  static constexpr int32_t OpenTruncate = 0x8;   // O_TRUNC
  static constexpr int32_t OpenCreate = 0x10;    // O_CREAT, permissions 0600

  // A closed file.
  BinaryFile();
  // Opens path with mode: with Open when noThrow is set (the object is then
  // closed after a failure), else with OpenOrThrow.
  BinaryFile(const WideString& path, int32_t mode, bool noThrow);
  // Closes the file.
  ~BinaryFile();

  // Opens path, converted to the locale charset, with the flags of mode.
  // Returns 0, or -1 with errno from open(). An already open file gives -1
  // with errno EINVAL and keeps its descriptor. Never throws for a failed
  // open.
  int32_t Open(const WideString& path, int32_t mode);
  // Open; a failure raises PosixError from errno.
  void OpenOrThrow(const WideString& path, int32_t mode);
  // Closes the descriptor with CloseDescriptor and returns its result; the
  // file is closed afterwards whatever that reported, and may be opened
  // again. A closed file gives -1 and does nothing.
  int32_t Close();

  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor, -1 when closed. The file keeps owning it.
  int32_t GetDescriptor() const { return fd_; }

  // One read() / write() call and its result; EINTR is handed to the caller.
  ssize_t Read(void* buffer, size_t n);
  ssize_t Write(const void* data, size_t n);
  // lseek(); returns the new position, or -1 with errno. A position beyond
  // 0x7FFFFFFF gives -1 with EOVERFLOW (the file position has moved there).
  int32_t Seek(int32_t offset, int whence);

  // Reads exactly n bytes into buffer, repeating short reads and EINTR.
  // Returns n; or -1 with the file position restored: errno is 0 when the
  // end of the file came first, else the read's error. n = 0 gives 0 at
  // once. REQUIRES: buffer holds n bytes. n above 0x7FFFFFFF raises
  // OutOfRange before anything is read.
  int32_t ReadFully(void* buffer, size_t n);
  // Writes exactly n bytes, repeating short writes and EINTR. Returns n, or
  // -1 with errno (a write that makes no progress gives -1; what was written
  // stays). n above 0x7FFFFFFF raises OutOfRange before anything is written.
  int32_t WriteFully(const void* data, size_t n);

  // ftruncate(); returns 0, raises PosixError on failure.
  int32_t Truncate(int32_t length);
  // fsync(); returns 0, raises PosixError on failure.
  int32_t Sync();

 private:
  int32_t fd_;  // -1 = closed

 public:
  // Reads into a buffer's tail, and length-prefixed records (the record form
  // is described in foundation/buffer_formats.md). These never throw: a
  // closed file gives -1 with errno untouched; a failed growth of the buffer
  // gives -1 with ENOMEM (no memory) or EOVERFLOW (the size would pass 32
  // bits); n above 0x7FFFFFFF gives -1 with EINVAL. On -1 the buffer holds
  // what it held before (possibly as a private copy of shared bytes).

  // The largest record payload: 4 + length must fit an int32 result.
  static constexpr uint32_t kMaxRecordLength = UINT32_C(0x7FFFFFFB);

  // Appends up to n bytes from one Read. Returns the bytes appended, or -1
  // with nothing appended.
  ssize_t ReadAppend(AutoBuffer& buffer, size_t n);
  // Appends exactly n bytes with ReadFully. Returns n, or -1 with nothing
  // appended and the file position restored (errno 0: the file ended first).
  int32_t ReadAppendFully(AutoBuffer& buffer, size_t n);
  // Reads one record (its length byte-reversed when swapBytes is set) and
  // appends its bytes. Returns 4 + length, or -1 with nothing appended and
  // the file position back at the record's start (where the file can seek):
  // errno 0 when the file ends inside the record, EINVAL for a length above
  // kMaxRecordLength. On a regular file a length beyond the file's end fails
  // before any memory is taken; elsewhere the buffer grows only as bytes
  // arrive.
  int32_t ReadRecord(AutoBuffer& buffer, bool swapBytes);
  // Writes data as one record (the length byte-reversed when swapBytes is
  // set). Returns 4 + size, or -1: EINVAL with nothing written for a size
  // above kMaxRecordLength, else the write's errno. A record that fails
  // part-way at the end of a regular file is cut off again, so the file ends
  // where the record began; elsewhere what was written stays.
  int32_t WriteRecord(ByteView data, bool swapBytes);
};

static_assert(sizeof(BinaryFile) == 4, "a binary file is one descriptor");

// Closes fd. On a realtime kernel a writable descriptor is first synced to
// the device; a failed sync is reported (-1 with its errno) but the
// descriptor is closed all the same. Returns 0, or -1 with errno. close() is
// called once, EINTR included: fd is released whatever it reports.
int32_t CloseDescriptor(int32_t fd);

// True unless fd's access mode is read-only; true as well when the mode
// cannot be read.
bool IsOpenForWriting(int32_t fd);

// Closes stream. On a realtime kernel a writable stream is first flushed and
// synced; a failure there is reported (EOF with its errno) but the stream is
// closed all the same. Returns 0, or EOF with errno. fclose() is called once:
// the stream is released whatever it reports.
int32_t CloseStream(FILE* stream);

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_BINARYFILE_H_
