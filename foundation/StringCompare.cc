#include "foundation/StringCompare.h"

#include <cctype>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "foundation/StringBase.h"

namespace halden {
namespace kel {

namespace {

const unsigned char kNoBytes[1] = {0};
const wchar_t kNoCharacters[1] = {0};

inline const unsigned char* Bytes(const char* s) {
  return s == nullptr ? kNoBytes : reinterpret_cast<const unsigned char*>(s);
}
inline const wchar_t* Characters(const wchar_t* s) { return s == nullptr ? kNoCharacters : s; }

// Elements in [first, last); measured on the addresses, so a range longer
// than the signed pointer difference can hold is still measured right.
template <typename T>
inline size_t RangeLength(const T* first, const T* last) {
  uintptr_t from = reinterpret_cast<uintptr_t>(first);
  uintptr_t to = reinterpret_cast<uintptr_t>(last);
  return first == nullptr || to <= from ? 0 : static_cast<size_t>((to - from) / sizeof(T));
}

// left - right as an int32; its sign alone (-1 or 1) when the difference
// does not fit.
inline int32_t CountDifference(size_t left, size_t right) {
  if (left >= right) {
    size_t d = left - right;
    return d > static_cast<size_t>(INT32_MAX) ? 1 : static_cast<int32_t>(d);
  }
  size_t d = right - left;
  return d > UINT32_C(0x80000000) ? -1 : static_cast<int32_t>(-static_cast<int64_t>(d));
}

#if defined(__GLIBC__)
// The locales whose byte case mappings are ASCII's: "C" (also "POSIX") and
// "C.UTF-8", where present. glibc shares a locale's tables between all the
// locale objects that use its data and unloads no data while an object uses
// it; the objects made here live as long as this library stays loaded, so
// their tables stay where they are and a table at one of these addresses is
// always theirs. They are freed when the library is unloaded.
class AsciiCaseTables {
 public:
  AsciiCaseTables(const AsciiCaseTables&) = delete;
  AsciiCaseTables& operator=(const AsciiCaseTables&) = delete;
  AsciiCaseTables(AsciiCaseTables&&) = delete;
  AsciiCaseTables& operator=(AsciiCaseTables&&) = delete;

  AsciiCaseTables() {
    Add("C");
    Add("C.UTF-8");
  }
  ~AsciiCaseTables() {
    for (int i = 0; i < count_; ++i) freelocale(locales_[i]);
  }

  bool Contains(const int32_t* toupperTable) const {
    return toupperTable == upper_[0] || toupperTable == upper_[1];
  }

 private:
  void Add(const char* name) {
    locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return;
    for (int c = 0; c < 256; ++c) {
      bool upperCase = c >= 'A' && c <= 'Z';
      bool lowerCase = c >= 'a' && c <= 'z';
      if (locale->__ctype_toupper[c] != (lowerCase ? c - 'a' + 'A' : c) ||
          locale->__ctype_tolower[c] != (upperCase ? c - 'A' + 'a' : c)) {
        freelocale(locale);
        return;
      }
    }
    locales_[count_] = locale;
    upper_[count_] = locale->__ctype_toupper;
    ++count_;
  }

  locale_t locales_[2] = {};
  const int32_t* upper_[2] = {};
  int count_ = 0;
};

// toupper of the calling thread's current locale, per unsigned byte. glibc's
// toupper is a lookup in the locale's table (indexed -128..255); the table is
// fetched once per comparison, so a change of locale takes effect at the next
// comparison, as it would with toupper itself. IsAscii: the table is ASCII's
// (and so is tolower's), so words may be folded at once.
class UpperCase {
 public:
  UpperCase() : table_(*__ctype_toupper_loc()) {}
  int operator()(unsigned char c) const { return table_[c]; }
  bool IsAscii() const {
    static const AsciiCaseTables tables;
    return tables.Contains(table_);
  }

