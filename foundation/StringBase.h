// The one string template of the foundation and its four instantiations.
//
//   StringBase<char, wchar_t, wchar_t>  8-bit text in the locale's charset
//   AsciiString                         8-bit US-ASCII text
//   Utf8String                          8-bit UTF-8 text
//   WideString                          UCS-4 text in 4-byte wchar_t
//
// A string is a plain value without synchronisation; distinct strings may be
// used from distinct threads. It owns exactly one C-heap block (Allocate /
// Reallocate / Free) and keeps a NUL element after its last character. Moving
// the block (refit, growth) invalidates pointers into it. Sizes and positions
// are 32-bit; a position of 0xFFFFFFFF (-1) means "to the end" or "not found".
//
// Layout, shared with other binaries (three pointers, nothing else):
//
//   +-------------+-----------+-------------------+
//   | T* begin    | T* end    | T* capacityEnd    |
//   +-------------+-----------+-------------------+
//   block: [begin, capacityEnd] holds capacity + 1 elements; *end == 0.
#ifndef HALDEN_FOUNDATION_STRINGBASE_H_
#define HALDEN_FOUNDATION_STRINGBASE_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace halden {
namespace kel {

// Charset tags of the 8-bit instantiations. The locale string uses wchar_t as
// its tag; the wide string is StringBase<wchar_t, wchar_t, wchar_t>.
struct AsciiCharset {};
struct Utf8Charset {};

template <typename T, typename W, typename C>
class StringBase;

using AsciiString = StringBase<char, wchar_t, AsciiCharset>;
using Utf8String = StringBase<char, wchar_t, Utf8Charset>;
using WideString = StringBase<wchar_t, wchar_t, wchar_t>;
// Shorthand for StringBase<char, wchar_t, wchar_t>, the 8-bit string in the
// character set of the process's locale.
using LocaleString = StringBase<char, wchar_t, wchar_t>;

// T: element type; W: the wide element type the text converts to; C: the
// charset tag that selects the conversion towards wide text.
template <typename T, typename W, typename C>
class StringBase {
 public:
  using value_type = T;
  static constexpr uint32_t kNpos = UINT32_C(0xFFFFFFFF);

  // Copies are deep and exact-size. There is no move: a live string always
  // owns a block, so a moved-from string would have to allocate anyway.
  StringBase(const StringBase& other);
  StringBase& operator=(const StringBase& other) {
    Assign(other);
    return *this;
  }

  // Every constructor builds an exact-size block (capacity == length). Sizes
  // are checked with SafeInteger before anything is allocated; a C text or a
  // range longer than 0xFFFFFFFF elements raises OutOfRange.
  StringBase();
  StringBase(const T* s);  // NOLINT: implicit from C text; null gives "".
  // The n elements at p, NUL elements included; a null p gives "".
  StringBase(const T* p, uint32_t n);
  // The elements in [first, last). REQUIRES: first <= last.
  StringBase(const T* first, const T* last);
  // n copies of ch.
  StringBase(uint32_t n, T ch);
  // a's text followed by b's.
  StringBase(const StringBase& a, const StringBase& b);
  // min(count, length - pos) elements of other from pos; raises OutOfRange2
  // "String offset out of range" when pos > other.Length().
  StringBase(const StringBase& other, uint32_t pos, uint32_t count);

  ~StringBase();

  // Accessors: single loads, no checks.
  const T* CStr() const { return begin_; }
  uint32_t Length() const { return static_cast<uint32_t>(end_ - begin_); }
  uint32_t Size() const { return Length(); }
  uint32_t Capacity() const { return static_cast<uint32_t>(capacityEnd_ - begin_); }
  bool Empty() const { return end_ == begin_; }
  T* Begin() { return begin_; }
  const T* Begin() const { return begin_; }
  T* End() { return end_; }
  const T* End() const { return end_; }
  // REQUIRES: i <= Length(); i == Length() designates the terminator.
  T& operator[](uint32_t i) { return begin_[i]; }
  const T& operator[](uint32_t i) const { return begin_[i]; }

