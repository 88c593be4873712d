// Reading a request's inputs through the host runtime.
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

// Reads the request variable `name` into `out`, as ReadFormDataString.
[[nodiscard]] int ReadRequestVariableString(HostRequestHandle handle, const char* name,
                                            halden::kel::LocaleString& out);

// True when the request variable "REQUEST_TRANSPORT" reads as "https" in any
// letter case; a missing variable or a failed read counts as false.
bool IsHttpsRequest(HostRequestHandle handle);

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_REQUESTINPUTS_H_
