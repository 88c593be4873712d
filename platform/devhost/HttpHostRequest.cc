/*
 * Holds one request's inputs and collects the response that the service sets. The constructor
 * takes over the fields, variables and permissions, while the session stays borrowed. Lookups hand
 * out views into the stored strings, so their results are good only while this object lives. The
 * setters just record values for the caller to read afterwards.
 */
#include "platform/devhost/HttpHostRequest.h"

#include <cstring>

#include "platform/devhost/SecretText.h"

namespace devhost {

namespace {
constexpr char kTransportVariable[] = "REQUEST_TRANSPORT";
}  // namespace

MethodInfo::MethodInfo(std::string_view name) {
  name_.Reserve(static_cast<uint32_t>(name.size()));
  // The step through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
  // wide character.
  for (char c : name) name_.Append(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

HttpHostRequest::HttpHostRequest(NameValueList formFields, NameValueList requestVariables,
                                 bool https, const Session* session,
                                 std::vector<std::string> permissions)
    : formFields_(std::move(formFields)),
      requestVariables_(std::move(requestVariables)),
      transport_(https ? "https" : "http"),
      session_(session),
      permissions_(session != nullptr ? std::move(permissions) : std::vector<std::string>()) {
  // The views point into permissions_, which is const and so keeps its strings in place for the
  // object's life.
  permissionViews_.assign(permissions_.begin(), permissions_.end());
}

HttpHostRequest::~HttpHostRequest() {
  WipeValues(&formFields_);
  WipeBlock(&body_);
}

int HttpHostRequest::FindFormField(const char* name, std::string_view* value) {
  const std::string* found = FindValue(formFields_, name);
  if (found == nullptr) return quillon::kNotFound;
  *value = *found;
  return quillon::kOk;
}

int HttpHostRequest::FindRequestVariable(const char* name, std::string_view* value) {
  // Tested before the list, so a query with REQUEST_TRANSPORT=https cannot make a plain connection
  // look encrypted.
  if (std::strcmp(name, kTransportVariable) == 0) {
    *value = transport_;
    return quillon::kOk;
  }
  const std::string* found = FindValue(requestVariables_, name);
  if (found == nullptr) return quillon::kNotFound;
  *value = *found;
  return quillon::kOk;
}

int HttpHostRequest::GetAuthDetails(quillon::AuthDetails* details) {
  *details = quillon::AuthDetails();
  // A missing session is no error: the caller gets kOk and must look at hasUser.
  if (session_ == nullptr) return quillon::kOk;
  details->hasUser = true;
  details->user = session_->user;
  // This array belongs to the object; the details only point to it.
  details->permissions = permissionViews_.data();
  details->permissionCount = permissionViews_.size();
  details->hasSecret = session_->hasSecret;
  if (session_->hasSecret) details->secret = session_->secret;
  return quillon::kOk;
}

void HttpHostRequest::SetHeader(const char* name, const char* value) {
  // Setting the same name twice keeps both entries, in order.
  headers_.emplace_back(name, value);
}

void HttpHostRequest::SetMimeType(const char* mimeType) {
  hasMimeType_ = true;
  mimeType_ = mimeType;
}

void HttpHostRequest::WriteOutput(const void* data, size_t length) {
  // With length 0 `data` is not touched, so it may be null then.
  if (length != 0) AppendWiping(&body_, std::string_view(static_cast<const char*>(data), length));
}

void HttpHostRequest::SetStatusCode(int code) { statusCode_ = code; }

}  // namespace devhost
