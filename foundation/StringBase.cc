#include "foundation/StringBase.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "foundation/Exception.h"
#include "foundation/Memory.h"
#include "foundation/SafeInteger.h"

namespace halden {
namespace kel {

namespace {

constexpr const char kUnit[] = "StringBase.cc";

[[noreturn]] void RaiseOffsetOutOfRange(int32_t line) {
  Raise(exception::OutOfRange2(LocaleString("String offset out of range")), line, kUnit);
}

// A count of elements as the 32-bit length of a string; OutOfRange when it
// does not fit (possible only where size_t is wider).
inline uint32_t CheckedLength(size_t n) {
  if (n > UINT32_C(0xFFFFFFFF)) Raise(exception::OutOfRange(), __LINE__, kUnit);
  return static_cast<uint32_t>(n);
}

inline uint32_t TextLength(const char* s) { return CheckedLength(std::strlen(s)); }
inline uint32_t TextLength(const wchar_t* s) { return CheckedLength(std::wcslen(s)); }

template <typename T>
inline void CopyElements(T* to, const T* from, uint32_t n) {
  if (n != 0) std::memcpy(to, from, static_cast<size_t>(n) * sizeof(T));
}

// Stores ch in n elements. Through a local pointer, so that the compiler may
// fill them in one go (a store of char could otherwise change end_).
template <typename T>
inline void FillElements(T* to, T ch, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) to[i] = ch;
}

// Overlapping move of n elements.
template <typename T>
inline void MoveElements(T* to, const T* from, uint32_t n) {
  if (n != 0) std::memmove(to, from, static_cast<size_t>(n) * sizeof(T));
}

// True when p lies in [first, last] (compared as addresses: p need not point
// into the same block).
template <typename T>
inline bool Within(const T* p, const T* first, const T* last) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return a >= reinterpret_cast<uintptr_t>(first) && a <= reinterpret_cast<uintptr_t>(last);
}

inline const char* FindElement(const char* p, char ch, uint32_t n) {
  return static_cast<const char*>(std::memchr(p, ch, n));
}
inline const wchar_t* FindElement(const wchar_t* p, wchar_t ch, uint32_t n) {
  return std::wmemchr(p, ch, n);
}
inline bool SameElements(const char* a, const char* b, uint32_t n) {
  return std::memcmp(a, b, n) == 0;
}
inline bool SameElements(const wchar_t* a, const wchar_t* b, uint32_t n) {
  return std::wmemcmp(a, b, n) == 0;
}

// Membership in a set of elements. 8-bit sets become a 256-bit table, so a
// set search costs one pass over the scanned part; wide sets are searched.
class ByteSet {
 public:
  ByteSet(const char* set, uint32_t n) {
    std::memset(bits_, 0, sizeof(bits_));
    for (uint32_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(set[i]);
      bits_[c >> 5] |= UINT32_C(1) << (c & 31);
    }
  }
  bool Holds(char ch) const {
    unsigned char c = static_cast<unsigned char>(ch);
    return (bits_[c >> 5] >> (c & 31)) & 1;
  }

 private:
  uint32_t bits_[8];
};

class WideSet {
 public:
  WideSet(const wchar_t* set, uint32_t n) : set_(set), n_(n) {}
  bool Holds(wchar_t ch) const { return n_ != 0 && std::wmemchr(set_, ch, n_) != nullptr; }

