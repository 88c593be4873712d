#include "foundation/Utf8ToWide.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "foundation/Exception.h"
#include "foundation/SafeInteger.h"

namespace halden {
namespace kel {

namespace {

constexpr const char kUnit[] = "Utf8ToWide";

// Raise sites; the numbers are part of the exceptions' contract.
constexpr int32_t kTwoByteLine = 62;
constexpr int32_t kThreeByteLine = 76;
constexpr int32_t kFourByteLine = 95;
constexpr int32_t kLongFormLine = 137;
constexpr int32_t kBadLeadLine = 151;
constexpr int32_t kCountCutLine = 171;
constexpr int32_t kNewArrayLine = 243;
constexpr int32_t kArgumentLine = 272;
constexpr int32_t kConvertLine = 299;
constexpr int32_t kStepCutLine = 323;

constexpr uint64_t kHighBits = UINT64_C(0x8080808080808080);

[[noreturn]] __attribute__((noinline, cold)) void RaiseInvalidSequence(int32_t line) {
  Raise(exception::InvalidSequence(), line, kUnit);
}

[[noreturn]] __attribute__((noinline, cold)) void RaiseBufferOverflow(int32_t line) {
  Raise(exception::BufferOverflow(), line, kUnit);
}

using Byte = unsigned char;

inline const Byte* Bytes(const char* p) { return reinterpret_cast<const Byte*>(p); }

inline bool IsContinuation(Byte b) { return (b & 0xC0) == 0x80; }

inline uint32_t Payload(Byte b) { return b & 0x3Fu; }

// The byte length of [start, end), which must fit the 32-bit counts.
inline size_t RangeBytes(const Byte* start, const Byte* end) {
  size_t n = static_cast<size_t>(end - start);
  if (n > UINT32_C(0xFFFFFFFF)) Raise(exception::OutOfRange(), __LINE__, kUnit);
  return n;
}

// Decodes the sequence led by *p (a byte of 0x80 or more). kMeasure skips
// building the value. Answers the announced length, which may exceed the
// bytes left before end; nothing at or past end is read.
template <bool kMeasure>
inline uint32_t DecodeMultiByte(const Byte* p, const Byte* end, uint32_t* value) {
  const uint32_t lead = p[0];
  const size_t left = static_cast<size_t>(end - p);
  if (lead < 0xE0) {
    if (lead < 0xC2) RaiseInvalidSequence(kTwoByteLine);  // stray continuation, overlong
    if (left < 2) return 2;
    if (!IsContinuation(p[1])) RaiseInvalidSequence(kTwoByteLine);
    if (!kMeasure) *value = (lead & 0x1F) << 6 | Payload(p[1]);
    return 2;
  }
  if (lead < 0xF0) {
    if (left < 3) return 3;
    if (!IsContinuation(p[1]) || !IsContinuation(p[2]) || (lead == 0xE0 && p[1] < 0xA0)) {
      RaiseInvalidSequence(kThreeByteLine);
    }
    if (!kMeasure) *value = (lead & 0x0F) << 12 | Payload(p[1]) << 6 | Payload(p[2]);
    return 3;
  }
  if (lead < 0xF8) {
    if (left < 4) return 4;
    if (!IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]) ||
        (lead == 0xF0 && p[1] < 0x90)) {
      RaiseInvalidSequence(kFourByteLine);
    }
    if (!kMeasure) {
      *value = (lead & 0x07) << 18 | Payload(p[1]) << 12 | Payload(p[2]) << 6 | Payload(p[3]);
    }
    return 4;
  }
  if (lead < 0xFC) {
    if (left < 5) return 5;
    if (!IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]) ||
        !IsContinuation(p[4]) || (lead == 0xF8 && p[1] < 0x88)) {
      RaiseInvalidSequence(kLongFormLine);
    }
    if (!kMeasure) {
      *value = (lead & 0x03) << 24 | Payload(p[1]) << 18 | Payload(p[2]) << 12 |
               Payload(p[3]) << 6 | Payload(p[4]);
    }
    return 5;
  }
  if (lead < 0xFE) {
    if (left < 6) return 6;
    if (!IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]) ||
        !IsContinuation(p[4]) || !IsContinuation(p[5]) || (lead == 0xFC && p[1] < 0x84)) {
      RaiseInvalidSequence(kLongFormLine);
    }
    if (!kMeasure) {
      *value = (lead & 0x01) << 30 | Payload(p[1]) << 24 | Payload(p[2]) << 18 |
               Payload(p[3]) << 12 | Payload(p[4]) << 6 | Payload(p[5]);
    }
    return 6;
  }
  RaiseInvalidSequence(kBadLeadLine);  // 0xFE, 0xFF
}

