#include "platform/quillon/ScriptedRequest.h"

#include <utility>

namespace quillon {

ScriptedRequest::ScriptedRequest() = default;
ScriptedRequest::~ScriptedRequest() = default;

void ScriptedRequest::SetFormField(const std::string& name, const std::string& value) {
  formFields_[name] = value;
}

void ScriptedRequest::SetRequestVariable(const std::string& name, const std::string& value) {
  requestVariables_[name] = value;
}

void ScriptedRequest::SetUser(const std::string& name) {
  hasUser_ = true;
  user_ = name;
}

void ScriptedRequest::ClearUser() {
  hasUser_ = false;
  user_.clear();
}

void ScriptedRequest::SetPermissions(const std::vector<std::string>& permissions) {
  permissions_ = permissions;
  permissionViews_.assign(permissions_.begin(), permissions_.end());
}

void ScriptedRequest::SetSecret(const std::string& bytes) {
  hasSecret_ = true;
  secret_ = bytes;
}

void ScriptedRequest::ClearSecret() {
  hasSecret_ = false;
  secret_.clear();
}

void ScriptedRequest::SetMethodName(const wchar_t* name) {
  info_.methodName = halden::kel::WideString(name);
}

void ScriptedRequest::FailFormField(const std::string& name, int code, int succeedFirst) {
  formFieldFailures_[name] = Failure{code, succeedFirst, 0};
}

void ScriptedRequest::FailRequestVariable(const std::string& name, int code, int succeedFirst) {
  requestVariableFailures_[name] = Failure{code, succeedFirst, 0};
}

void ScriptedRequest::FailAuthDetails(int code) { authDetailsFailure_ = code; }

size_t ScriptedRequest::Count(CallKind kind) const {
  size_t count = 0;
  for (const Call& call : calls_) count += call.kind == kind;
  return count;
}

std::vector<ScriptedRequest::CallKind> ScriptedRequest::ResponseOrder() const {
  std::vector<CallKind> order;
  for (const Call& call : calls_) {
    if (call.kind == CallKind::kSetHeader || call.kind == CallKind::kSetMimeType ||
        call.kind == CallKind::kWriteOutput || call.kind == CallKind::kSetStatusCode) {
      order.push_back(call.kind);
    }
  }
  return order;
}

std::string ScriptedRequest::Body() const {
  std::string body;
  for (const Call& call : calls_) {
    if (call.kind == CallKind::kWriteOutput) body += call.value;
  }
  return body;
}

std::string ScriptedRequest::MimeType() const {
  std::string mimeType;
  for (const Call& call : calls_) {
    if (call.kind == CallKind::kSetMimeType) mimeType = call.value;
  }
  return mimeType;
}

std::string ScriptedRequest::Header(const std::string& name) const {
  std::string value;
  for (const Call& call : calls_) {
    if (call.kind == CallKind::kSetHeader && call.name == name) value = call.value;
  }
  return value;
}

int ScriptedRequest::StatusCode() const {
  int code = -1;
  for (const Call& call : calls_) {
    if (call.kind == CallKind::kSetStatusCode) code = call.code;
  }
  return code;
}

int ScriptedRequest::Find(const std::map<std::string, std::string>& values,
                          std::map<std::string, Failure>& failures, const char* name,
                          std::string_view* value) {
  auto failure = failures.find(name);
  if (failure != failures.end() && failure->second.seen++ >= failure->second.succeedFirst) {
    return failure->second.code;
  }
  auto found = values.find(name);
  if (found == values.end()) return kNotFound;
  *value = found->second;
  return kOk;
}

int ScriptedRequest::FindFormField(const char* name, std::string_view* value) {
  calls_.push_back(Call{CallKind::kFindFormField, name, std::string(), 0});
  return Find(formFields_, formFieldFailures_, name, value);
}

int ScriptedRequest::FindRequestVariable(const char* name, std::string_view* value) {
  calls_.push_back(Call{CallKind::kFindRequestVariable, name, std::string(), 0});
  return Find(requestVariables_, requestVariableFailures_, name, value);
}

int ScriptedRequest::GetAuthDetails(AuthDetails* details) {
  calls_.push_back(Call{CallKind::kGetAuthDetails, std::string(), std::string(), 0});
  if (authDetailsFailure_ != 0) return authDetailsFailure_;
  details->hasUser = hasUser_;
  details->user = user_;
  details->permissions = permissionViews_.data();
  details->permissionCount = permissionViews_.size();
  details->hasSecret = hasSecret_;
  details->secret = secret_;
  return kOk;
}

void ScriptedRequest::SetHeader(const char* name, const char* value) {
  calls_.push_back(Call{CallKind::kSetHeader, name, value, 0});
}

void ScriptedRequest::SetMimeType(const char* mimeType) {
  calls_.push_back(Call{CallKind::kSetMimeType, std::string(), mimeType, 0});
}

void ScriptedRequest::WriteOutput(const void* data, size_t length) {
  std::string bytes;
  if (length != 0) bytes.assign(static_cast<const char*>(data), length);
  calls_.push_back(Call{CallKind::kWriteOutput, std::string(), std::move(bytes), 0});
}

void ScriptedRequest::SetStatusCode(int code) {
  calls_.push_back(Call{CallKind::kSetStatusCode, std::string(), std::string(), code});
}

}  // namespace quillon