 private:
  const int32_t* table_;
};
#else
class UpperCase {
 public:
  int operator()(unsigned char c) const { return std::toupper(c); }
  bool IsAscii() const { return false; }
};
#endif

// 0x20 in each byte of x that is an ASCII letter, 0 in the others. A byte
// below 0x80 is a letter exactly when it is one of a..z once 0x20 is set.
inline uint64_t AsciiLetterCaseBits(uint64_t x) {
  const uint64_t kHigh = UINT64_C(0x8080808080808080);
  const uint64_t low = (x | UINT64_C(0x2020202020202020)) & ~kHigh;
  // Per byte, no carries: the top bit is set from 'a' (0x61) on, resp.
  // from '{' (0x7B, after 'z') on.
  const uint64_t fromA = low + UINT64_C(0x1F1F1F1F1F1F1F1F);
  const uint64_t afterZ = low + UINT64_C(0x0505050505050505);
  return (fromA & ~afterZ & ~x & kHigh) >> 2;
}

// True when the eight bytes of x and y are equal under ASCII's case mapping:
// each pair is equal, or differs in the case bit alone and is a letter (the
// other byte is then the same letter in the other case).
[[maybe_unused]] inline bool EqualAsciiNoCase(uint64_t x, uint64_t y) {
  return ((x ^ y) & ~AsciiLetterCaseBits(x)) == 0;
}

// EqualAsciiNoCase over the 16 bytes at p and q. With SSE2 or NEON the
// same rule runs on one vector: a byte is a letter exactly when it is one of
// a..z once 0x20 is set (bytes from 0x80 on never are).
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON))
typedef unsigned char ByteVector __attribute__((vector_size(16)));
// The bits in which the 16 bytes at p and q differ beyond the case of
// letters; zero when they are equal ignoring case.
inline ByteVector AsciiNoCaseRest16(const unsigned char* p, const unsigned char* q) {
  ByteVector x;
  ByteVector y;
  std::memcpy(&x, p, 16);
  std::memcpy(&y, q, 16);
  const ByteVector letter = reinterpret_cast<ByteVector>((x | 0x20) - 'a' < 26);
  return (x ^ y) & ~(letter & 0x20);
}
inline bool IsZero(ByteVector v) {
  uint64_t half[2];
  std::memcpy(half, &v, 16);
  return (half[0] | half[1]) == 0;
}
inline bool EqualAsciiNoCase16(const unsigned char* p, const unsigned char* q) {
  return IsZero(AsciiNoCaseRest16(p, q));
}
inline bool EqualAsciiNoCase32(const unsigned char* p, const unsigned char* q) {
  return IsZero(AsciiNoCaseRest16(p, q) | AsciiNoCaseRest16(p + 16, q + 16));
}
#else
inline bool EqualAsciiNoCase16(const unsigned char* p, const unsigned char* q) {
  uint64_t x[2];
  uint64_t y[2];
  std::memcpy(x, p, 16);
  std::memcpy(y, q, 16);
  return EqualAsciiNoCase(x[0], y[0]) && EqualAsciiNoCase(x[1], y[1]);
}
inline bool EqualAsciiNoCase32(const unsigned char* p, const unsigned char* q) {
  return EqualAsciiNoCase16(p, q) && EqualAsciiNoCase16(p + 16, q + 16);
}
#endif

// toupper(p[i]) - toupper(q[i]) at the first of n positions where the two
// differ; 0 when none does. Equal words are skipped (equal bytes are equal
// after toupper), under ASCII's mapping also words equal once folded; from
// the first word that differs on, bytes are mapped.
inline int32_t FoldedDifference(const unsigned char* p, const unsigned char* q, size_t n) {
  UpperCase upper;
  size_t i = 0;
  if (upper.IsAscii()) {
    for (; n - i >= 32; i += 32) {
      if (!EqualAsciiNoCase32(p + i, q + i)) break;
    }
    if (n - i >= 16 && EqualAsciiNoCase16(p + i, q + i)) i += 16;
  }
  for (; n - i >= 8; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    int32_t d = upper(p[i]) - upper(q[i]);
    if (d != 0) return d;
  }
  return 0;
}

// Index of the first of n byte pairs that differ; n when all are equal.
inline size_t FirstMismatch(const unsigned char* a, const unsigned char* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      return i + static_cast<size_t>(__builtin_ctzll(x ^ y) >> 3);
#else
      break;
#endif
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The one-character wcsncmp of x and y.
inline int32_t CompareCharacters(wchar_t x, wchar_t y) { return std::wcsncmp(&x, &y, 1); }

inline int32_t ComparePlain(const char* a, const char* b) { return CompareStrings(a, b); }
inline int32_t ComparePlain(const wchar_t* a, const wchar_t* b) { return CompareWideStrings(a, b); }
inline int32_t ComparePlainRange(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  return CompareRange(a, aEnd, b, bEnd);
}
inline int32_t ComparePlainRange(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                                 const wchar_t* bEnd) {
  return CompareWideRange(a, aEnd, b, bEnd);
}
inline int32_t CompareFolded(const char* a, const char* b) { return CompareNoCase(a, b); }
inline int32_t CompareFolded(const wchar_t* a, const wchar_t* b) { return CompareNoCaseWide(a, b); }
inline int32_t CompareFoldedRange(const char* a, const char* aEnd, const char* b,
                                  const char* bEnd) {
  return CompareNoCaseRange(a, aEnd, b, bEnd);
}
inline int32_t CompareFoldedRange(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                                  const wchar_t* bEnd) {
  return CompareNoCaseWideRange(a, aEnd, b, bEnd);
}

}  // namespace

int32_t CompareNoCase(const char* a, const char* b) {
  const unsigned char* p = Bytes(a);
  const unsigned char* q = Bytes(b);
  // Equal texts (the common case of names) take the C library's fast path:
  // under ASCII's mappings, texts equal after tolower (strcasecmp) are the
  // texts equal after toupper.
  const char* x0 = reinterpret_cast<const char*>(p);
  const char* y0 = reinterpret_cast<const char*>(q);
  const int folded = strcasecmp(x0, y0);
  UpperCase upper;
  if (folded == 0 && (upper.IsAscii() || std::strcmp(x0, y0) == 0)) return 0;
  for (;; ++p, ++q) {
    unsigned char x = *p;
    unsigned char y = *q;
    int32_t d = upper(x) - upper(y);
    // One test per byte: a difference, or the end of either text.
    if ((d != 0) | (x == 0) | (y == 0)) return d;
  }
}

int32_t CompareNoCaseRange(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  size_t la = RangeLength(a, aEnd);
  size_t lb = RangeLength(b, bEnd);
  const unsigned char* p = Bytes(a);
  const unsigned char* q = Bytes(b);
  if (la == lb && std::memcmp(p, q, la) == 0) return 0;
  int32_t d = FoldedDifference(p, q, la < lb ? la : lb);
  return d != 0 ? d : CountDifference(la, lb);
}

int32_t CompareNoCaseWide(const wchar_t* a, const wchar_t* b) {
  const wchar_t* p = Characters(a);
  const wchar_t* q = Characters(b);
  for (; *p != 0 && *q != 0; ++p, ++q) {
    if (*p == *q) continue;
    int32_t d = CompareCharacters(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*p))),
                                  static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*q))));
    if (d != 0) return d;
  }
  return CompareCharacters(*p, *q);
}