  // Exchanges the blocks of the two strings; never allocates.
  void Swap(StringBase& other);

  // Makes the capacity suitable for n elements: the block stays while
  // n <= capacity <= 2n, else it becomes exactly n. Does not move end; the
  // caller sets it. Raises OutOfRange when (n + 1) elements exceed 32 bits.
  void FitCapacity(uint32_t n);
  // Grows the capacity to exactly n when n > capacity; keeps the text.
  void Reserve(uint32_t n);

  // Replaces the text by the n elements at p. p may point into this string.
  void Assign(const T* p, uint32_t n);
  // Replaces the text by s up to its first NUL; null gives "".
  void Assign(const T* s);
  void Assign(const StringBase& other);

  // A new string of the elements from pos: count elements when they are
  // there, else up to the end. Raises OutOfRange2 when pos > Length() and
  // OutOfRange when pos + count exceeds 32 bits (count other than -1).
  StringBase SubString(uint32_t pos, uint32_t count = kNpos) const;

  // Frees the block; afterwards the object may only be destroyed.
  void ReleaseStorage();

  // --- Modification: growth, append, erase, resize, replace, copy-out. ---
  //
  // Appends leave slack (a block that must grow becomes twice the new
  // length); Erase, Resize and Replace refit the block to the text. Every
  // source may lie inside this string itself: the elements appended or put
  // in are the ones the source held before the call. Positions beyond the
  // length raise OutOfRange2 "String offset out of range"; a result longer
  // than 32 bits raises OutOfRange (appends) or BoundExceeded2 (Replace).
  // On a raise the string keeps its text, length and block.

  // Appends ch: a store when there is room, else one growth step.
  StringBase& Append(T ch) {
    if (__builtin_expect(end_ == capacityEnd_, 0)) GrowBy(1);
    end_[0] = ch;
    end_[1] = T(0);
    ++end_;
    return *this;
  }
  // Appends count copies of ch.
  StringBase& Append(uint32_t count, T ch);
  // Appends the n elements at s; a null s appends nothing. When s lies in
  // this string's block, at most the text from s to the end is taken.
  StringBase& Append(const T* s, uint32_t n);
  // Appends s up to its first NUL; a null s appends nothing.
  StringBase& Append(const T* s);
  // Appends min(count, other.Length() - pos) elements of other from pos;
  // raises OutOfRange2 when pos > other.Length().
  StringBase& Append(const StringBase& other, uint32_t pos, uint32_t count);
  StringBase& Append(const StringBase& other) { return Append(other, 0, kNpos); }
  StringBase& operator+=(const T* s) { return Append(s); }
  StringBase& operator+=(const StringBase& other) { return Append(other, 0, kNpos); }

  // Removes min(count, Length() - pos) elements at pos; with shrink the
  // block is refitted to the new length (a failed shrink keeps the larger
  // block). Raises OutOfRange2 when pos > Length().
  StringBase& Erase(uint32_t pos, uint32_t count, bool shrink = true);
  // Erases [first, last); returns the pointer to the element that now stands
  // at first's index, in the block after the call.
  T* Erase(T* first, T* last, bool shrink = true);
  // Erase(0, -1, shrink).
  StringBase& Clear(bool shrink = true) { return Erase(0, kNpos, shrink); }
  // Makes the length n: a shorter n erases (refitting when shrink), a longer
  // one appends copies of ch.
  StringBase& Resize(uint32_t n, T ch = T(0), bool shrink = true);

  // Replaces min(count, Length() - pos) elements at pos by
  // min(count2, other.Length() - pos2) elements of other from pos2. The block
  // is refitted to the exact new length unless the capacity stays within
  // [N, 2N]. Raises OutOfRange2 when pos > Length() or pos2 > other.Length(),
  // BoundExceeded2 "Resulting string too large" when the result would not
  // leave room for the terminator in 32 bits.
  StringBase& Replace(uint32_t pos, uint32_t count, const StringBase& other, uint32_t pos2 = 0,
                      uint32_t count2 = kNpos);

