#include "foundation/WideToUtf8.h"

#include <cwchar>
#include <memory>

#include "foundation/Exception.h"
#include "foundation/SafeInteger.h"

namespace halden {
namespace kel {

namespace {

constexpr const char kUnit[] = "WideToUtf8";

// Raise sites; the numbers are part of the exceptions' contract.
constexpr int32_t kNewArrayLine = 204;
constexpr int32_t kArgumentLine = 230;
constexpr int32_t kConvertLine = 262;

constexpr uint32_t kNoLimit = UINT32_C(0xFFFFFFFF);

[[noreturn]] __attribute__((noinline, cold)) void RaiseBufferOverflow(int32_t line) {
  Raise(exception::BufferOverflow(), line, kUnit);
}

// The encoded length of v, or -1 when UTF-8 cannot carry it.
inline int32_t EncodedLength(uint32_t v) {
  if (v <= 0x7F) return 1;
  if (v < 0x800) return 2;
  if (v < 0x10000) return 3;
  if (v < 0x200000) return 4;
  if (v <= 0x3FFFFFF) return 5;
  if (v >= UINT32_C(0x80000000)) return -1;
  return 6;
}

}  // namespace

int32_t EncodeUtf8Char(char* out, char* outEnd, wchar_t value, bool measureOnly) {
  uint32_t v = static_cast<uint32_t>(value);
  int32_t length = EncodedLength(v);
  if (length < 0 || measureOnly) return length;
  if (length > outEnd - out) return -2;
  if (length == 1) {
    out[0] = static_cast<char>(v);
    return 1;
  }
  static constexpr unsigned char kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int32_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (v & 0x3F));
    v >>= 6;
  }
  out[0] = static_cast<char>(kLeadMark[length] | v);
  return length;
}

uint32_t MeasureUtf8(const wchar_t* start, const wchar_t* end, const uint32_t* limit) {
  if (start == nullptr || start >= end) return 0;
  const uint32_t max = limit == nullptr ? kNoLimit : *limit;
  uint32_t total = 0;
  for (const wchar_t* p = start; p != end; ++p) {
    int32_t n = EncodedLength(static_cast<uint32_t>(*p));
    uint32_t bytes = n < 0 ? 1 : static_cast<uint32_t>(n);
    if (bytes > max - total) break;  // also keeps the sum within 32 bits
    total += bytes;
  }
  return total;
}

uint32_t Utf8LengthWithin(const wchar_t* start, const wchar_t* end, uint32_t limit) {
  return MeasureUtf8(start, end, &limit);
}

uint32_t Utf8Length(const wchar_t* start, const wchar_t* end) {
  return Utf8LengthWithin(start, end, kNoLimit);
}

uint32_t Utf8Length(const wchar_t* text) {
  if (text == nullptr) return 0;
  return Utf8Length(text, text + std::wcslen(text));
}

uint32_t EncodeUtf8Into(const wchar_t** cursor, const wchar_t* end, char* out, char* outEnd) {
  if (out == nullptr || outEnd < out) Raise(exception::InvalidArgument(), kArgumentLine, kUnit);
  if (cursor == nullptr || *cursor == nullptr || *cursor >= end || out == outEnd) return 0;
  const wchar_t* p = *cursor;
  char* o = out;
  while (p < end && o < outEnd) {
    uint32_t v = static_cast<uint32_t>(*p);
    if (v < 0x80) {
      *o++ = static_cast<char>(v);
    } else {
      int32_t n = EncodeUtf8Char(o, outEnd, *p, false);
      if (n == -2) break;
      if (n == -1) {
        *o++ = '?';
      } else {
        o += n;
      }
    }
    ++p;
  }
  *cursor = p;
  return static_cast<uint32_t>(o - out);
}

uint32_t EncodeUtf8Into(wchar_t** cursor, const wchar_t* end, char* out, char* outEnd) {
  return EncodeUtf8Into(const_cast<const wchar_t**>(cursor), end, out, outEnd);
}

uint32_t ConvertWideToUtf8(const wchar_t* start, const wchar_t* end, char* out, char* outEnd) {
  const wchar_t* cursor = start;
  uint32_t n = EncodeUtf8Into(&cursor, end, out, outEnd);
  if (cursor != end) RaiseBufferOverflow(kConvertLine);
  return n;
}

char* NewUtf8FromWide(const wchar_t* start, const wchar_t* end) {
  if (start == nullptr) {
    char* empty = new char[1];
    empty[0] = '\0';
    return empty;
  }
  uint32_t n = Utf8Length(start, end);
  uint32_t slots = SafeInteger::Add(n, 1);
  std::unique_ptr<char[]> array(new char[slots]);
  const wchar_t* cursor = start;
  uint32_t k = EncodeUtf8Into(&cursor, end, array.get(), array.get() + slots);
  if (cursor != end) RaiseBufferOverflow(kNewArrayLine);
  array[k] = '\0';
  return array.release();
}

char* NewUtf8FromWide(wchar_t* start, wchar_t* end) {
  return NewUtf8FromWide(static_cast<const wchar_t*>(start), static_cast<const wchar_t*>(end));
}

char* NewUtf8FromWide(const wchar_t* text) {
  if (text == nullptr) return NewUtf8FromWide(static_cast<const wchar_t*>(nullptr), nullptr);
  return NewUtf8FromWide(text, text + std::wcslen(text));
}

}  // namespace kel
}  // namespace halden
