#include "foundation/Utf8Compare.h"

#include <cstring>

#include "foundation/StringBase.h"
#include "foundation/Utf8ToWide.h"
#include "foundation/osdep/CharacterAttributes.h"

namespace halden {
namespace kel {

namespace {

// Bytes in [p, end); 0 for an inverted range. Computed on addresses so that
// a range larger than ptrdiff_t holds does not overflow.
uintptr_t BytesLeft(const char* p, const char* end) {
  return p < end ? reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(p) : 0;
}

// left - right, or only its sign when the difference does not fit an int32
// (a wrapped value could even have the opposite sign).
int32_t LengthOrder(uintptr_t left, uintptr_t right) {
  if (left >= right) {
    uintptr_t d = left - right;
    return d <= INT32_MAX ? static_cast<int32_t>(d) : 1;
  }
  uintptr_t d = right - left;
  return d <= INT32_MAX ? -static_cast<int32_t>(d) : -1;
}

const char* TextEnd(const char* s) { return s + std::strlen(s); }

}  // namespace

int32_t CompareUtf8Core(const char* a, const char* aEnd, const char* b, const char* bEnd,
                        bool upperCase, const osdep::CharacterAttributes* attributes) {
  if (a == nullptr) aEnd = a;
  if (b == nullptr) bEnd = b;
  while (a < aEnd && b < bEnd) {
    wchar_t left;
    wchar_t right;
    a = NextUtf8CodePoint(a, aEnd, &left);
    b = NextUtf8CodePoint(b, bEnd, &right);
    if (upperCase) {
      left = attributes->ToUpper(left);
      right = attributes->ToUpper(right);
    }
    // Decoded values lie in [0, 0x7FFFFFFF], so comparing them unsigned
    // orders them as wcsncmp does wherever wchar_t is signed or not.
    uint32_t l = static_cast<uint32_t>(left);
    uint32_t r = static_cast<uint32_t>(right);
    if (l != r) return l < r ? -1 : 1;
  }
  return LengthOrder(BytesLeft(a, aEnd), BytesLeft(b, bEnd));
}

int32_t CompareUtf8Range(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  return CompareUtf8Core(a, aEnd, b, bEnd, false, nullptr);
}

int32_t CompareUtf8(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  return CompareUtf8Range(a, TextEnd(a), b, TextEnd(b));
}

int32_t CompareUtf8RangeNoCase(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  const osdep::CharacterAttributes classic;
  return CompareUtf8Core(a, aEnd, b, bEnd, true, &classic);
}

int32_t CompareUtf8NoCase(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  return CompareUtf8RangeNoCase(a, TextEnd(a), b, TextEnd(b));
}

// Utf8String's comparison members: the functions above over its text, and
// the boolean relations over its CompareNoCase.

template <>
int32_t Utf8String::Compare(const char* s) const {
  return CompareUtf8(CStr(), s);
}

template <>
int32_t Utf8String::Compare(const Utf8String& other) const {
  return CompareUtf8Range(Begin(), End(), other.Begin(), other.End());
}

template <>
int32_t Utf8String::CompareNoCase(const char* s) const {
  return CompareUtf8NoCase(CStr(), s);
}

template <>
int32_t Utf8String::CompareNoCase(const Utf8String& other) const {
  return CompareUtf8RangeNoCase(Begin(), End(), other.Begin(), other.End());
}

template <>
int32_t Utf8String::CompareNoCase(uint32_t pos, uint32_t count, const char* s, uint32_t n) const {
  const Utf8String part(*this, pos, count);
  const Utf8String other = n == kNpos ? Utf8String(s) : Utf8String(s, n);
  return part.CompareNoCase(other);
}

template <>
bool Utf8String::EqualsNoCase(const char* s) const {
  return CompareNoCase(s) == 0;
}
template <>
bool Utf8String::EqualsNoCase(const Utf8String& other) const {
  return CompareNoCase(other) == 0;
}
template <>
bool Utf8String::NotEqualsNoCase(const char* s) const {
  return CompareNoCase(s) != 0;
}
template <>
bool Utf8String::NotEqualsNoCase(const Utf8String& other) const {
  return CompareNoCase(other) != 0;
}
template <>
bool Utf8String::LessNoCase(const char* s) const {
  return CompareNoCase(s) < 0;
}
template <>
bool Utf8String::LessNoCase(const Utf8String& other) const {
  return CompareNoCase(other) < 0;
}
template <>
bool Utf8String::GreaterNoCase(const char* s) const {
  return CompareNoCase(s) > 0;
}
template <>
bool Utf8String::GreaterNoCase(const Utf8String& other) const {
  return CompareNoCase(other) > 0;
}

}  // namespace kel
}  // namespace halden
