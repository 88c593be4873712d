// Conversion members of the string template: constructors, assignments,
// appends and concatenations across the element widths and charsets.
#include <cstring>
#include <cwchar>

#include "foundation/Exception.h"
#include "foundation/Memory.h"
#include "foundation/SafeInteger.h"
#include "foundation/StringBase.h"
#include "foundation/Utf8ToWide.h"
#include "foundation/WideToUtf8.h"
#include "foundation/osdep/IConv.h"

namespace halden {
namespace kel {

namespace {

// Goes to Raise together with __LINE__, so the position a raise here reports shifts whenever lines
// are added above it.
constexpr const char kUnit[] = "StringConvert.cc";

// The length of a C text, which must fit the 32-bit counts.
template <typename T>
uint32_t TextLength(const T* s) {
  // A null text counts as empty; strlen and wcslen must not be given null.
  if (s == nullptr) return 0;
  size_t n;
  if constexpr (std::is_same<T, char>::value) {
    n = std::strlen(s);
  } else {
    n = std::wcslen(s);
  }
  // Only lengths above 0xFFFFFFFF raise. Exactly 0xFFFFFFFF passes, so code that adds a terminator
  // slot needs its own checked addition.
  if (n > UINT32_C(0xFFFFFFFF)) Raise(exception::OutOfRange(), __LINE__, kUnit);
  return static_cast<uint32_t>(n);
}

template <typename T>
uint32_t RangeLength(const T* first, const T* last) {
  // An inverted range is turned away before the subtraction, because a negative difference cast to
  // size_t would become a huge length.
  if (first == nullptr || last <= first) return 0;
  size_t n = static_cast<size_t>(last - first);
  if (n > UINT32_C(0xFFFFFFFF)) Raise(exception::OutOfRange(), __LINE__, kUnit);
  return static_cast<uint32_t>(n);
}

// The conversion of the 8-bit side whose charset tag is C: Bound answers the
// output elements needed for a source (it may validate the source), Convert
// converts the source into [out, outEnd) and answers the converted end.
template <typename C>
struct Codec;

// iconv routes.
struct IconvCodec {
  // The source's pointer type selects the overload: wide input means narrow output, measured in
  // bytes, and char input means wide output, measured in wchar_t elements.
  static uint32_t Bound(const char* charset, const wchar_t* p, const wchar_t* e) {
    return osdep::MaxNarrowBytesForWide(p, e, charset);
  }
  static uint32_t Bound(const char* charset, const char* p, const char* e) {
    return osdep::MaxWideCountForNarrow(p, e, charset);
  }
  static char* Convert(const char* charset, const wchar_t* p, const wchar_t* e, char* out,
                       char* outEnd) {
    // outEnd goes in by address as the limit of the output and comes back as the end of what was
    // written. It is this function's own copy, so the caller's limit stays as it was.
    osdep::IConvFromWide(p, e, out, &outEnd, charset);
    return outEnd;
  }
  static wchar_t* Convert(const char* charset, const char* p, const char* e, wchar_t* out,
                          wchar_t* outEnd) {
    osdep::IConvToWide(p, e, charset, out, &outEnd);
    return outEnd;
  }
};

template <>
struct Codec<wchar_t> {
  static constexpr const char* kCharset = "";
  // From is deduced from the source pointer, so this one template serves both directions and
  // leaves the choice to IconvCodec's overloads.
  template <typename From>
  static uint32_t Bound(const From* p, const From* e) {
    return IconvCodec::Bound(kCharset, p, e);
  }
  template <typename From, typename To>
  static To* Convert(const From* p, const From* e, To* out, To* outEnd) {
    return IconvCodec::Convert(kCharset, p, e, out, outEnd);
  }
};

template <>
struct Codec<AsciiCharset> {
  static constexpr const char* kCharset = "US-ASCII";
  template <typename From>
  static uint32_t Bound(const From* p, const From* e) {
    return IconvCodec::Bound(kCharset, p, e);
  }
  template <typename From, typename To>
  static To* Convert(const From* p, const From* e, To* out, To* outEnd) {
    return IconvCodec::Convert(kCharset, p, e, out, outEnd);
  }
};

// UTF-8 bypasses iconv. Its converters answer a count of elements rather than an end pointer,
// hence the out + count below.
template <>
struct Codec<Utf8Charset> {
  static uint32_t Bound(const wchar_t* p, const wchar_t* e) { return Utf8Length(p, e); }
  // Walks and validates the whole source, so malformed or cut UTF-8 raises before any storage is
  // allocated or grown. The bytes 41 C3 A9 count as 2 wide characters.
  static uint32_t Bound(const char* p, const char* e) { return CountUtf8CodePoints(p, e); }
  static char* Convert(const wchar_t* p, const wchar_t* e, char* out, char* outEnd) {
    return out + ConvertWideToUtf8(p, e, out, outEnd);
  }
  static wchar_t* Convert(const char* p, const char* e, wchar_t* out, wchar_t* outEnd) {
    return out + ConvertUtf8ToWide(p, e, out, outEnd);
  }
};

}  // namespace

// Reaches the fields of the strings for the converting builders.
struct StringConverter {
  // Builds the storage of a string under construction from the n source
  // elements at p through the codec of the 8-bit side's tag. On a raise the
  // block is freed and the string owns nothing.
  template <typename Tag, typename S, typename From>
  static void Build(S& s, const From* p, uint32_t n) {
    using To = typename S::value_type;
    // A null pointer counts as empty even when n is not zero, and the codecs are never called
    // without source elements.
    if (p == nullptr || n == 0) {
      s.AllocateExact(0);
      return;
    }
    // Bound runs before the allocation, so a raise from it leaves nothing to free.
    uint32_t m = Codec<Tag>::Bound(p, p + n);
    // One slot more than the bound, for the terminator. Both steps are checked: m = 0xFFFFFFFF
    // would wrap to 0 slots, and with a four-byte wchar_t 0x40000000 slots would wrap to 0 bytes,
    // while Convert would still be told it has room for m elements.
    uint32_t slots = SafeInteger::Add(m, 1);
    To* block =
        static_cast<To*>(Allocate(SafeInteger::Multiply(slots, static_cast<uint32_t>(sizeof(To)))));
    To* end;
    // This runs inside a constructor, and the destructor of an object whose constructor throws
    // does not run, so the block has to be freed here. The string's fields are set only after the
    // conversion has succeeded.
    try {
      end = Codec<Tag>::Convert(p, p + n, block, block + m);
    } catch (...) {
      Free(block);
      throw;
    }
    *end = To(0);
    s.begin_ = block;
    s.end_ = end;
    // Capacity leaves out the terminator's slot. When Bound overestimates, end lies below block +
    // m and the difference remains as spare room for later appends.
    s.capacityEnd_ = block + m;
  }

