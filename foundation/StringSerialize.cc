// Binary serialization members of the string template: the length-prefixed
// forms of the 8-bit strings and of WideString (foundation/serialized_forms.md).
#include <cstring>
#include <type_traits>

#include "foundation/Exception.h"
#include "foundation/SafeInteger.h"
#include "foundation/SerializedForm.h"
#include "foundation/StringBase.h"
#include "foundation/Utf8ToWide.h"
#include "foundation/WideToUtf8.h"

namespace halden {
namespace kel {

namespace internal {

void RaiseBufferOverflow() { throw exception::BufferOverflow(); }

void RaiseDeserializationError() { throw exception::DeserializationError(); }

}  // namespace internal

namespace {

using internal::kFieldBytes;

// A locale or ASCII form that is not a terminated text.
constexpr int32_t kUnterminatedLine = 1695;
constexpr const char kUnterminatedUnit[] = "StringBase.cc";

enum class Form {
  kTerminated,  // locale and ASCII strings: text bytes and a counted 0x00
  kBytes,       // Utf8String: the bytes as they are
  kUtf8,        // WideString: the UTF-8 encoding
};

template <typename T, typename C>
constexpr Form FormOf() {
  if constexpr (std::is_same<T, wchar_t>::value) {
    return Form::kUtf8;
  } else if constexpr (std::is_same<C, Utf8Charset>::value) {
    return Form::kBytes;
  } else {
    return Form::kTerminated;
  }
}

// The exact UTF-8 length of [p, e). The measure stops silently at its limit,
// so the text is measured in pieces too short to reach it and the pieces are
// summed with the checked addition (OutOfRange past 32 bits).
uint32_t Utf8FormLength(const wchar_t* p, const wchar_t* e) {
  constexpr uint32_t kLimit = UINT32_C(0xFFFFFFFF) - kFieldBytes;
  constexpr size_t kPiece = kLimit / 6;  // six bytes at most per character
  uint32_t total = 0;
  while (p < e) {
    size_t k = static_cast<size_t>(e - p);
    if (k > kPiece) k = kPiece;
    total = SafeInteger::Add(total, Utf8LengthWithin(p, p + k, kLimit));
    p += k;
  }
  return total;
}

}  // namespace

template <typename T, typename W, typename C>
uint32_t StringBase<T, W, C>::GetSerializedSize() const {
  constexpr Form form = FormOf<T, C>();
  if constexpr (form == Form::kUtf8) {
    return SafeInteger::Add(Utf8FormLength(begin_, end_), kFieldBytes);
  } else if constexpr (form == Form::kBytes) {
    return SafeInteger::Add(Length(), kFieldBytes);
  } else {
    return SafeInteger::Add(SafeInteger::Add(Length(), 1), kFieldBytes);
  }
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Serialize(char** cursor, const char* end) const {
  constexpr Form form = FormOf<T, C>();
  char* p = *cursor;
  const uint32_t size = GetSerializedSize();
  internal::NeedRoom(p, end, size);
  const uint32_t n = size - kFieldBytes;
  char* out = p + kFieldBytes;
  internal::StoreField(p, n);
  if constexpr (form == Form::kUtf8) {
    // Bounded by the form's own end: the encoding is exactly n bytes long.
    if (n > 0) ConvertWideToUtf8(begin_, end_, out, out + n);
  } else if constexpr (form == Form::kBytes) {
    std::memcpy(out, begin_, n);
  } else {
    std::memcpy(out, begin_, n - 1);
    out[n - 1] = '\0';
  }
  *cursor = out + n;
}

template <typename T, typename W, typename C>
void StringBase<T, W, C>::Deserialize(const char** cursor, const void* end) {
  constexpr Form form = FormOf<T, C>();
  const char* p = *cursor;
  internal::NeedBytes(p, end, kFieldBytes);
  const uint32_t n = internal::LoadField(p);
  const char* text = p + kFieldBytes;
  internal::NeedBytes(text, end, n);
  if constexpr (form == Form::kUtf8) {
    // The count validates every sequence before the string is touched.
    uint32_t count = n == 0 ? 0 : CountUtf8CodePoints(text, text + n);
    FitCapacity(count);
    if (count > 0) ConvertUtf8ToWide(text, text + n, begin_, begin_ + count);
    end_ = begin_ + count;
    *end_ = T(0);
  } else if constexpr (form == Form::kBytes) {
    Assign(text, n);
  } else {
    if (n == 0 || text[n - 1] != '\0') {
      Raise(exception::DeserializationError(), kUnterminatedLine, kUnterminatedUnit);
    }
    Assign(text, n - 1);
  }
  *cursor = text + n;
}

#define HALDEN_KEL_INSTANTIATE_SERIALIZATION(S)                     \
  template uint32_t S::GetSerializedSize() const;                   \
  template void S::Serialize(char** cursor, const char* end) const; \
  template void S::Deserialize(const char** cursor, const void* end)

HALDEN_KEL_INSTANTIATE_SERIALIZATION(LocaleString);
HALDEN_KEL_INSTANTIATE_SERIALIZATION(AsciiString);
HALDEN_KEL_INSTANTIATE_SERIALIZATION(Utf8String);
HALDEN_KEL_INSTANTIATE_SERIALIZATION(WideString);

#undef HALDEN_KEL_INSTANTIATE_SERIALIZATION

}  // namespace kel
}  // namespace halden
