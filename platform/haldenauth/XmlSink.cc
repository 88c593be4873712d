#include "platform/haldenauth/XmlSink.h"

#include <cstring>

#include "foundation/Exception.h"
#include "foundation/SafeInteger.h"

namespace haldenauth {

void XmlSink::Put(const char* bytes, uint32_t n) {
  const uint32_t total = halden::kel::SafeInteger::Add(count_, n);
  if (cursor_ != nullptr) {
    if (end_ < cursor_ || static_cast<uint32_t>(end_ - cursor_) < n) {
      halden::kel::Raise(halden::kel::exception::BufferOverflow(), __LINE__, "XmlSink.cc");
    }
    std::memcpy(cursor_, bytes, n);
    cursor_ += n;
  }
  count_ = total;
}

void XmlSink::Markup(std::string_view text) {
  if (text.size() > UINT32_MAX) {
    halden::kel::Raise(halden::kel::exception::OutOfRange(), __LINE__, "XmlSink.cc");
  }
  Put(text.data(), static_cast<uint32_t>(text.size()));
}

void XmlSink::PutEscaped(std::string_view text, bool attribute) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '\r':
        entity = "&#13;";
        break;
      case '"':
        entity = attribute ? "&quot;" : nullptr;
        break;
      case '\t':
        entity = attribute ? "&#9;" : nullptr;
        break;
      case '\n':
        entity = attribute ? "&#10;" : nullptr;
        break;
      default:
        break;
    }
    if (entity == nullptr) continue;
    Markup(text.substr(start, i - start));
    Markup(entity);
    start = i + 1;
  }
  Markup(text.substr(start));
}

void XmlSink::Text(std::string_view text) { PutEscaped(text, false); }

void XmlSink::Attribute(std::string_view name, std::string_view value) {
  Markup(" ");
  Markup(name);
  Markup("=\"");
  PutEscaped(value, true);
  Markup("\"");
}

}  // namespace haldenauth
