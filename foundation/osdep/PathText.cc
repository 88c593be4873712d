#include "foundation/osdep/PathText.h"

#include <cstring>

namespace halden {
namespace kel {
namespace osdep {
namespace internal {

// Interim byte-wise form (ASCII kept, anything else '?'); replaced by the
// charset conversion of the string types.
LocaleString ToLocalePath(const WideString& path) {
  LocaleString out(path.Length(), '?');
  for (uint32_t i = 0; i < path.Length(); ++i) {
    if (static_cast<uint32_t>(path[i]) < 0x80) out[i] = static_cast<char>(path[i]);
  }
  return out;
}

WideString FromLocaleText(const char* text) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(text));
  WideString out(n, L'?');
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) out[i] = static_cast<wchar_t>(c);
  }
  return out;
}

}  // namespace internal
}  // namespace osdep
}  // namespace kel
}  // namespace halden
