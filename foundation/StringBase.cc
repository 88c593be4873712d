#include "foundation/StringBase.h"

#include <cstring>
#include <cwchar>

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

inline uint32_t TextLength(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }
inline uint32_t TextLength(const wchar_t* s) { return static_cast<uint32_t>(std::wcslen(s)); }

template <typename T>
inline void CopyElements(T* to, const T* from, uint32_t n) {
  if (n != 0) std::memcpy(to, from, static_cast<size_t>(n) * sizeof(T));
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
  uint32_t n = (first == nullptr || last <= first) ? 0 : static_cast<uint32_t>(last - first);
  AllocateExact(n);
  CopyElements(begin_, first, n);
}

template <typename T, typename W, typename C>
StringBase<T, W, C>::StringBase(uint32_t n, T ch) {
  AllocateExact(n);
  for (uint32_t i = 0; i < n; ++i) begin_[i] = ch;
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

template class StringBase<char, wchar_t, wchar_t>;
template class StringBase<char, wchar_t, AsciiCharset>;
template class StringBase<char, wchar_t, Utf8Charset>;
template class StringBase<wchar_t, wchar_t, wchar_t>;

}  // namespace kel
}  // namespace halden
