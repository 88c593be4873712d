#include "platform/devhost/SecretText.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "authsvc/SecureBlock.h"

namespace devhost {

void AppendWiping(std::string* text, std::string_view more, size_t maxCapacity) {
  const size_t needed = text->size() + more.size();
  if (needed > text->capacity()) {
    std::string grown;
    const size_t doubled = text->capacity() > SIZE_MAX / 2 ? SIZE_MAX : 2 * text->capacity();
    grown.reserve(std::max(needed, std::min(doubled, maxCapacity)));
    grown.assign(*text);
    WipeBlock(text);
    text->swap(grown);
  }
  text->append(more.data(), more.size());
}

void WipeBlock(std::string* text) {
  text->resize(text->capacity());  // within the block: nothing moves
  authsvc::internal::WipeString(*text);
  text->clear();
}

void SetSecretContent(httplib::Response& res, std::string* body, const std::string& type) {
  if (body->empty()) {
    res.set_content(std::string(), type.c_str());
    return;
  }
  std::shared_ptr<std::string> owned(new std::string(std::move(*body)), [](std::string* text) {
    WipeBlock(text);
    delete text;
  });
  WipeBlock(body);
  const size_t length = owned->size();
  res.set_content_provider(
      length, type.c_str(), [owned](size_t offset, size_t wanted, httplib::DataSink& sink) {
        return sink.write(owned->data() + offset, std::min(wanted, owned->size() - offset));
      });
}

}  // namespace devhost
