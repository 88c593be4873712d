#include "platform/devhost/UrlEncoded.h"

#include "authsvc/SecureBlock.h"

namespace devhost {
namespace {

int HexValue(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeUrlComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool ParseUrlEncoded(std::string_view text, size_t maxPairs, NameValueList* list) {
  list->clear();
  size_t pairs = 0;
  for (size_t begin = 0; begin <= text.size();) {
    size_t end = text.find('&', begin);
    if (end == std::string_view::npos) end = text.size();
    if (end > begin && ++pairs > maxPairs) return false;
    begin = end + 1;
  }
  list->reserve(pairs);
  for (size_t begin = 0; begin <= text.size();) {
    size_t end = text.find('&', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(begin, end - begin);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      if (equals == std::string_view::npos) {
        list->emplace_back(DecodeUrlComponent(pair), std::string());
      } else {
        list->emplace_back(DecodeUrlComponent(pair.substr(0, equals)),
                           DecodeUrlComponent(pair.substr(equals + 1)));
      }
    }
    begin = end + 1;
  }
  return true;
}

void WipeValues(NameValueList* list) {
  for (auto& pair : *list) {
    authsvc::internal::WipeString(pair.second);
  }
}

const std::string* FindValue(const NameValueList& list, std::string_view name) {
  for (const auto& pair : list) {
    if (pair.first == name) return &pair.second;
  }
  return nullptr;
}

}  // namespace devhost
