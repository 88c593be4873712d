// Decoding of application/x-www-form-urlencoded text: query strings and form
// bodies. Stateless and thread-safe.
#ifndef HALDEN_PLATFORM_DEVHOST_URLENCODED_H_
#define HALDEN_PLATFORM_DEVHOST_URLENCODED_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devhost {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// Decodes one component: "+" becomes a blank and "%XY" (two hex digits) the
// byte 0xXY, NUL included; a "%" not followed by two hex digits stays as it is.
std::string DecodeUrlComponent(std::string_view text);

// Splits `text` at "&" into name=value pairs, in order, and decodes both
// sides into *list (replacing what it held). A pair without "=" has an empty
// value; empty pairs are skipped; the value runs from the first "=" to the
// next "&", so "x=ab==" gives "ab==". Returns false, with *list empty, when
// `text` holds more than `maxPairs` pairs: what a list takes stays within a
// bound however many separators the text has. The pairs are counted before
// any is stored, and the list is allocated once, so no value is left behind
// in a block it grew out of.
[[nodiscard]] bool ParseUrlEncoded(std::string_view text, size_t maxPairs, NameValueList* list);

// Overwrites every value of `list` with zero bytes (names are kept).
void WipeValues(NameValueList* list);

// The value of the first pair named `name`, or null.
const std::string* FindValue(const NameValueList& list, std::string_view name);

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_URLENCODED_H_