  // Copies min(n, Length() - pos) elements from pos to destination and
  // returns that count; writes no terminator. Raises OutOfRange2 when
  // pos > Length(). REQUIRES: destination has room for n elements.
  uint32_t Copy(T* destination, uint32_t n, uint32_t pos) const;

 private:
  // Makes room for k more elements (k > spare capacity): the required
  // length L = Length() + k is checked (OutOfRange), then Grow(L).
  void GrowBy(uint32_t k);
  // Moves the block to hold at least L + 1 elements, keeping the text:
  // first 2L + 1 elements when that size fits and the C heap grants it,
  // else exactly L + 1 (raising std::bad_alloc when that fails too).
  void Grow(uint32_t L);

 public:
  // --- Search. ---
  //
  // Positions count elements from 0; every search answers a position or
  // kNpos (-1) when nothing is found, and covers the stored text (never the
  // terminator). A character is in a set when the set holds it.

  // First position >= pos holding ch.
  uint32_t Find(T ch, uint32_t pos = 0) const;
  // First position >= pos where the whole needle occurs. An empty needle is
  // found at pos when pos < Length().
  uint32_t Find(const StringBase& needle, uint32_t pos = 0) const;
  // Last position <= pos holding ch.
  uint32_t RFind(T ch, uint32_t pos = kNpos) const;
  // Last position <= pos where the whole needle occurs. An empty needle is
  // found at min(pos, Length()).
  uint32_t RFind(const StringBase& needle, uint32_t pos = kNpos) const;
  // First position >= pos whose element is (is not) in set.
  uint32_t FindFirstOf(const StringBase& set, uint32_t pos = 0) const;
  uint32_t FindFirstNotOf(const StringBase& set, uint32_t pos = 0) const;
  // Last position <= pos whose element is (is not) in set.
  uint32_t FindLastOf(const StringBase& set, uint32_t pos = kNpos) const;
  uint32_t FindLastNotOf(const StringBase& set, uint32_t pos = kNpos) const;
  // The same with the one-element set {ch}.
  uint32_t FindLastOf(T ch, uint32_t pos = kNpos) const;
  uint32_t FindLastNotOf(T ch, uint32_t pos = kNpos) const;
  // True when a NUL element lies within the length.
  bool ContainsNul() const { return Find(T(0), 0) != kNpos; }

  // --- Comparison. ---
  //
  // Three-way comparisons with this string as the left operand: the sign of
  // the result tells the order, 0 means equal. 8-bit elements compare as
  // unsigned bytes, case-insensitively through toupper of the current
  // locale; wide ones through towupper and wcsncmp. The C-string forms stop
  // at the first NUL of either side (null = empty); the string forms compare
  // the whole lengths. Defined for the locale, ASCII and wide strings; the
  // UTF-8 string provides its own forms.

  int32_t Compare(const T* s) const;
  int32_t Compare(const StringBase& other) const;
  int32_t CompareNoCase(const T* s) const;
  int32_t CompareNoCase(const StringBase& other) const;
  // Compares the substring at pos of at most count elements, ignoring case,
  // with s (n == -1: up to its NUL; else its first n elements; a null s is
  // empty). Raises OutOfRange2 when pos > Length().
  int32_t CompareNoCase(uint32_t pos, uint32_t count, const T* s, uint32_t n) const;

  // Boolean relations over CompareNoCase (there are none over Compare):
  // its result is 0, not 0, negative, positive.
  bool EqualsNoCase(const T* s) const;
  bool EqualsNoCase(const StringBase& other) const;
  bool NotEqualsNoCase(const T* s) const;
  bool NotEqualsNoCase(const StringBase& other) const;
  bool LessNoCase(const T* s) const;
  bool LessNoCase(const StringBase& other) const;
  bool GreaterNoCase(const T* s) const;
  bool GreaterNoCase(const StringBase& other) const;

