// Internal to the OS layer: conversions of paths and system text between
// wide text and the locale's 8-bit charset, made just before each system
// call ('?' for what the charset cannot hold).
#ifndef HALDEN_FOUNDATION_OSDEP_PATHTEXT_H_
#define HALDEN_FOUNDATION_OSDEP_PATHTEXT_H_

#include "foundation/StringBase.h"

namespace halden {
namespace kel {
namespace osdep {
namespace internal {

// The path in the locale charset.
LocaleString ToLocalePath(const WideString& path);
// NUL-terminated locale text from the system, as wide text.
WideString FromLocaleText(const char* text);

}  // namespace internal
}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_PATHTEXT_H_
