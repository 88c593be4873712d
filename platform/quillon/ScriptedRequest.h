// A scripted request for tests: a HostRequest whose inputs a test sets up and
// which records every call that reaches it, in order.
//
// Set fields, variables, the authenticated user, the permissions and the
// session secret before the request runs; failure switches reach the host's
// error paths. Hand the service Handle() (and Info() where a run entry point
// wants the request-information object), then read Calls() or the helpers.
// Not thread-safe: one request, one thread.
#ifndef HALDEN_PLATFORM_QUILLON_SCRIPTEDREQUEST_H_
#define HALDEN_PLATFORM_QUILLON_SCRIPTEDREQUEST_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "authsvc/HostRuntime.h"
#include "foundation/StringBase.h"
#include "platform/quillon/HostRequest.h"

namespace quillon {

class ScriptedRequest final : public HostRequest {
 public:
  ScriptedRequest(const ScriptedRequest&) = delete;
  ScriptedRequest& operator=(const ScriptedRequest&) = delete;
  ScriptedRequest(ScriptedRequest&&) = delete;
  ScriptedRequest& operator=(ScriptedRequest&&) = delete;

  ScriptedRequest();
  ~ScriptedRequest() override;

  // --- Script -------------------------------------------------------------

  // Values may hold any bytes, NUL included; setting a name again replaces it.
  void SetFormField(const std::string& name, const std::string& value);
  void SetRequestVariable(const std::string& name, const std::string& value);
  // The authenticated user (none until set; ClearUser removes it).
  void SetUser(const std::string& name);
  void ClearUser();
  // The permissions granted to the session, in the order given.
  void SetPermissions(const std::vector<std::string>& permissions);
  // The session secret (none until set; ClearSecret removes it).
  void SetSecret(const std::string& bytes);
  void ClearSecret();
  // The method name that Info() reports.
  void SetMethodName(const wchar_t* name);

  // Failure switches. The first `succeedFirst` lookups of the field or
  // variable `name` answer normally, every later one answers `code`; so
  // succeedFirst 1 makes a value that is reported and then not delivered.
  void FailFormField(const std::string& name, int code, int succeedFirst = 0);
  void FailRequestVariable(const std::string& name, int code, int succeedFirst = 0);
  // GetAuthDetails answers `code` (0 switches the failure off).
  void FailAuthDetails(int code);

  HostRequestHandle Handle() { return ToHandle(this); }
  HostRequestInfo* Info() { return &info_; }

  // --- Recording ----------------------------------------------------------

  enum class CallKind {
    kFindFormField,        // name
    kFindRequestVariable,  // name
    kGetAuthDetails,
    kSetHeader,      // name, value
    kSetMimeType,    // value
    kWriteOutput,    // value: the bytes
    kSetStatusCode,  // code
  };
  struct Call {
    CallKind kind;
    std::string name;
    std::string value;
    int code;
  };

  // Every call, in the order it came.
  const std::vector<Call>& Calls() const { return calls_; }
  // How many calls of `kind` came.
  size_t Count(CallKind kind) const;
  // The kinds of the response calls (header, MIME type, output, status code)
  // in order, the lookups left out.
  std::vector<CallKind> ResponseOrder() const;
  // All output bytes, concatenated.
  std::string Body() const;
  // The last MIME type, or "" when none was set.
  std::string MimeType() const;
  // The value of the last header `name`, or "" when it was not set.
  std::string Header(const std::string& name) const;
  // The last status code, or -1 when none was set.
  int StatusCode() const;

  // HostRequest.
  int FindFormField(const char* name, std::string_view* value) override;
  int FindRequestVariable(const char* name, std::string_view* value) override;
  int GetAuthDetails(AuthDetails* details) override;
  void SetHeader(const char* name, const char* value) override;
  void SetMimeType(const char* mimeType) override;
  void WriteOutput(const void* data, size_t length) override;
  void SetStatusCode(int code) override;

 private:
  struct Failure {
    int code;
    int succeedFirst;
    int seen;
  };
  class MethodInfo final : public HostRequestInfo {
   public:
    const halden::kel::WideString& GetMethodName() const override { return methodName; }
    halden::kel::WideString methodName;
  };

  static int Find(const std::map<std::string, std::string>& values,
                  std::map<std::string, Failure>& failures, const char* name,
                  std::string_view* value);

  std::map<std::string, std::string> formFields_;
  std::map<std::string, std::string> requestVariables_;
  std::map<std::string, Failure> formFieldFailures_;
  std::map<std::string, Failure> requestVariableFailures_;
  bool hasUser_ = false;
  std::string user_;
  std::vector<std::string> permissions_;
  std::vector<std::string_view> permissionViews_;
  bool hasSecret_ = false;
  std::string secret_;
  int authDetailsFailure_ = 0;
  MethodInfo info_;
  std::vector<Call> calls_;
};

}  // namespace quillon

#endif  // HALDEN_PLATFORM_QUILLON_SCRIPTEDREQUEST_H_