int32_t CompareNoCaseWideRange(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                               const wchar_t* bEnd) {
  size_t la = RangeLength(a, aEnd);
  size_t lb = RangeLength(b, bEnd);
  size_t n = la < lb ? la : lb;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    int32_t d = CompareCharacters(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(a[i]))),
                                  static_cast<wchar_t>(std::towupper(static_cast<wint_t>(b[i]))));
    if (d != 0) return d;
  }
  return CountDifference(la, lb);
}

int32_t CompareStrings(const char* a, const char* b) {
  return std::strcmp(reinterpret_cast<const char*>(Bytes(a)),
                     reinterpret_cast<const char*>(Bytes(b)));
}

int32_t CompareRange(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  size_t la = RangeLength(a, aEnd);
  size_t lb = RangeLength(b, bEnd);
  const unsigned char* p = Bytes(a);
  const unsigned char* q = Bytes(b);
  size_t n = la < lb ? la : lb;
  size_t i = FirstMismatch(p, q, n);
  if (i != n) return static_cast<int32_t>(p[i]) - static_cast<int32_t>(q[i]);
  return CountDifference(la, lb);
}

int32_t CompareWideStrings(const wchar_t* a, const wchar_t* b) {
  return std::wcscmp(Characters(a), Characters(b));
}

