#include "foundation/osdep/OSException.h"

#include <cerrno>
#include <cstring>

namespace halden {
namespace kel {
namespace osdep {

namespace {

// The text of `error` from the thread-safe strerror_r (GNU or XSI form).
LocaleString ErrorText(int error) {
  char buffer[256];
  buffer[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return LocaleString(text);
#else
  if (strerror_r(error, buffer, sizeof buffer) != 0) return LocaleString("Unknown error");
  return LocaleString(buffer);
#endif
}

}  // namespace

OSException::OSException() : message_("Unknown error"), osError_(0) {}
OSException::OSException(const LocaleString& message, int32_t osError)
    : message_(message), osError_(osError) {}
OSException::OSException(const OSException& other)
    : kel::exception::Exception(other), message_(other.message_), osError_(other.osError_) {}
OSException& OSException::operator=(const OSException& other) {
  kel::exception::Exception::operator=(other);
  message_.Assign(other.message_);
  osError_ = other.osError_;
  return *this;
}
OSException::~OSException() = default;
const char* OSException::what() const noexcept { return message_.CStr(); }
int32_t OSException::GetErrorCode() const { return 42; }
int32_t OSException::GetOSErrorCode() const { return osError_; }

PosixError::PosixError(const PosixError& other) = default;
PosixError& PosixError::operator=(const PosixError& other) = default;
PosixError::PosixError() : PosixError(static_cast<int32_t>(errno)) {}
PosixError::PosixError(int32_t error) : OSException(ErrorText(error), error) {}
PosixError::PosixError(const LocaleString& message, int32_t osError)
    : OSException(message, osError) {}
PosixError::~PosixError() = default;

int32_t PosixError::GetErrorCode() const {
  int32_t e = GetOSErrorCode();
  if (e == 0) return 0;
  if (e == ENOENT) return 7;
  return OSException::GetErrorCode();
}

PosixError MakeThrownPosixErrorPath(PosixError& local, int32_t line) {
  local.SetLine(line);
  local.SetFile("path");
  PosixError thrown(local);
  return thrown;
}

PosixError MakeThrownPosixErrorSharedLibrary(PosixError& local, int32_t line) {
  local.SetLine(line);
  local.SetFile("SharedLibrary");
  PosixError thrown(local);
  return thrown;
}

exception::InvalidArgument2 MakeThrownInvalidArgument2(exception::InvalidArgument2& local) {
  local.SetLine(110);
  local.SetFile("CharacterAttributes");
  exception::InvalidArgument2 thrown(local);
  return thrown;
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
