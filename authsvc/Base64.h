// Base64 in the two alphabets of RFC 4648: the standard one ("+", "/") and the
// URL-safe one ("-", "_"), "=" padding in both.
//
// Two independent codecs: Base64DecodeStandard, a table decoder for the
// standard alphabet that accepts padded groups inside the text, and a codec for
// either alphabet (Base64Encode/Base64Decode over the range operations) that
// accepts padding only at the very end. Characters are unsigned bytes; no line
// breaks are written or accepted. Stateless, read-only tables: thread-safe.
#ifndef HALDEN_AUTHSVC_BASE64_H_
#define HALDEN_AUTHSVC_BASE64_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace authsvc {

// The 64 characters of each alphabet, NUL-terminated. Constant data: usable
// from any static initialiser.
extern const char g_Base64Alphabet[65];
extern const char g_Base64UrlAlphabet[65];

// Indexed by a character below 128: its value 0..63 in the standard alphabet,
// 255 for every other character ("-", "_" and "=" included).
extern const uint8_t kBase64DecodeTable[128];
// As kBase64DecodeTable, except that "+" and "-" both give 62 and "/" and "_"
// both give 63.
extern const uint8_t kBase64ReverseTable[128];

// The value 0..63 of `c` in the standard alphabet, or 255 (also above 127).
inline uint8_t Base64DecodeValue(unsigned char c) {
  return c < 128 ? kBase64DecodeTable[c] : uint8_t{255};
}

// The most bytes that Base64DecodeStandard writes for [begin, end):
// (end - begin) / 4 * 3. Size the output with this.
size_t Base64DecodeStandardBound(const char* begin, const char* end);

// Decodes standard base64 from [begin, end) into out, group by group of four
// characters; a group padded with "=" or "==" gives 2 or 1 bytes and decoding
// goes on with the next group. Returns the number of bytes written, or -1 for
// an incomplete group, misplaced "=", or a character outside the alphabet; the
// bytes of the groups before the bad one are written by then.
// REQUIRES: out has Base64DecodeStandardBound(begin, end) bytes.
[[nodiscard]] int Base64DecodeStandard(const char* begin, const char* end, char* out);

// 4 * ((n + 2) / 3) for n = end - begin; 0xFFFFFFFF when that exceeds 32 bits.
uint32_t Base64EncodedLength(const char* begin, const char* end);

// The decoded size of [begin, end): 0 when empty; 0xFFFFFFFF (-1) when the
// length is not a multiple of 4, or when the second-last character is "=" but
// the last is not; else n / 4 * 3 less the number of trailing "=" (one or two).
uint32_t Base64DecodedLength(const char* begin, const char* end);

// Encodes [begin, end) into [out, outEnd) in the alphabet that urlSafe selects,
// padded with "=". Writes exactly Base64EncodedLength characters, no NUL.
// Returns 0, or -1 (nothing written) for empty input or too small an output.
[[nodiscard]] int Base64EncodeRange(const char* begin, const char* end, char* out, char* outEnd,
                                    bool urlSafe);

// Decodes [begin, end) in the alphabet that urlSafe selects into [out, outEnd).
// Returns 0 when the decoded bytes fill the output exactly, else -1: empty
// input, a length that is not a multiple of 4, too small an output, a
// character outside the alphabet, "=" anywhere but the last two places, or
// missing padding. Characters after the first "=" are not read. Nothing is
// written at or beyond outEnd; on failure the bytes written so far stay.
[[nodiscard]] int Base64DecodeRange(const char* begin, const char* end, char* out, char* outEnd,
                                    bool urlSafe);

// The base64 text of the `length` bytes at data; empty for empty input.
// Raises halden::kel::exception::OutOfRange when the text would exceed 32 bits.
std::string Base64Encode(const char* data, size_t length, bool urlSafe);

// The bytes of `text`; empty when the text is empty or not valid in the
// alphabet that urlSafe selects (see Base64DecodeRange).
std::string Base64Decode(const std::string& text, bool urlSafe);

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_BASE64_H_