// The two- and three-byte forms, decoded in line when whole and valid;
// answers 0 for anything else (longer forms, errors, cut sequences), which
// the caller hands to DecodeMultiByte. A continuation byte b has b ^ 0x80
// below 0x40, and an overlong form is one whose value is below its length's
// first value.
template <bool kMeasure>
inline uint32_t DecodeShortForm(const Byte* p, size_t left, uint32_t* value) {
  const uint32_t lead = p[0];
  if ((lead & 0xF0) == 0xE0) {
    if (left < 3) return 0;
    const uint32_t c1 = p[1] ^ 0x80u;
    const uint32_t c2 = p[2] ^ 0x80u;
    if ((c1 | c2) >= 0x40) return 0;
    const uint32_t v = (lead & 0x0F) << 12 | c1 << 6 | c2;
    if (v < 0x800) return 0;
    if (!kMeasure) *value = v;
    return 3;
  }
  if ((lead & 0xE0) == 0xC0) {
    if (left < 2) return 0;
    const uint32_t c1 = p[1] ^ 0x80u;
    const uint32_t v = (lead & 0x1F) << 6 | c1;
    if (c1 >= 0x40 || v < 0x80) return 0;
    if (!kMeasure) *value = v;
    return 2;
  }
  return 0;
}

// The number of bytes below 0x80 that a word of eight bytes starts with,
// given the word's high bits (nonzero).
inline uint32_t AsciiPrefix(uint64_t high) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<uint32_t>(__builtin_ctzll(high)) >> 3;
#else
  return static_cast<uint32_t>(__builtin_clzll(high)) >> 3;
#endif
}

}  // namespace

uint32_t DecodeUtf8Char(wchar_t* out, const char* p, const char* end, bool measureOnly) {
  *out = 0;
  const Byte* b = Bytes(p);
  if (b[0] < 0x80) {
    if (!measureOnly) *out = static_cast<wchar_t>(b[0]);
    return 1;
  }
  if (measureOnly) return DecodeMultiByte<true>(b, Bytes(end), nullptr);
  uint32_t value = 0;
  uint32_t n = DecodeMultiByte<false>(b, Bytes(end), &value);
  if (n <= static_cast<size_t>(end - p)) *out = static_cast<wchar_t>(value);
  return n;
}

uint32_t DecodeUtf8Into(const char** cursor, const char* end, wchar_t* out, wchar_t* outEnd) {
  const Byte* p = Bytes(*cursor);
  const Byte* e = Bytes(end);
  wchar_t* o = out;
  while (p < e && o < outEnd) {
    if (*p < 0x80) {
      // ASCII goes eight bytes at a time while they and their output fit:
      // all eight are widened, the ASCII bytes they start with count.
      const size_t room = std::min(static_cast<size_t>(e - p), static_cast<size_t>(outEnd - o));
      const Byte* stop = p + (room & ~static_cast<size_t>(7));
      bool allAscii = true;
      while (p != stop) {
        Byte b[8];
        std::memcpy(b, p, 8);
        for (int i = 0; i < 8; ++i) o[i] = static_cast<wchar_t>(b[i]);
        uint64_t word;
        std::memcpy(&word, b, sizeof word);
        if ((word & kHighBits) != 0) {
          const uint32_t ascii = AsciiPrefix(word & kHighBits);
          p += ascii;
          o += ascii;
          allAscii = false;
          break;
        }
        p += 8;
        o += 8;
      }
      if (allAscii) {
        while (p < e && o < outEnd && *p < 0x80) *o++ = static_cast<wchar_t>(*p++);
        continue;
      }
    }
    // A run of longer sequences.
    do {
      const size_t left = static_cast<size_t>(e - p);
      uint32_t value = 0;
      uint32_t n = DecodeShortForm<false>(p, left, &value);
      if (n == 0) {
        // The longer forms, the errors and the cut sequences. A malformed
        // sequence raises with the cursor on it.
        *cursor = reinterpret_cast<const char*>(p);
        n = DecodeMultiByte<false>(p, e, &value);
        if (n > left) {  // cut by the end: left to the caller
          *cursor = reinterpret_cast<const char*>(p);
          return static_cast<uint32_t>(o - out);
        }
      }
      *o++ = static_cast<wchar_t>(value);
      p += n;
    } while (p < e && o < outEnd && *p >= 0x80);
  }
  *cursor = reinterpret_cast<const char*>(p);
  return static_cast<uint32_t>(o - out);
}

