// Three-way comparison of UTF-8 text by code point.
//
// Every comparison answers an int32 whose sign is the order: negative when
// the left operand orders first, 0 when equal, positive when it orders last.
// Code points are compared by value; when one side runs out, the numbers of
// bytes left decide, so a proper prefix orders first. The case-insensitive
// forms upper-case through the classic "C" locale (ASCII letters only),
// whatever the process's locale. Malformed UTF-8 that the walk reaches
// raises exception::InvalidSequence (unit "Utf8ToWide"). No shared state;
// callable from any thread. Utf8String's Compare and CompareNoCase members
// are these functions over the string's text.
#ifndef HALDEN_FOUNDATION_UTF8COMPARE_H_
#define HALDEN_FOUNDATION_UTF8COMPARE_H_

#include <cstdint>

namespace halden {
namespace kel {

namespace osdep {
class CharacterAttributes;
}  // namespace osdep

// Compares [a, aEnd) with [b, bEnd). With upperCase set each code point is
// replaced by attributes' wide upper-case mapping first. A null or inverted
// range counts as empty; an empty range orders before any non-empty one
// without anything being decoded. A difference of byte counts that does not
// fit an int32 answers its sign. REQUIRES: attributes != null when upperCase.
int32_t CompareUtf8Core(const char* a, const char* aEnd, const char* b, const char* bEnd,
                        bool upperCase, const osdep::CharacterAttributes* attributes);

// Case-sensitive, over two ranges.
int32_t CompareUtf8Range(const char* a, const char* aEnd, const char* b, const char* bEnd);
// Case-sensitive, over two NUL-terminated texts; null counts as "".
int32_t CompareUtf8(const char* a, const char* b);

// Case-insensitive (classic locale), over two ranges.
int32_t CompareUtf8RangeNoCase(const char* a, const char* aEnd, const char* b, const char* bEnd);
// Case-insensitive (classic locale), over two NUL-terminated texts; null
// counts as "".
int32_t CompareUtf8NoCase(const char* a, const char* b);

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_UTF8COMPARE_H_