  // Converts the n source elements at p into the spare space at s's end.
  template <typename Tag, typename S, typename From>
  static void Append(S& s, const From* p, uint32_t n) {
    using To = typename S::value_type;
    if (p == nullptr || n == 0) return;
    uint32_t m = Codec<Tag>::Bound(p, p + n);
    // With 3 elements stored, a capacity of 5 and m = 4, the spare room is 2, so the string grows.
    // s.end_ is read again for the conversion afterwards, since growing may move the storage.
    if (static_cast<uint32_t>(s.capacityEnd_ - s.end_) < m) s.GrowBy(m);
    // s.end_ changes only if Convert returns. A conversion that raises midway may already have
    // overwritten the old terminator, so the handler writes it back and the string keeps its
    // former text.
    try {
      s.end_ = Codec<Tag>::Convert(p, p + n, s.end_, s.end_ + m);
    } catch (...) {
      *s.end_ = To(0);
      throw;
    }
    *s.end_ = To(0);
  }
};

// The charset tag of the 8-bit side of a conversion into or out of a string
// of tag C with element T; for WideString the source's tag C2.
template <typename T, typename C, typename C2>
using RouteTag = std::conditional_t<std::is_same<T, wchar_t>::value, C2, C>;

// RouteTag takes the tag from the 8-bit side: Utf8String from WideString uses its own tag,
// WideString from Utf8String uses the source's.
template <typename T, typename W, typename C>
template <typename C2>
StringBase<T, W, C>::StringBase(const StringBase<OtherChar, wchar_t, C2>& other) {
  StringConverter::Build<RouteTag<T, C, C2>>(*this, other.CStr(), other.Length());
}

// Both sides have the same element width, so the elements are copied as they are and no codec
// runs.
template <typename T, typename W, typename C>
template <typename C2, typename>
StringBase<T, W, C>::StringBase(const StringBase<T, W, C2>& other)
    : StringBase(other.CStr(), other.Length()) {}

// A raw pointer carries no charset tag, so the string's own tag C selects the codec, for
// WideString too.
template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const OtherChar* s) {
  StringConverter::Build<C>(*this, s, TextLength(s));
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const OtherChar* p, uint32_t n) {
  StringConverter::Build<C>(*this, p, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const OtherChar* first, const OtherChar* last) {
  StringConverter::Build<C>(*this, first, RangeLength(first, last));
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Assign(const OtherChar* p, uint32_t n) {
  // The new text is built completely before the swap, so a raise leaves this string unchanged. The
  // old storage goes away with converted.
  StringBase converted(p, n);
  Swap(converted);
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Assign(const OtherChar* s) {
  Assign(s, TextLength(s));
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Append(const OtherChar* p, uint32_t n) {
  StringConverter::Append<C>(*this, p, n);
  return *this;
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Append(const OtherChar* s) {
  return Append(s, TextLength(s));
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Append(const OtherString& other, uint32_t pos,
                                                 uint32_t count) {
  uint32_t length = other.Length();
  // Checked before the subtraction below, which would wrap for a larger pos. A pos equal to the
  // length is allowed and appends nothing.
  if (pos > length) {
    Raise(exception::OutOfRange2(LocaleString("String offset out of range")), __LINE__, kUnit);
  }
  uint32_t n = length - pos;
  // pos and count are in elements of the source, not of the converted output. With length 5, pos 3
  // and count 10, n is 2.
  if (count < n) n = count;
  return Append(other.CStr() + pos, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Append(const OtherString& other) {
  return Append(other, 0, kNpos);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::operator+=(const OtherString& other) {
  return Append(other);
}

namespace {

// Works on a copy of a, so a raise from Append leaves both operands untouched.
template <typename S, typename Source>
S Concatenate(const S& a, const Source& b) {
  S result(a);
  result.Append(b);
  return result;
}

}  // namespace

// In each of these operators the left operand fixes the result's type and charset, and the right
// one is converted to it.
LocaleString operator+(const LocaleString& a, const WideString& b) { return Concatenate(a, b); }
LocaleString operator+(const LocaleString& a, const wchar_t* b) { return Concatenate(a, b); }
AsciiString operator+(const AsciiString& a, const WideString& b) { return Concatenate(a, b); }
AsciiString operator+(const AsciiString& a, const wchar_t* b) { return Concatenate(a, b); }
Utf8String operator+(const Utf8String& a, const WideString& b) { return Concatenate(a, b); }
Utf8String operator+(const Utf8String& a, const wchar_t* b) { return Concatenate(a, b); }
WideString operator+(const WideString& a, const LocaleString& b) { return Concatenate(a, b); }
WideString operator+(const WideString& a, const char* b) { return Concatenate(a, b); }

// The members of this file, for each of the four types. O is the other
// width's element type.
#define HALDEN_KEL_INSTANTIATE_CONVERSIONS(S, O)                          \
  template S::StringBase(const O* s);                                     \
  template S::StringBase(const O* p, uint32_t n);                         \
  template S::StringBase(const O* first, const O* last);                  \
  template void S::Assign(const O* p, uint32_t n);                        \
  template void S::Assign(const O* s);                                    \
  template S& S::Append(const O* p, uint32_t n);                          \
  template S& S::Append(const O* s);                                      \
  template S& S::Append(const S::OtherString& other, uint32_t, uint32_t); \
  template S& S::Append(const S::OtherString& other);                     \
  template S& S::operator+=(const S::OtherString& other);

// The member definitions live in this .cc, so other units can link only against what is
// instantiated here. A further string type needs its own line.
HALDEN_KEL_INSTANTIATE_CONVERSIONS(LocaleString, wchar_t)
HALDEN_KEL_INSTANTIATE_CONVERSIONS(AsciiString, wchar_t)
HALDEN_KEL_INSTANTIATE_CONVERSIONS(Utf8String, wchar_t)
HALDEN_KEL_INSTANTIATE_CONVERSIONS(WideString, char)

#undef HALDEN_KEL_INSTANTIATE_CONVERSIONS

template LocaleString::StringBase(const WideString& other);
// The constructors taking another string type are templates over the source's tag, which the macro
// does not cover; each supported pair is listed by hand.
template AsciiString::StringBase(const WideString& other);
template Utf8String::StringBase(const WideString& other);
template WideString::StringBase(const LocaleString& other);
template WideString::StringBase(const AsciiString& other);
template WideString::StringBase(const Utf8String& other);
// The one same-width pair: ASCII text is already valid UTF-8, so a plain copy is enough.
template Utf8String::StringBase(const AsciiString& other);

}  // namespace kel
}  // namespace halden
