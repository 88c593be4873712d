#include "platform/haldenauth/StatusReport.h"

#include <vector>

#include "foundation/StringBase.h"

namespace haldenauth {
namespace {

// Decodes UTF-8; a byte that starts no valid sequence becomes "?".
std::vector<wchar_t> Widen(const std::string& text) {
  std::vector<wchar_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = c < 0x80             ? 0
                   : (c & 0xE0) == 0xC0 ? 1
                   : (c & 0xF0) == 0xE0 ? 2
                   : (c & 0xF8) == 0xF0 ? 3
                                        : 4;
    uint32_t value = extra == 0   ? c
                     : extra == 1 ? (c & 0x1F)
                     : extra == 2 ? (c & 0x0F)
                                  : (c & 0x07);
    bool ok = extra < 4 && text.size() - i > extra;
    for (size_t k = 1; ok && k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      ok = (d & 0xC0) == 0x80;
      value = (value << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back(L'?');
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(value));
    i += extra + 1;
  }
  return out;
}

}  // namespace

void Fail(halden::kel::Status& status, int32_t code, const std::string& message) noexcept {
  status.code = code;
  status.ClearMessage();
  try {
    const std::vector<wchar_t> wide = Widen(message);
    const halden::kel::WideString text(wide.data(), static_cast<uint32_t>(wide.size()));
    status.SetMessage(&text);
  } catch (...) {
    // The code tells the failure; the message is lost with the memory.
  }
}

}  // namespace haldenauth
