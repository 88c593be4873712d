#include "foundation/Exception.h"

#include <cstring>

#include "foundation/NumericCast.h"
#include "foundation/SafeInteger.h"
#include "foundation/Vector.h"

namespace halden {
namespace kel {
namespace exception {

// The base fields follow the polymorphic header: line, then file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(Exception) == 3 * sizeof(void*), "vptr, line, file");
#pragma GCC diagnostic pop

Exception::~Exception() = default;
const char* Exception::what() const noexcept { return "unspecified exception"; }
int32_t Exception::GetErrorCode() const { return kUnspecifiedCode; }

#define HALDEN_KEL_DEFINE_FIXED(Name, code, text)          \
  Name::~Name() = default;                                 \
  const char* Name::what() const noexcept { return text; } \
  int32_t Name::GetErrorCode() const { return code; }

HALDEN_KEL_DEFINE_FIXED(WrongLibraryVersion, kWrongLibraryVersionCode,
                        "Installed library is of the wrong version")
HALDEN_KEL_DEFINE_FIXED(OutOfRange, kOutOfRangeCode, "Out of range")
HALDEN_KEL_DEFINE_FIXED(BoundExceeded, kOutOfRangeCode,
                        "A request was made that would exceed the bounds")
HALDEN_KEL_DEFINE_FIXED(DeserializationError, kDeserializationCode, "Failed to deserialize")
HALDEN_KEL_DEFINE_FIXED(BufferOverflow, kBufferOverflowCode, "Buffer overflowed")
HALDEN_KEL_DEFINE_FIXED(InvalidSequence, kInvalidSequenceCode, "Invalid UTF8 encoding sequence")
HALDEN_KEL_DEFINE_FIXED(InvalidArgument, kInvalidArgumentCode, "Invalid argument(s)")
HALDEN_KEL_DEFINE_FIXED(InvalidLocale, kInvalidLocaleCode, "Invalid locale")
HALDEN_KEL_DEFINE_FIXED(ObjectAlreadyExists, kObjectAlreadyExistsCode, "Object already exists")
HALDEN_KEL_DEFINE_FIXED(FileReadFailed, kFileReadFailedCode, "Read file operation failed")
HALDEN_KEL_DEFINE_FIXED(FileWriteFailed, kFileWriteFailedCode, "Write file operation failed")
HALDEN_KEL_DEFINE_FIXED(FileAlreadyExists, kFileAlreadyExistsCode, "File already exists")
HALDEN_KEL_DEFINE_FIXED(NonexistentException, kNonexistentCode, "The object does not exist")
HALDEN_KEL_DEFINE_FIXED(InvalidOperation, kInvalidOperationCode, "Invalid operation")

#undef HALDEN_KEL_DEFINE_FIXED

namespace {
LocaleString Prefixed(const char* prefix, const LocaleString& text) {
  return LocaleString(LocaleString(prefix), text);
}
}  // namespace

#define HALDEN_KEL_DEFINE_MESSAGE(Name, Base, prefix)                        \
  Name::Name(const LocaleString& text) : message_(Prefixed(prefix, text)) {} \
  Name::Name(const Name& other) : Base(other), message_(other.message_) {}   \
  Name& Name::operator=(const Name& other) {                                 \
    Base::operator=(other);                                                  \
    message_.Assign(other.message_);                                         \
    return *this;                                                            \
  }                                                                          \
  Name::~Name() = default;                                                   \
  const char* Name::what() const noexcept { return message_.CStr(); }

HALDEN_KEL_DEFINE_MESSAGE(OutOfRange2, OutOfRange, "Out of range: ")
HALDEN_KEL_DEFINE_MESSAGE(BoundExceeded2, BoundExceeded,
                          "A request was made that would exceed the bounds: ")
HALDEN_KEL_DEFINE_MESSAGE(InvalidArgument2, InvalidArgument, "Invalid argument(s): ")
HALDEN_KEL_DEFINE_MESSAGE(AccessDenied, Exception, "Access denied: ")

#undef HALDEN_KEL_DEFINE_MESSAGE

int32_t AccessDenied::GetErrorCode() const { return kAccessDeniedCode; }

}  // namespace exception

namespace {
constexpr const char kLoadSharedLibraryUnit[] = "LoadSharedLibrary";
}

exception::Exception MakeThrownException(exception::Exception& local) {
  local.SetLine(214);
  local.SetFile(kLoadSharedLibraryUnit);
  exception::Exception thrown(local);
  return thrown;
}

exception::WrongLibraryVersion MakeThrownWrongLibraryVersion(
    exception::WrongLibraryVersion& local) {
  local.SetLine(218);
  local.SetFile(kLoadSharedLibraryUnit);
  exception::WrongLibraryVersion thrown(local);
  return thrown;
}

namespace internal {

void RaiseSafeIntegerOverflow(int32_t line) {
  Raise(exception::OutOfRange(), line, "SafeInteger.h");
}

void RaiseVectorIndexOutOfRange() { Raise(exception::OutOfRange(), 762, "Vector.h"); }

void RaiseNumericCastOverflow(int32_t line) {
  Raise(exception::OutOfRange(), line, "NumericCast.h");
}

}  // namespace internal
}  // namespace kel
}  // namespace halden