int32_t CompareWideRange(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b,
                         const wchar_t* bEnd) {
  size_t la = RangeLength(a, aEnd);
  size_t lb = RangeLength(b, bEnd);
  size_t n = la < lb ? la : lb;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return CompareCharacters(a[i], b[i]);
  }
  return CountDifference(la, lb);
}

// --- Members of the locale, ASCII and wide strings. ---

template <typename T, typename W, typename C>
int32_t StringBase<T, W, C>::Compare(const T* s) const {
  return ComparePlain(begin_, s);
}

template <typename T, typename W, typename C>
int32_t StringBase<T, W, C>::Compare(const StringBase& other) const {
  return ComparePlainRange(begin_, end_, other.begin_, other.end_);
}

template <typename T, typename W, typename C>
int32_t StringBase<T, W, C>::CompareNoCase(const T* s) const {
  return CompareFolded(begin_, s);
}

template <typename T, typename W, typename C>
int32_t StringBase<T, W, C>::CompareNoCase(const StringBase& other) const {
  return CompareFoldedRange(begin_, end_, other.begin_, other.end_);
}

template <typename T, typename W, typename C>
int32_t StringBase<T, W, C>::CompareNoCase(uint32_t pos, uint32_t count, const T* s,
                                           uint32_t n) const {
  StringBase part(*this, pos, count);
  StringBase other = n == kNpos ? StringBase(s) : StringBase(s, n);
  return part.CompareNoCase(other);
}

template <typename T, typename W, typename C>
bool StringBase<T, W, C>::EqualsNoCase(const T* s) const {
  return CompareNoCase(s) == 0;
}
template <typename T, typename W, typename C>
bool StringBase<T, W, C>::EqualsNoCase(const StringBase& other) const {
  return CompareNoCase(other) == 0;
}
template <typename T, typename W, typename C>
bool StringBase<T, W, C>::NotEqualsNoCase(const T* s) const {
  return CompareNoCase(s) != 0;
}
template <typename T, typename W, typename C>
bool StringBase<T, W, C>::NotEqualsNoCase(const StringBase& other) const {
  return CompareNoCase(other) != 0;
}
template <typename T, typename W, typename C>
bool StringBase<T, W, C>::LessNoCase(const T* s) const {
  return CompareNoCase(s) < 0;
}
template <typename T, typename W, typename C>
bool StringBase<T, W, C>::LessNoCase(const StringBase& other) const {
  return CompareNoCase(other) < 0;
}
template <typename T, typename W, typename C>
bool StringBase<T, W, C>::GreaterNoCase(const T* s) const {
  return CompareNoCase(s) > 0;
}
template <typename T, typename W, typename C>
bool StringBase<T, W, C>::GreaterNoCase(const StringBase& other) const {
  return CompareNoCase(other) > 0;
}

#define HALDEN_KEL_INSTANTIATE_COMPARISON(S)                                                   \
  template int32_t S::Compare(const S::value_type*) const;                                     \
  template int32_t S::Compare(const S&) const;                                                 \
  template int32_t S::CompareNoCase(const S::value_type*) const;                               \
  template int32_t S::CompareNoCase(const S&) const;                                           \
  template int32_t S::CompareNoCase(uint32_t, uint32_t, const S::value_type*, uint32_t) const; \
  template bool S::EqualsNoCase(const S::value_type*) const;                                   \
  template bool S::EqualsNoCase(const S&) const;                                               \
  template bool S::NotEqualsNoCase(const S::value_type*) const;                                \
  template bool S::NotEqualsNoCase(const S&) const;                                            \
  template bool S::LessNoCase(const S::value_type*) const;                                     \
  template bool S::LessNoCase(const S&) const;                                                 \
  template bool S::GreaterNoCase(const S::value_type*) const;                                  \
  template bool S::GreaterNoCase(const S&) const

HALDEN_KEL_INSTANTIATE_COMPARISON(LocaleString);
HALDEN_KEL_INSTANTIATE_COMPARISON(AsciiString);
HALDEN_KEL_INSTANTIATE_COMPARISON(WideString);

#undef HALDEN_KEL_INSTANTIATE_COMPARISON

}  // namespace kel
}  // namespace halden
