// Three-way comparison of 8-bit and wide text, case-sensitive and
// case-insensitive, over C strings and over ranges [begin, end).
//
// Every function answers an int32 whose sign is the order (negative: the left
// operand orders first; 0: equal). 8-bit elements compare as unsigned bytes;
// the case-insensitive forms map each byte through the C library's toupper
// (each wide character through towupper) under the calling thread's current
// locale. A null C string, or a range whose begin is null, is empty. No
// state; nothing allocates or raises. The string types offer the same rules
// as members (foundation/StringBase.h).
#ifndef HALDEN_FOUNDATION_STRINGCOMPARE_H_
#define HALDEN_FOUNDATION_STRINGCOMPARE_H_

#include <cstdint>

namespace halden {
namespace kel {

// Case-insensitive, up to the first NUL of either string: the difference of
// the upper-cased bytes where they first differ (the NUL counts as a byte).
int32_t CompareNoCase(const char* a, const char* b);
// Case-insensitive over two ranges: the difference of the first pair of
// upper-cased bytes that differ; else the difference of the lengths (its
// sign, -1 or 1, when the difference does not fit an int32).
int32_t CompareNoCaseRange(const char* a, const char* aEnd, const char* b, const char* bEnd);
// Wide forms of the two above, through towupper; two characters compare as
// wcsncmp of the one-character sequences does.
int32_t CompareNoCaseWide(const wchar_t* a, const wchar_t* b);
int32_t CompareNoCaseWideRange(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                               const wchar_t* bEnd);

// Case-sensitive: strcmp, the byte range rule, wcscmp, the wide range rule.
int32_t CompareStrings(const char* a, const char* b);
int32_t CompareRange(const char* a, const char* aEnd, const char* b, const char* bEnd);
int32_t CompareWideStrings(const wchar_t* a, const wchar_t* b);
int32_t CompareWideRange(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                         const wchar_t* bEnd);

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_STRINGCOMPARE_H_
