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
  // are checked with SafeInteger before anything is allocated.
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

  // --- Search. ---

  // --- Comparison. ---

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

  // --- Binary serialization. ---

 private:
  // Builds an exact-size block for n elements (begin..end uninitialised
  // except the terminator).
  void AllocateExact(uint32_t n);
  static uint32_t BlockBytes(uint32_t n);

  T* begin_;
  T* end_;
  T* capacityEnd_;
};

// a's text followed by b's.
template <typename T, typename W, typename C>
StringBase<T, W, C> operator+(const StringBase<T, W, C>& a, const StringBase<T, W, C>& b) {
  return StringBase<T, W, C>(a, b);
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
