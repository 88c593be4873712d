#include "platform/haldenauth/DataObjects.h"

#include <crypto++/misc.h>

#include <string_view>

namespace haldenauth {
namespace {

halden::kel::LocaleString ToLocaleString(std::string_view text) {
  // Names and credentials are checked to a few hundred bytes.
  return halden::kel::LocaleString(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

UserObject::UserObject(UserRecord record, bool withCredential)
    : record_(std::move(record)),
      withCredential_(withCredential),
      name_(ToLocaleString(record_.name)),
      credential_(ToLocaleString(record_.credential)) {}

UserObject::~UserObject() {
  // The whole block, terminator included: it is exactly the text's size.
  CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(credential_.Begin()),
                             static_cast<size_t>(credential_.Capacity()) + 1);
}

uint32_t UserObject::Serialize(char** cursor, char* end) {
  return SerializeWith(cursor, end,
                       [this](XmlSink& sink) { WriteUser(sink, record_, withCredential_); });
}

uint32_t GroupObject::Serialize(char** cursor, char* end) {
  return SerializeWith(cursor, end, [this](XmlSink& sink) { WriteGroup(sink, record_); });
}

uint32_t GroupListObject::Serialize(char** cursor, char* end) {
  std::lock_guard<std::mutex> hold(mutex_);
  return SerializeWith(cursor, end, [this](XmlSink& sink) {
    sink.Markup("<Groups>");
    for (const GroupRecord& record : *records_) WriteGroup(sink, record);
    for (const auto& group : appended_) WriteGroup(sink, group->Record());
    sink.Markup("</Groups>");
  });
}

void GroupListObject::Append(const authsvc::RefPtr<authlib::AuthGroup>& group) {
  GroupObject* ours = dynamic_cast<GroupObject*>(group.Get());
  if (ours == nullptr) return;
  authsvc::RefPtr<GroupObject> held(ours);
  std::lock_guard<std::mutex> hold(mutex_);
  appended_.push_back(held);
}

std::vector<GroupRecord> GroupListObject::Records() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<GroupRecord> out(*records_);
  for (const auto& group : appended_) out.push_back(group->Record());
  return out;
}

uint32_t GroupListV2Object::Serialize(char** cursor, char* end) {
  return SerializeWith(
      cursor, end, [this](XmlSink& sink) { WriteGroups(sink, Generation::kSecond, *records_); });
}

}  // namespace haldenauth