  // --- Conversion between the string types and charsets. ---
  //
  // The 8-bit strings convert from wide text and WideString from 8-bit text.
  // Routes: StringBase<char, wchar_t, wchar_t> <-> WideString through iconv
  // with the locale's codeset (""), AsciiString <-> WideString through iconv
  // with "US-ASCII", Utf8String <-> WideString through the UTF-8 codec
  // (Utf8ToWide.h, WideToUtf8.h). Each byte or character that iconv cannot
  // convert becomes one '?'; wide values UTF-8 cannot carry become '?';
  // malformed UTF-8 raises exception::InvalidSequence. A null source is the
  // empty text. The iconv routes size their output for the worst case (four
  // bytes per wide character, one wide character per byte) and keep it as
  // capacity; the UTF-8 routes measure exactly. Sizes beyond 32 bits raise
  // exception::OutOfRange. A conversion that raises changes nothing: a
  // constructor frees its block, an assignment or append keeps the text.

  // wchar_t for the 8-bit strings, char for WideString.
  using OtherChar = std::conditional_t<std::is_same<T, wchar_t>::value, char, wchar_t>;
  // The string of the other width on the locale route: WideString for the
  // 8-bit strings, StringBase<char, wchar_t, wchar_t> for WideString.
  using OtherString = StringBase<OtherChar, wchar_t, wchar_t>;

  // From a string of the other width. For WideString the source's type picks
  // the route (locale, ASCII or UTF-8); for the 8-bit strings their own type
  // does.
  template <typename C2>
  explicit StringBase(const StringBase<OtherChar, wchar_t, C2>& other);
  // Byte copy of ASCII text into a Utf8String (ASCII is valid UTF-8).
  template <typename C2, typename = std::enable_if_t<std::is_same<C, Utf8Charset>::value &&
                                                     std::is_same<C2, AsciiCharset>::value>>
  explicit StringBase(const StringBase<T, W, C2>& other);

  // The other width's C text up to its first NUL; its n elements at p, NUL
  // elements included (p is read only when n > 0); the range [first, last),
  // empty when inverted. WideString takes these as locale text.
  explicit StringBase(const OtherChar* s);
  StringBase(const OtherChar* p, uint32_t n);
  StringBase(const OtherChar* first, const OtherChar* last);

  // Replaces the text by the converted text; when the conversion raises, the
  // string keeps its text and block.
  void Assign(const OtherChar* p, uint32_t n);
  void Assign(const OtherChar* s);

  // Appends the converted text, growing by the append rule when
  // the spare capacity is below the conversion's output bound. A null source
  // or a count of 0 changes nothing; when the conversion raises, the text
  // stays as it was (a grown block stays grown).
  StringBase& Append(const OtherChar* p, uint32_t n);
  StringBase& Append(const OtherChar* s);
  // Appends the converted min(count, other.Length() - pos) characters of
  // other from pos; raises OutOfRange2 "String offset out of range" when
  // pos > other.Length().
  StringBase& Append(const OtherString& other, uint32_t pos, uint32_t count);
  StringBase& Append(const OtherString& other);
  StringBase& operator+=(const OtherString& other);

  // The builders of foundation/StringConvert.cc.
  friend struct StringConverter;

  // --- UTF-8 comparison. ---
  //
  // Utf8String has its own forms of the comparison members (declared after
  // the class, defined in foundation/Utf8Compare.cc): they walk the text code
  // point by code point and upper-case through the classic locale, see
  // foundation/Utf8Compare.h. Malformed UTF-8 raises InvalidSequence.

  // --- Binary serialization. ---
  //
  // A length-prefixed form in a caller's buffer (foundation/serialized_forms.md):
  // a u32 byte count in host order, then the bytes. The locale and ASCII
  // strings count and store a final 0x00, Utf8String stores its bytes as they
  // are, WideString stores its UTF-8 form (values UTF-8 cannot carry as '?').
  // *cursor moves past the form only once the whole form is written or read;
  // on a raise it stays where it was. REQUIRES: cursor != null, and *cursor
  // and end bound one buffer.

