// Base64 codecs. The inner loops work a group at a time through tables built
// at compile time from the alphabets: an encoder table maps 12 input bits to
// two characters, and a decoder table per character position maps a character
// to its 6 bits already shifted into place, with an invalid-marker bit that
// survives OR-ing the four lookups of a group.
#include "authsvc/Base64.h"

#include <climits>
#include <cstring>

#include "foundation/Exception.h"

namespace authsvc {

const char g_Base64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char g_Base64UrlAlphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

#define X 255
constexpr uint8_t kBase64DecodeTable[128] = {
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,   // 0x00
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,   // 0x10
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  62, X,  X,  X,  63,  // 0x20 + /
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, X,  X,  X,  X,  X,  X,   // 0x30 0-9
    X,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  // 0x40 A-O
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, X,  X,  X,  X,  X,   // 0x50 P-Z
    X,  26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,  // 0x60 a-o
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, X,  X,  X,  X,  X,   // 0x70 p-z
};
constexpr uint8_t kBase64ReverseTable[128] = {
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,   // 0x00
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,   // 0x10
    X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  62, X,  62, X,  63,  // 0x20 + - /
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, X,  X,  X,  X,  X,  X,   // 0x30 0-9
    X,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  // 0x40 A-O
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, X,  X,  X,  X,  63,  // 0x50 P-Z _
    X,  26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,  // 0x60 a-o
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, X,  X,  X,  X,  X,   // 0x70 p-z
};
#undef X

namespace {

constexpr char kUnit[] = "Base64.cc";
constexpr uint8_t kInvalid = 255;
constexpr char kPad = '=';

// Two characters for each 12-bit value.
struct EncodeTable {
  char pairs[4096][2];
};

constexpr EncodeTable MakeEncodeTable(const char* alphabet) {
  EncodeTable table{};
  for (int i = 0; i < 4096; ++i) {
    table.pairs[i][0] = alphabet[i >> 6];
    table.pairs[i][1] = alphabet[i & 63];
  }
  return table;
}

constexpr EncodeTable kStandardEncode =
    MakeEncodeTable("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
constexpr EncodeTable kUrlEncode =
    MakeEncodeTable("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

// Marks a character outside the alphabet (and "="); above the 24 data bits.
constexpr uint32_t kBadBit = UINT32_C(1) << 24;

// shifted[k][c]: the value of c moved to its place as the k-th character of a
// group (bits 18, 12, 6, 0), or kBadBit. All 256 bytes are covered, so the
// loops need no range check.
struct DecodeTable {
  uint32_t shifted[4][256];
};

constexpr DecodeTable MakeDecodeTable(bool urlSafe) {
  DecodeTable table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t value = c < 128 ? kBase64ReverseTable[c] : kInvalid;
    // The reverse table takes both alphabets; each codec keeps only its own.
    if (urlSafe ? (c == '+' || c == '/') : (c == '-' || c == '_')) value = kInvalid;
    for (int k = 0; k < 4; ++k) {
      table.shifted[k][c] = value == kInvalid ? kBadBit : uint32_t{value} << (18 - 6 * k);
    }
  }
  return table;
}

constexpr DecodeTable kStandardDecode = MakeDecodeTable(false);
constexpr DecodeTable kUrlDecode = MakeDecodeTable(true);

inline uint32_t LookUpGroup(const DecodeTable& table, const unsigned char* p) {
  return table.shifted[0][p[0]] | table.shifted[1][p[1]] | table.shifted[2][p[2]] |
         table.shifted[3][p[3]];
}

inline char* PutGroup(uint32_t bits, char* out) {
  out[0] = static_cast<char>(bits >> 16);
  out[1] = static_cast<char>(bits >> 8);
  out[2] = static_cast<char>(bits);
  return out + 3;
}

inline size_t RangeSize(const char* begin, const char* end) {
  return end > begin ? static_cast<size_t>(end - begin) : 0;
}

}  // namespace

size_t Base64DecodeStandardBound(const char* begin, const char* end) {
  return RangeSize(begin, end) / 4 * 3;
}

int Base64DecodeStandard(const char* begin, const char* end, char* out) {
  const size_t n = RangeSize(begin, end);
  // The count must fit the result.
  if (n / 4 * 3 > static_cast<size_t>(INT_MAX)) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* const last = p + n;
  char* o = out;
  while (p != last) {
    if (last - p < 4) return -1;
    const uint32_t bits = LookUpGroup(kStandardDecode, p);
    if ((bits & kBadBit) == 0) {
      o = PutGroup(bits, o);
      p += 4;
      continue;
    }
    // A padded or bad group.
    const unsigned char c0 = p[0], c1 = p[1], c2 = p[2], c3 = p[3];
    if (c0 == kPad || c1 == kPad || (c2 == kPad && c3 != kPad)) return -1;
    const uint32_t s0 = Base64DecodeValue(c0), s1 = Base64DecodeValue(c1);
    const uint32_t s2 = Base64DecodeValue(c2), s3 = Base64DecodeValue(c3);
    if (s0 == kInvalid || s1 == kInvalid) return -1;
    if (c2 != kPad && s2 == kInvalid) return -1;
    if (c3 != kPad && s3 == kInvalid) return -1;
    *o++ = static_cast<char>(s0 << 2 | s1 >> 4);
    if (c2 != kPad) *o++ = static_cast<char>((s1 << 4 | s2 >> 2) & 255);
    if (c3 != kPad) *o++ = static_cast<char>((s2 << 6 | s3) & 255);
    p += 4;
  }
  return static_cast<int>(o - out);
}

uint32_t Base64EncodedLength(const char* begin, const char* end) {
  // In 64 bits: n + 2 must not wrap on a 32-bit size_t.
  const uint64_t length = (uint64_t{RangeSize(begin, end)} + 2) / 3 * 4;
  return length > UINT32_C(0xFFFFFFFF) ? UINT32_C(0xFFFFFFFF) : static_cast<uint32_t>(length);
}

uint32_t Base64DecodedLength(const char* begin, const char* end) {
  const size_t n = RangeSize(begin, end);
  if (n == 0) return 0;
  if (n % 4 != 0 || n > UINT32_C(0xFFFFFFFF)) return UINT32_C(0xFFFFFFFF);
  const uint32_t full = static_cast<uint32_t>(n / 4 * 3);
  if (end[-2] == kPad) return end[-1] == kPad ? full - 2 : UINT32_C(0xFFFFFFFF);
  return end[-1] == kPad ? full - 1 : full;
}

int Base64EncodeRange(const char* begin, const char* end, char* out, char* outEnd, bool urlSafe) {
  if (!(begin < end) || !(out < outEnd)) return -1;
  const uint32_t length = Base64EncodedLength(begin, end);
  if (length == UINT32_C(0xFFFFFFFF) || length > static_cast<size_t>(outEnd - out)) return -1;
  const EncodeTable& table = urlSafe ? kUrlEncode : kStandardEncode;
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  size_t n = static_cast<size_t>(end - begin);
  char* o = out;
  for (; n >= 3; n -= 3, p += 3, o += 4) {
    const uint32_t bits = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    std::memcpy(o, table.pairs[bits >> 12], 2);
    std::memcpy(o + 2, table.pairs[bits & 0xFFF], 2);
  }
  if (n != 0) {
    // One or two bytes left: complete with zero bytes, then pad to four.
    const uint32_t bits = uint32_t{p[0]} << 16 | (n == 2 ? uint32_t{p[1]} << 8 : 0);
    std::memcpy(o, table.pairs[bits >> 12], 2);
    o[2] = n == 2 ? table.pairs[bits & 0xFFF][0] : kPad;
    o[3] = kPad;
  }
  return 0;
}

int Base64DecodeRange(const char* begin, const char* end, char* out, char* outEnd, bool urlSafe) {
  if (!(begin < end) || !(out < outEnd)) return -1;
  const size_t n = static_cast<size_t>(end - begin);
  if (n % 4 != 0) return -1;
  const uint32_t length = Base64DecodedLength(begin, end);
  if (length == UINT32_C(0xFFFFFFFF) || length > static_cast<size_t>(outEnd - out)) return -1;
  const DecodeTable& table = urlSafe ? kUrlDecode : kStandardDecode;
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* const last = p + n;
  char* o = out;
  // Every byte written lies below out + length: the size rule above counts
  // the trailing "=", and decoding stops at the first "=".
  for (; p != last; p += 4) {
    const uint32_t bits = LookUpGroup(table, p);
    if ((bits & kBadBit) == 0) {
      o = PutGroup(bits, o);
      continue;
    }
    // The group holds "=" or a character outside the alphabet: read up to
    // the first "=", then stop with the k characters read.
    uint32_t group = 0;
    int k = 0;
    for (; k < 4 && p[k] != kPad; ++k) {
      const uint32_t value = table.shifted[k][p[k]];
      if (value & kBadBit) return -1;
      group |= value;
    }
    if (k >= 2) *o++ = static_cast<char>(group >> 16);
    if (k == 3) *o++ = static_cast<char>(group >> 8);
    break;
  }
  return o == outEnd ? 0 : -1;
}

std::string Base64Encode(const char* data, size_t length, bool urlSafe) {
  if (length == 0) return std::string();
  const uint32_t size = Base64EncodedLength(data, data + length);
  if (size == UINT32_C(0xFFFFFFFF)) {
    halden::kel::Raise(halden::kel::exception::OutOfRange(), __LINE__, kUnit);
  }
  std::string text(size, '\0');
  char* out = &text[0];
  if (Base64EncodeRange(data, data + length, out, out + size, urlSafe) != 0) return std::string();
  return text;
}

std::string Base64Decode(const std::string& text, bool urlSafe) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const uint32_t size = Base64DecodedLength(begin, end);
  if (size == 0 || size == UINT32_C(0xFFFFFFFF)) return std::string();
  std::string bytes(size, '\0');
  char* out = &bytes[0];
  if (Base64DecodeRange(begin, end, out, out + size, urlSafe) != 0) return std::string();
  return bytes;
}

}  // namespace authsvc
