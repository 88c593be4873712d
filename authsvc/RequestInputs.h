// Reading a request's inputs through the host runtime, and checking the
// caller's rights as the host reports them.
//
// Values are read with the host's two-call protocol into locale strings.
// Nothing here keeps state, so requests call these in parallel; failures are
// reported by result, and only the strings' own exceptions (std::bad_alloc,
// halden::kel::exception::OutOfRange) pass through.
#ifndef HALDEN_AUTHSVC_REQUESTINPUTS_H_
#define HALDEN_AUTHSVC_REQUESTINPUTS_H_

#include "authsvc/HostRuntime.h"
#include "foundation/StringBase.h"

namespace authsvc {

// Reads the form field `name` into `out`. Returns 0, or the host's nonzero
// result of the second read call (out then holds unspecified bytes). A field
// with an empty value makes `out` empty; a field the host does not report
// leaves `out` as it was and returns 0.
[[nodiscard]] int ReadFormDataString(HostRequestHandle handle, const char* name,
                                     halden::kel::LocaleString& out);

// As above, and sets *present: true when the host reported the field (an
// empty value included), false when it knows none (its first call answering
// size 0), so that a missing field can be told from an empty one.
[[nodiscard]] int ReadFormDataString(HostRequestHandle handle, const char* name,
                                     halden::kel::LocaleString& out, bool* present);

// Reads the request variable `name` into `out`, as ReadFormDataString.
[[nodiscard]] int ReadRequestVariableString(HostRequestHandle handle, const char* name,
                                            halden::kel::LocaleString& out);

// True when the request variable "REQUEST_TRANSPORT" reads as "https" in any
// letter case; a missing variable or a failed read counts as false.
bool IsHttpsRequest(HostRequestHandle handle);

// Steps *cursor over leading white space and an XML declaration "<?xml ... ?>"
// whose first '?' is the one of "?>". Returns 0 with *cursor on the first byte
// after "?>", or -1 (then *cursor is unspecified): no declaration, or one that
// meets a NUL or `end` before its "?>".
// REQUIRES: *cursor <= end, and the byte at end is readable (a NUL).
[[nodiscard]] int SkipXmlDeclaration(char** cursor, const char* end);

// Asks the host for the authenticated user and the permissions granted to the
// session. *isSelf: userName is non-null and equals the user's name, ignoring
// case. *hasPermission: one of the granted names equals `permission`, ignoring
// case. Returns the host's result (0 = success); on failure both are false.
// Everything the host handed out is released before returning.
[[nodiscard]] int CheckPermission(HostRequestHandle handle, const char* userName,
                                  const char* const& permission, bool* isSelf, bool* hasPermission);

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_REQUESTINPUTS_H_
