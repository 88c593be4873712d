// One HTTP request as the service sees it through the host runtime: the form
// fields of its body, its request variables, its session's authentication
// details (the user's permissions as the store holds them for this request),
// and the response the service sets. The form fields and the answer body are
// wiped when the object goes (the body also as it grows): they may carry
// passwords and credentials.
//
// Request variables are the query string's pairs, except "REQUEST_TRANSPORT",
// which the host answers itself ("https" or "http") whatever the query holds.
// One object serves one request on one thread (quillon::HostRequest's rule);
// the session record must outlive it.
#ifndef HALDEN_PLATFORM_DEVHOST_HTTPHOSTREQUEST_H_
#define HALDEN_PLATFORM_DEVHOST_HTTPHOSTREQUEST_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authsvc/HostRuntime.h"
#include "foundation/StringBase.h"
#include "platform/devhost/SessionTable.h"
#include "platform/devhost/UrlEncoded.h"
#include "platform/quillon/HostRequest.h"

namespace devhost {

// The request-information object: reports the method name.
class MethodInfo final : public HostRequestInfo {
 public:
  // `name` is ASCII (the route admits letters, digits and "_" only).
  explicit MethodInfo(std::string_view name);
  const halden::kel::WideString& GetMethodName() const override { return name_; }

 private:
  halden::kel::WideString name_;
};

class HttpHostRequest final : public quillon::HostRequest {
 public:
  // `session` may be null (a request without a session: no user, no secret,
  // and `permissions` unused); `permissions` are the session user's.
  HttpHostRequest(NameValueList formFields, NameValueList requestVariables, bool https,
                  const Session* session, std::vector<std::string> permissions = {});
  ~HttpHostRequest() override;

  HostRequestHandle Handle() { return quillon::ToHandle(this); }

  // The response as the service left it.
  int StatusCode() const { return statusCode_; }  // -1 when none was set
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
  bool HasMimeType() const { return hasMimeType_; }
  const std::string& MimeType() const { return mimeType_; }
  std::string& Body() { return body_; }

  // quillon::HostRequest.
  int FindFormField(const char* name, std::string_view* value) override;
  int FindRequestVariable(const char* name, std::string_view* value) override;
  int GetAuthDetails(quillon::AuthDetails* details) override;
  void SetHeader(const char* name, const char* value) override;
  void SetMimeType(const char* mimeType) override;
  void WriteOutput(const void* data, size_t length) override;
  void SetStatusCode(int code) override;

 private:
  NameValueList formFields_;
  const NameValueList requestVariables_;
  const char* const transport_;
  const Session* const session_;
  const std::vector<std::string> permissions_;
  std::vector<std::string_view> permissionViews_;

  int statusCode_ = -1;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool hasMimeType_ = false;
  std::string mimeType_;
  std::string body_;
};

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_HTTPHOSTREQUEST_H_