uint32_t DecodeUtf8Checked(const char** cursor, const char* end, wchar_t* out, wchar_t* outEnd) {
  if (out == nullptr || outEnd < out) Raise(exception::InvalidArgument(), kArgumentLine, kUnit);
  if (cursor == nullptr || *cursor == nullptr) return 0;
  return DecodeUtf8Into(cursor, end, out, outEnd);
}

uint32_t DecodeUtf8Checked(char** cursor, const char* end, wchar_t* out, wchar_t* outEnd) {
  return DecodeUtf8Checked(const_cast<const char**>(cursor), end, out, outEnd);
}

uint32_t ConvertUtf8ToWide(const char* start, const char* end, wchar_t* out, wchar_t* outEnd) {
  const char* cursor = start;
  uint32_t n = DecodeUtf8Checked(&cursor, end, out, outEnd);
  if (cursor != end) RaiseBufferOverflow(kConvertLine);
  return n;
}

uint32_t CountUtf8CodePoints(const char* start, const char* end) {
  if (start == nullptr || start >= end) return 0;
  const Byte* p = Bytes(start);
  const Byte* e = Bytes(end);
  RangeBytes(p, e);
  uint32_t count = 0;
  while (p != e) {
    if (*p < 0x80) {
      const Byte* stop = p + (static_cast<size_t>(e - p) & ~static_cast<size_t>(7));
      bool allAscii = true;
      while (p != stop) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & kHighBits) != 0) {
          const uint32_t ascii = AsciiPrefix(word & kHighBits);
          p += ascii;
          count += ascii;
          allAscii = false;
          break;
        }
        p += 8;
        count += 8;
      }
      if (allAscii) {
        while (p != e && *p < 0x80) {
          ++p;
          ++count;
        }
        continue;
      }
    }
    do {
      const size_t left = static_cast<size_t>(e - p);
      uint32_t n = DecodeShortForm<true>(p, left, nullptr);
      if (n == 0) {
        n = DecodeMultiByte<true>(p, e, nullptr);
        if (n > left) RaiseInvalidSequence(kCountCutLine);
      }
      p += n;
      ++count;
    } while (p != e && *p >= 0x80);
  }
  return count;
}

uint32_t CountUtf8CodePoints(char* start, char* end) {
  return CountUtf8CodePoints(static_cast<const char*>(start), static_cast<const char*>(end));
}

const char* NextUtf8CodePoint(const char* start, const char* end, wchar_t* out) {
  if (start == nullptr || start >= end) {
    *out = 0;
    return start;
  }
  uint32_t n = DecodeUtf8Char(out, start, end, false);
  if (n > static_cast<size_t>(end - start)) RaiseInvalidSequence(kStepCutLine);
  return start + n;
}

wchar_t* NewWideFromUtf8(const char* text, int length) {
  if (text == nullptr || length <= 0) {
    wchar_t* empty = new wchar_t[1];
    empty[0] = 0;
    return empty;
  }
  const char* end = text + length;
  uint32_t n = CountUtf8CodePoints(text, end);
  uint32_t slots = SafeInteger::Add(n, 1);
  SafeInteger::Multiply(slots, static_cast<uint32_t>(sizeof(wchar_t)));
  std::unique_ptr<wchar_t[]> array(new wchar_t[slots]);
  const char* cursor = text;
  uint32_t k = DecodeUtf8Into(&cursor, end, array.get(), array.get() + slots);
  if (cursor != end) RaiseBufferOverflow(kNewArrayLine);
  array[k] = 0;
  return array.release();
}

}  // namespace kel
}  // namespace halden
