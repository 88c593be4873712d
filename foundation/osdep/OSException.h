// Operating-system exceptions of the foundation.
//
// OSException carries a message and an operating-system error number;
// PosixError is what the OS layer raises right after a failed system call.
// Type information is exported (see foundation/Export.h). Values; each owns
// its message.
//
// Layout: Exception's | LocaleString message | int32 osError
// Virtual slots: ~dtor, deleting ~dtor, what, GetErrorCode, GetOSErrorCode.
#ifndef HALDEN_FOUNDATION_OSDEP_OSEXCEPTION_H_
#define HALDEN_FOUNDATION_OSDEP_OSEXCEPTION_H_

#include <cstdint>

#include "foundation/Exception.h"

namespace halden {
namespace kel {
namespace osdep {

class HALDEN_KEL_EXPORT OSException : public exception::Exception {
 public:
  OSException(const OSException& other);
  OSException& operator=(const OSException& other);

  // message "Unknown error", osError 0.
  OSException();
  OSException(const LocaleString& message, int32_t osError);
  ~OSException() override;

  const char* what() const noexcept override;
  // 42.
  int32_t GetErrorCode() const override;
  virtual int32_t GetOSErrorCode() const;

 private:
  LocaleString message_;
  int32_t osError_;
};

class HALDEN_KEL_EXPORT PosixError : public OSException {
 public:
  PosixError(const PosixError& other);
  PosixError& operator=(const PosixError& other);

  // The strerror text of the current errno, and that errno (read once, first).
  PosixError();
  // The strerror text of `error`, and `error`.
  explicit PosixError(int32_t error);
  PosixError(const LocaleString& message, int32_t osError);
  ~PosixError() override;

  // 0 when osError is 0, 7 when it is ENOENT, else 42.
  int32_t GetErrorCode() const override;
};

// Shared raise helpers: each records `line` and the unit on `local` and
// answers the object to throw.
HALDEN_KEL_EXPORT PosixError MakeThrownPosixErrorPath(PosixError& local, int32_t line);
HALDEN_KEL_EXPORT PosixError MakeThrownPosixErrorSharedLibrary(PosixError& local, int32_t line);
HALDEN_KEL_EXPORT exception::InvalidArgument2 MakeThrownInvalidArgument2(
    exception::InvalidArgument2& local);

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_OSEXCEPTION_H_