  // The bytes of this string's form. Raises OutOfRange when that exceeds 32
  // bits.
  uint32_t GetSerializedSize() const;
  // Writes the form at *cursor. Raises BufferOverflow (no location) and
  // writes nothing when *cursor is past end or fewer bytes than the form's
  // remain.
  void Serialize(char** cursor, const char* end) const;
  // Replaces the text by the form read at *cursor. A form cut by end raises
  // DeserializationError (no location); a locale or ASCII form whose count is
  // 0 or whose last counted byte is not 0x00 raises it recorded at
  // "StringBase.cc" line 1695; malformed UTF-8 in a wide form raises
  // InvalidSequence. On a raise the string keeps its text.
  void Deserialize(const char** cursor, const void* end);

 private:
  // Builds an exact-size block for n elements (begin..end uninitialised
  // except the terminator).
  void AllocateExact(uint32_t n);
  static uint32_t BlockBytes(uint32_t n);

  T* begin_;
  T* end_;
  T* capacityEnd_;
};

// UTF-8 comparison: Utf8String's comparison members and boolean relations
// (foundation/Utf8Compare.cc). Declared here, before any instantiation, so
// that they stand in for the generic forms.
template <>
int32_t Utf8String::Compare(const char* s) const;
template <>
int32_t Utf8String::Compare(const Utf8String& other) const;
template <>
int32_t Utf8String::CompareNoCase(const char* s) const;
template <>
int32_t Utf8String::CompareNoCase(const Utf8String& other) const;
template <>
int32_t Utf8String::CompareNoCase(uint32_t pos, uint32_t count, const char* s, uint32_t n) const;
template <>
bool Utf8String::EqualsNoCase(const char* s) const;
template <>
bool Utf8String::EqualsNoCase(const Utf8String& other) const;
template <>
bool Utf8String::NotEqualsNoCase(const char* s) const;
template <>
bool Utf8String::NotEqualsNoCase(const Utf8String& other) const;
template <>
bool Utf8String::LessNoCase(const char* s) const;
template <>
bool Utf8String::LessNoCase(const Utf8String& other) const;
template <>
bool Utf8String::GreaterNoCase(const char* s) const;
template <>
bool Utf8String::GreaterNoCase(const Utf8String& other) const;

// a's text followed by b's.
template <typename T, typename W, typename C>
StringBase<T, W, C> operator+(const StringBase<T, W, C>& a, const StringBase<T, W, C>& b) {
  return StringBase<T, W, C>(a, b);
}

// A copy of a followed by ch.
template <typename T, typename W, typename C>
StringBase<T, W, C> operator+(const StringBase<T, W, C>& a,
                              typename StringBase<T, W, C>::value_type ch) {
  StringBase<T, W, C> result(a);
  result.Append(1, ch);
  return result;
}

// A copy of a followed by s up to its NUL; a null s adds nothing.
template <typename T, typename W, typename C>
StringBase<T, W, C> operator+(const StringBase<T, W, C>& a,
                              const typename StringBase<T, W, C>::value_type* s) {
  StringBase<T, W, C> result(a);
  result.Append(s);
  return result;
}

extern template class StringBase<char, wchar_t, wchar_t>;
extern template class StringBase<char, wchar_t, AsciiCharset>;
extern template class StringBase<char, wchar_t, Utf8Charset>;
extern template class StringBase<wchar_t, wchar_t, wchar_t>;

// --- Conversion between the string types and charsets: concatenation. ---
// A copy of a followed by the converted b (see Append); a null b appends
// nothing.
LocaleString operator+(const LocaleString& a, const WideString& b);
LocaleString operator+(const LocaleString& a, const wchar_t* b);
AsciiString operator+(const AsciiString& a, const WideString& b);
AsciiString operator+(const AsciiString& a, const wchar_t* b);
Utf8String operator+(const Utf8String& a, const WideString& b);
Utf8String operator+(const Utf8String& a, const wchar_t* b);
WideString operator+(const WideString& a, const LocaleString& b);
WideString operator+(const WideString& a, const char* b);

static_assert(sizeof(LocaleString) == 3 * sizeof(void*), "string is three pointers");
static_assert(sizeof(WideString) == 3 * sizeof(void*), "string is three pointers");
static_assert(alignof(WideString) == alignof(void*), "string aligns as a pointer");
static_assert(sizeof(wchar_t) == 4, "wide characters are 4 bytes");

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_STRINGBASE_H_