 private:
  const wchar_t* set_;
  uint32_t n_;
};

template <typename T>
struct ElementSet;
template <>
struct ElementSet<char> {
  using Type = ByteSet;
};
template <>
struct ElementSet<wchar_t> {
  using Type = WideSet;
};

// Forward scan from pos for the first element whose membership equals
// `wanted`; kNpos when none.
template <typename T>
uint32_t ScanForward(const T* text, uint32_t n, const T* set, uint32_t m, uint32_t pos,
                     bool wanted) {
  if (pos >= n) return UINT32_C(0xFFFFFFFF);
  typename ElementSet<T>::Type members(set, m);
  for (uint32_t i = pos; i < n; ++i) {
    if (members.Holds(text[i]) == wanted) return i;
  }
  return UINT32_C(0xFFFFFFFF);
}

// Backward scan from min(pos, n - 1) down to 0.
template <typename T>
uint32_t ScanBackward(const T* text, uint32_t n, const T* set, uint32_t m, uint32_t pos,
                      bool wanted) {
  if (n == 0) return UINT32_C(0xFFFFFFFF);
  typename ElementSet<T>::Type members(set, m);
  uint32_t i = pos < n - 1 ? pos : n - 1;
  for (;;) {
    if (members.Holds(text[i]) == wanted) return i;
    if (i == 0) return UINT32_C(0xFFFFFFFF);
    --i;
  }
}

}  // namespace

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::BlockBytes(uint32_t n) {
  return SafeInteger::Multiply(SafeInteger::Add(n, 1), static_cast<uint32_t>(sizeof(T)));
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::AllocateExact(uint32_t n) {
  begin_ = static_cast<T*>(Allocate(BlockBytes(n)));
  end_ = begin_ + n;
  capacityEnd_ = end_;
  *end_ = T(0);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase() {
  AllocateExact(0);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const StringBase& other) {
  uint32_t n = other.Length();
  AllocateExact(n);
  CopyElements(begin_, other.begin_, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const T* s) {
  uint32_t n = s == nullptr ? 0 : TextLength(s);
  AllocateExact(n);
  CopyElements(begin_, s, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const T* p, uint32_t n) {
  if (p == nullptr) n = 0;
  AllocateExact(n);
  CopyElements(begin_, p, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const T* first, const T* last) {
  uint32_t n =
      (first == nullptr || last <= first) ? 0 : CheckedLength(static_cast<size_t>(last - first));
  AllocateExact(n);
  CopyElements(begin_, first, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(uint32_t n, T ch) {
  AllocateExact(n);
  FillElements(begin_, ch, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const StringBase& a, const StringBase& b) {
  uint32_t la = a.Length();
  uint32_t lb = b.Length();
  AllocateExact(SafeInteger::Add(la, lb));
  CopyElements(begin_, a.begin_, la);
  CopyElements(begin_ + la, b.begin_, lb);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(const StringBase& other, uint32_t pos, uint32_t count) {
  uint32_t len = other.Length();
  if (pos > len) RaiseOffsetOutOfRange(734);
  uint32_t n = len - pos;
  if (count < n) n = count;
  AllocateExact(n);
  CopyElements(begin_, other.begin_ + pos, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::~StringBase() {
  ReleaseStorage();
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::ReleaseStorage() {
  Free(begin_);
  begin_ = nullptr;
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Swap(StringBase& other) {
  T* b = begin_;
  T* e = end_;
  T* c = capacityEnd_;
  begin_ = other.begin_;
  end_ = other.end_;
  capacityEnd_ = other.capacityEnd_;
  other.begin_ = b;
  other.end_ = e;
  other.capacityEnd_ = c;
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::FitCapacity(uint32_t n) {
  uint32_t c = Capacity();
  if (n <= c && static_cast<uint64_t>(c) <= 2 * static_cast<uint64_t>(n)) return;
  uint32_t bytes = BlockBytes(n);
  begin_ = static_cast<T*>(Reallocate(begin_, bytes));
  capacityEnd_ = begin_ + n;
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Reserve(uint32_t n) {
  if (n <= Capacity()) return;
  uint32_t len = Length();
  FitCapacity(n);
  end_ = begin_ + len;
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Assign(const T* p, uint32_t n) {
  if (p == nullptr) n = 0;
  if (p != nullptr && p >= begin_ && p <= capacityEnd_) {
    // The source lies in our own block, which the refit may move.
    uint32_t offset = static_cast<uint32_t>(p - begin_);
    uint32_t len = Length();
    if (offset > len) offset = len;
    if (n > len - offset) n = len - offset;
    if (offset == 0) {
      // Our own first element: the text becomes its first n elements.
      FitCapacity(n);
      end_ = begin_ + n;
      *end_ = T(0);
      return;
    }
    StringBase copy(begin_ + offset, n);
    Swap(copy);
    return;
  }
  FitCapacity(n);
  CopyElements(begin_, p, n);
  end_ = begin_ + n;
  *end_ = T(0);
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Assign(const T* s) {
  Assign(s, s == nullptr ? 0 : TextLength(s));
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Assign(const StringBase& other) {
  if (&other == this) return;
  Assign(other.begin_, other.Length());
}

template <typename T, typename W, typename C>
StringBase<T, W, C> StringBase<T, W, C>::SubString(uint32_t pos, uint32_t count) const {
  uint32_t len = Length();
  if (pos > len) RaiseOffsetOutOfRange(__LINE__);
  uint32_t n = len - pos;
  if (count != kNpos) {
    uint32_t stop = SafeInteger::Add(pos, count);
    if (stop <= len) n = count;
  }
  return StringBase(begin_ + pos, n);
}

// --- Modification. ---

template <typename T, typename W, typename C>
void StringBase<T, W, C>::GrowBy(uint32_t k) {
  Grow(SafeInteger::Add(Length(), k));
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Grow(uint32_t L) {
  uint32_t len = Length();
  T* block = nullptr;
  uint32_t capacity = 0;
  // The doubled attempt: 2L + 1 elements when L can be doubled and the byte
  // size fits 32 bits; a refusal of the heap is not an error yet.
  constexpr uint32_t kMaxDoubled = (UINT32_C(0xFFFFFFFF) / sizeof(T) - 1) / 2;
  if (L < UINT32_C(0x80000000) && L <= kMaxDoubled) {
    uint32_t twice = SafeInteger::Double(L);
    block = static_cast<T*>(Realloc(begin_, static_cast<size_t>(twice + 1) * sizeof(T)));
    capacity = twice;
  }
  if (block == nullptr) {
    block = static_cast<T*>(Reallocate(begin_, BlockBytes(L)));
    capacity = L;
  }
  begin_ = block;
  end_ = block + len;
  capacityEnd_ = block + capacity;
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Append(uint32_t count, T ch) {
  if (static_cast<uint32_t>(capacityEnd_ - end_) < count) GrowBy(count);
  FillElements(end_, ch, count);
  end_ += count;
  *end_ = T(0);
  return *this;
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Append(const T* s, uint32_t n) {
  if (s == nullptr) n = 0;
  bool own = Within(s, begin_, capacityEnd_);
  if (own) {
    // Our own elements: never more than the text holds from s on.
    uint32_t available = Within(s, begin_, end_) ? static_cast<uint32_t>(end_ - s) : 0;
    if (n > available) n = available;
  }
  if (static_cast<uint32_t>(capacityEnd_ - end_) < n) {
    if (own) {
      // Our own elements: read them from where the block moves to.
      uint32_t offset = static_cast<uint32_t>(s - begin_);
      GrowBy(n);
      s = begin_ + offset;
    } else {
      GrowBy(n);
    }
  }
  MoveElements(end_, s, n);
  end_ += n;
  *end_ = T(0);
  return *this;
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Append(const T* s) {
  if (s == nullptr) return *this;
  return Append(s, TextLength(s));
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Append(const StringBase& other, uint32_t pos,
                                                 uint32_t count) {
  uint32_t len = other.Length();
  if (pos > len) RaiseOffsetOutOfRange(__LINE__);
  uint32_t k = len - pos;
  if (count < k) k = count;
  return Append(other.begin_ + pos, k);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Erase(uint32_t pos, uint32_t count, bool shrink) {
  uint32_t len = Length();
  if (pos > len) RaiseOffsetOutOfRange(1390);
  uint32_t k = len - pos;
  if (count < k) k = count;
  // The tail, terminator included, moves down over the erased elements.
  MoveElements(begin_ + pos, begin_ + pos + k, len - pos - k + 1);
  uint32_t n = len - k;
  end_ = begin_ + n;
  if (shrink) {
    // The text is complete already; a shrink the heap refuses keeps the
    // larger block.
    try {
      FitCapacity(n);
    } catch (const std::bad_alloc&) {
    }
    end_ = begin_ + n;
  }
  return *this;
}

template <typename T, typename W, typename C>
T* StringBase<T, W, C>::Erase(T* first, T* last, bool shrink) {
  uint32_t pos = static_cast<uint32_t>(first - begin_);
  Erase(pos, static_cast<uint32_t>(last - first), shrink);
  return begin_ + pos;
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Resize(uint32_t n, T ch, bool shrink) {
  uint32_t len = Length();
  if (n < len) return Erase(n, len, shrink);
  if (n > len) return Append(n - len, ch);
  return *this;
}

template <typename T, typename W, typename C>
StringBase<T, W, C>& StringBase<T, W, C>::Replace(uint32_t pos, uint32_t count,
                                                  const StringBase& other, uint32_t pos2,
                                                  uint32_t count2) {
  uint32_t len = Length();
  if (pos > len) RaiseOffsetOutOfRange(1426);
  uint32_t otherLen = other.Length();
  if (pos2 > otherLen) RaiseOffsetOutOfRange(1426);
  if (count2 > otherLen - pos2) count2 = otherLen - pos2;
  if (count > len - pos) count = len - pos;
  if (len - count >= ~count2) {
    Raise(exception::BoundExceeded2(LocaleString("Resulting string too large")), 1432, kUnit);
  }
  if (&other == this && count2 != 0) {
    // The replacement moves with our tail and block: take it first.
    StringBase replacement(begin_ + pos2, count2);
    return Replace(pos, count, replacement, 0, count2);
  }
  uint32_t n = len - count + count2;
  uint32_t tail = len - pos - count + 1;
  if (count < count2) {
    FitCapacity(n);
    end_ = begin_ + n;
    MoveElements(begin_ + pos + count2, begin_ + pos + count, tail);
  } else if (count2 < count) {
    MoveElements(begin_ + pos + count2, begin_ + pos + count, tail);
    end_ = begin_ + n;
    // As in Erase, a refused shrink keeps the larger block.
    try {
      FitCapacity(n);
    } catch (const std::bad_alloc&) {
    }
    end_ = begin_ + n;
  }
  MoveElements(begin_ + pos, other.begin_ + pos2, count2);
  return *this;
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::Copy(T* destination, uint32_t n, uint32_t pos) const {
  uint32_t len = Length();
  if (pos > len) RaiseOffsetOutOfRange(1218);
  uint32_t k = len - pos;
  if (n < k) k = n;
  MoveElements(destination, begin_ + pos, k);
  return k;
}

// --- Search. ---

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::Find(T ch, uint32_t pos) const {
  uint32_t n = Length();
  if (pos >= n) return kNpos;
  const T* hit = FindElement(begin_ + pos, ch, n - pos);
  return hit == nullptr ? kNpos : static_cast<uint32_t>(hit - begin_);
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::Find(const StringBase& needle, uint32_t pos) const {
  uint32_t n = Length();
  uint32_t m = needle.Length();
  if (pos >= n) return kNpos;
  if (m == 0) return pos;
  if (m > n - pos) return kNpos;
  // Candidates are the occurrences of the needle's first element; the last
  // element is tested before the whole needle is compared.
  const T first = needle.begin_[0];
  const T last = needle.begin_[m - 1];
  const T* p = begin_ + pos;
  const T* const stop = begin_ + (n - m);  // last candidate start
  while (p <= stop) {
    p = FindElement(p, first, static_cast<uint32_t>(stop - p) + 1);
    if (p == nullptr) return kNpos;
    if (p[m - 1] == last && SameElements(p + 1, needle.begin_ + 1, m - 1)) {
      return static_cast<uint32_t>(p - begin_);
    }
    ++p;
  }
  return kNpos;
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::RFind(T ch, uint32_t pos) const {
  uint32_t n = Length();
  if (n == 0) return kNpos;
  uint32_t i = pos < n - 1 ? pos : n - 1;
  for (;;) {
    if (begin_[i] == ch) return i;
    if (i == 0) return kNpos;
    --i;
  }
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::RFind(const StringBase& needle, uint32_t pos) const {
  uint32_t n = Length();
  uint32_t m = needle.Length();
  if (m > n) return kNpos;
  uint32_t i = pos < n - m ? pos : n - m;
  if (m == 0) return i;
  for (;;) {
    if (begin_[i] == needle.begin_[0] && SameElements(begin_ + i, needle.begin_, m)) return i;
    if (i == 0) return kNpos;
    --i;
  }
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::FindFirstOf(const StringBase& set, uint32_t pos) const {
  return ScanForward(begin_, Length(), set.begin_, set.Length(), pos, true);
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::FindFirstNotOf(const StringBase& set, uint32_t pos) const {
  return ScanForward(begin_, Length(), set.begin_, set.Length(), pos, false);
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::FindLastOf(const StringBase& set, uint32_t pos) const {
  return ScanBackward(begin_, Length(), set.begin_, set.Length(), pos, true);
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::FindLastNotOf(const StringBase& set, uint32_t pos) const {
  return ScanBackward(begin_, Length(), set.begin_, set.Length(), pos, false);
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::FindLastOf(T ch, uint32_t pos) const {
  return ScanBackward(begin_, Length(), &ch, 1, pos, true);
}

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::FindLastNotOf(T ch, uint32_t pos) const {
  return ScanBackward(begin_, Length(), &ch, 1, pos, false);
}

template class StringBase<char, wchar_t, wchar_t>;
template class StringBase<char, wchar_t, AsciiCharset>;
template class StringBase<char, wchar_t, Utf8Charset>;
template class StringBase<wchar_t, wchar_t, wchar_t>;

}  // namespace kel
}  // namespace halden
