// The exception hierarchy of the foundation.
//
// Every failure the foundation reports is one of these classes, each with a
// fixed 32-bit error code and a fixed text (or a message built at
// construction), and each records its raise site (line, unit file name).
// The type information is exported: a class raised in a separately loaded
// library is caught by its type in the service. Objects are values; each
// owns its message.
//
// Layout of every class (shared with other binaries):
//   vptr | int32 line | const char* file | [LocaleString message | [int32 osError]]
// Virtual slots: ~dtor, deleting ~dtor, what, GetErrorCode, [GetOSErrorCode].
#ifndef HALDEN_FOUNDATION_EXCEPTION_H_
#define HALDEN_FOUNDATION_EXCEPTION_H_

#include <cstddef>
#include <cstdint>
#include <exception>

#include "foundation/Export.h"
#include "foundation/StringBase.h"

namespace halden {
namespace kel {
namespace exception {

class HALDEN_KEL_EXPORT Exception : public std::exception {
 public:
  Exception() noexcept : line_(0), file_(nullptr) {}
  Exception(const Exception& other) noexcept = default;
  Exception& operator=(const Exception& other) noexcept = default;
  ~Exception() override;

  const char* what() const noexcept override;
  virtual int32_t GetErrorCode() const;

  void SetLine(int32_t line) { line_ = line; }
  void SetFile(const char* file) { file_ = file; }
  int32_t GetLine() const { return line_; }
  const char* GetFile() const { return file_; }

 private:
  int32_t line_;      // raise site; 0 = not recorded
  const char* file_;  // raising unit, static text; null = not recorded
};

// Declares a class with a fixed code and text.
#define HALDEN_KEL_FIXED_EXCEPTION(Name, Base)             \
  class HALDEN_KEL_EXPORT Name : public Base {             \
   public:                                                 \
    Name() noexcept = default;                             \
    Name(const Name& other) noexcept = default;            \
    Name& operator=(const Name& other) noexcept = default; \
    ~Name() override;                                      \
    const char* what() const noexcept override;            \
    int32_t GetErrorCode() const override;                 \
  }

HALDEN_KEL_FIXED_EXCEPTION(WrongLibraryVersion, Exception);
HALDEN_KEL_FIXED_EXCEPTION(OutOfRange, Exception);
HALDEN_KEL_FIXED_EXCEPTION(BoundExceeded, Exception);
HALDEN_KEL_FIXED_EXCEPTION(DeserializationError, Exception);
HALDEN_KEL_FIXED_EXCEPTION(BufferOverflow, Exception);
HALDEN_KEL_FIXED_EXCEPTION(InvalidSequence, Exception);
HALDEN_KEL_FIXED_EXCEPTION(InvalidArgument, Exception);
HALDEN_KEL_FIXED_EXCEPTION(InvalidLocale, Exception);
HALDEN_KEL_FIXED_EXCEPTION(ObjectAlreadyExists, Exception);
HALDEN_KEL_FIXED_EXCEPTION(FileReadFailed, Exception);
HALDEN_KEL_FIXED_EXCEPTION(FileWriteFailed, Exception);
HALDEN_KEL_FIXED_EXCEPTION(FileAlreadyExists, Exception);
HALDEN_KEL_FIXED_EXCEPTION(NonexistentException, Exception);
HALDEN_KEL_FIXED_EXCEPTION(InvalidOperation, Exception);

#undef HALDEN_KEL_FIXED_EXCEPTION

// Declares a message-carrying class: message = prefix + the given text. The
// code is the base's (not overridden).
#define HALDEN_KEL_MESSAGE_EXCEPTION(Name, Base) \
  class HALDEN_KEL_EXPORT Name : public Base {   \
   public:                                       \
    explicit Name(const LocaleString& text);     \
    Name(const Name& other);                     \
    Name& operator=(const Name& other);          \
    ~Name() override;                            \
    const char* what() const noexcept override;  \
                                                 \
   private:                                      \
    LocaleString message_;                       \
  }

HALDEN_KEL_MESSAGE_EXCEPTION(OutOfRange2, OutOfRange);
HALDEN_KEL_MESSAGE_EXCEPTION(BoundExceeded2, BoundExceeded);
HALDEN_KEL_MESSAGE_EXCEPTION(InvalidArgument2, InvalidArgument);

#undef HALDEN_KEL_MESSAGE_EXCEPTION

// message = "Access denied: " + path (the path in its locale 8-bit form).
class HALDEN_KEL_EXPORT AccessDenied : public Exception {
 public:
  explicit AccessDenied(const LocaleString& path);
  AccessDenied(const AccessDenied& other);
  AccessDenied& operator=(const AccessDenied& other);
  ~AccessDenied() override;
  const char* what() const noexcept override;
  int32_t GetErrorCode() const override;

 private:
  LocaleString message_;
};

// Error codes.
constexpr int32_t kUnspecifiedCode = -1;
constexpr int32_t kWrongLibraryVersionCode = static_cast<int32_t>(0x8ABC7001u);
constexpr int32_t kOutOfRangeCode = static_cast<int32_t>(0x8ABC7007u);
constexpr int32_t kObjectAlreadyExistsCode = static_cast<int32_t>(0x8ABC7009u);
constexpr int32_t kNonexistentCode = static_cast<int32_t>(0x8ABC700Au);
constexpr int32_t kInvalidOperationCode = static_cast<int32_t>(0x8ABC700Eu);
constexpr int32_t kInvalidArgumentCode = static_cast<int32_t>(0x8ABC700Fu);
constexpr int32_t kFileWriteFailedCode = static_cast<int32_t>(0x8ABC7011u);
constexpr int32_t kFileReadFailedCode = static_cast<int32_t>(0x8ABC7012u);
constexpr int32_t kDeserializationCode = static_cast<int32_t>(0x8ABC7014u);
constexpr int32_t kBufferOverflowCode = static_cast<int32_t>(0x8ABC7017u);
constexpr int32_t kAccessDeniedCode = static_cast<int32_t>(0x8ABC7019u);
constexpr int32_t kFileAlreadyExistsCode = static_cast<int32_t>(0x8ABC701Bu);
constexpr int32_t kInvalidLocaleCode = static_cast<int32_t>(0x8ABC7024u);
constexpr int32_t kInvalidSequenceCode = static_cast<int32_t>(0x8ABC7030u);

}  // namespace exception

// Raise convention: record the raise site on the local object, then throw a
// copy of it. `file` must be a string of static lifetime.
template <typename E>
[[noreturn]] void Raise(E local, int32_t line, const char* file) {
  local.SetLine(line);
  local.SetFile(file);
  throw local;
}

// Shared raise helpers of the service's interface loader: each records the
// site on `local` and answers the object to throw.
HALDEN_KEL_EXPORT exception::Exception MakeThrownException(exception::Exception& local);
HALDEN_KEL_EXPORT exception::WrongLibraryVersion MakeThrownWrongLibraryVersion(
    exception::WrongLibraryVersion& local);

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_EXCEPTION_H_
