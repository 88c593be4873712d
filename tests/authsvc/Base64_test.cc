#include "authsvc/Base64.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using authsvc::Base64Decode;
using authsvc::Base64DecodedLength;
using authsvc::Base64DecodeRange;
using authsvc::Base64DecodeStandard;
using authsvc::Base64DecodeStandardBound;
using authsvc::Base64Encode;
using authsvc::Base64EncodeRange;

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr char kSentinel = '\x5A';

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Decodes with the standard decoder into a buffer of exactly its bound,
// followed by sentinels that must survive. Returns the result; *bytes gets
// what was written before it.
int DecodeStandard(const std::string& text, std::string* bytes) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const size_t bound = Base64DecodeStandardBound(begin, end);
  std::vector<char> buffer(bound + 8, kSentinel);
  const int result = Base64DecodeStandard(begin, end, buffer.data());
  for (size_t i = bound; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kSentinel) << "write beyond the bound at " << i;
  }
  EXPECT_LE(result, static_cast<int>(bound));
  if (bytes != nullptr) bytes->assign(buffer.data(), result > 0 ? result : 0);
  return result;
}

struct Vector {
  const char* bytes;
  size_t length;
  const char* standard;
  const char* urlSafe;
};

// RFC 4648 section 10, and bytes whose text holds the two alphabets' last
// characters.
const Vector kVectors[] = {
    {"", 0, "", ""},
    {"f", 1, "Zg==", "Zg=="},
    {"fo", 2, "Zm8=", "Zm8="},
    {"foo", 3, "Zm9v", "Zm9v"},
    {"foob", 4, "Zm9vYg==", "Zm9vYg=="},
    {"fooba", 5, "Zm9vYmE=", "Zm9vYmE="},
    {"foobar", 6, "Zm9vYmFy", "Zm9vYmFy"},
    {"\xFB\xFF", 2, "+/8=", "-_8="},
    {"\xFF\xFF\xFF", 3, "////", "____"},
    {"\xF8\x00\x3F\xFF", 4, "+AA//w==", "-AA__w=="},
    {"\x00\x10\x83\x10\x51\x87\x20\x92\x8B", 9, "ABCDEFGHIJKL", "ABCDEFGHIJKL"},
};

TEST(Base64, RfcVectorsBothWaysInBothAlphabets) {
  for (const Vector& v : kVectors) {
    const std::string bytes(v.bytes, v.length);
    SCOPED_TRACE(v.standard);
    EXPECT_EQ(Base64Encode(bytes.data(), bytes.size(), false), v.standard);
    EXPECT_EQ(Base64Encode(bytes.data(), bytes.size(), true), v.urlSafe);
    EXPECT_EQ(Base64Decode(v.standard, false), bytes);
    EXPECT_EQ(Base64Decode(v.urlSafe, true), bytes);
    std::string decoded;
    EXPECT_EQ(DecodeStandard(v.standard, &decoded), static_cast<int>(v.length));
    EXPECT_EQ(decoded, bytes);
  }
}

TEST(Base64, SixteenBytesGiveTwentyFourCharactersEndingInPadding) {
  const std::string nonce(16, '\xA5');
  const std::string text = Base64Encode(nonce.data(), nonce.size(), false);
  EXPECT_EQ(text.size(), 24u);
  EXPECT_EQ(text.substr(22), "==");
  EXPECT_EQ(Base64Decode(text, false), nonce);
}

TEST(Base64, EveryLengthAndByteRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37 + (i >> 3));
  for (size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string part = bytes.substr(0, n);
    for (bool urlSafe : {false, true}) {
      const std::string text = Base64Encode(part.data(), n, urlSafe);
      ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
      ASSERT_EQ(Base64Decode(text, urlSafe), part);
    }
    std::string decoded;
    ASSERT_EQ(DecodeStandard(Base64Encode(part.data(), n, false), &decoded), static_cast<int>(n));
    ASSERT_EQ(decoded, part);
  }
}

TEST(Base64, TablesFollowTheAlphabets) {
  const std::string standard = authsvc::g_Base64Alphabet;
  const std::string url = authsvc::g_Base64UrlAlphabet;
  ASSERT_EQ(standard.size(), 64u);
  ASSERT_EQ(url.size(), 64u);
  EXPECT_EQ(standard.substr(0, 62), url.substr(0, 62));
  EXPECT_EQ(standard.substr(62), "+/");
  EXPECT_EQ(url.substr(62), "-_");
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const size_t inStandard = c == 0 ? std::string::npos : standard.find(static_cast<char>(c));
    const size_t inUrl = c == 0 ? std::string::npos : url.find(static_cast<char>(c));
    const int value = inStandard != std::string::npos ? static_cast<int>(inStandard) : 255;
    const int reverse = inStandard != std::string::npos ? static_cast<int>(inStandard)
                        : inUrl != std::string::npos    ? static_cast<int>(inUrl)
                                                        : 255;
    EXPECT_EQ(authsvc::Base64DecodeValue(static_cast<unsigned char>(c)), value);
    if (c < 128) {
      EXPECT_EQ(authsvc::kBase64DecodeTable[c], value);
      EXPECT_EQ(authsvc::kBase64ReverseTable[c], reverse);
    }
  }
}

TEST(Base64, DecodedLengthFollowsTheSizeRule) {
  const struct {
    const char* text;
    uint32_t expected;
  } rows[] = {
      {"", 0},     {"Zg", kNone},   {"Zm9vY", kNone}, {"Zg=a", kNone}, {"Zg==", 1}, {"Zm8=", 2},
      {"Zm9v", 3}, {"Zm9vZm9v", 6}, {"Zm9vZg==", 4},  {"====", 1},     {"A=A=", 2}, {"Zm9vZm8=", 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const char* begin = row.text;
    EXPECT_EQ(Base64DecodedLength(begin, begin + std::strlen(begin)), row.expected);
  }
}

TEST(Base64, DecodeRefusesMalformedText) {
  const struct {
    std::string text;
    bool urlSafe;
  } rows[] = {
      {"Zm+v", true},                              // standard character in URL-safe text
      {"Zm/v", true},        {"Zm-v", false},      // URL-safe character in standard text
      {"Zm_v", false},       {"Zm9vYg", false},    // padding missing
      {"Zm9vYmE", true},     {"Zm9=Zm9v", false},  // "=" inside
      {"Zg==Zm9v", false},                         // a padded group followed by more
      {"Zm9vZ=8=", false},   {"Zg=a", false},      // "=" then a character
      {"Z===", false},                             // one character and three "="
      {"Zm9vZ===", true},    {"====", false},
      {"Zm9\x80", false},                      // a byte above 127
      {"Zm9\xFF", true},     {"Zm 9", false},  // white space and line breaks
      {"Zm9v\nZm9v", false}, {std::string("Zm\0v", 4), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Printable(row.text) + (row.urlSafe ? " url-safe" : " standard"));
    EXPECT_EQ(Base64Decode(row.text, row.urlSafe), "");
  }
}

TEST(Base64, StandardDecoderGoesOnAfterAPaddedGroup) {
  std::string bytes;
  EXPECT_EQ(DecodeStandard("Zg==Zm9v", &bytes), 4);
  EXPECT_EQ(bytes, "ffoo");
  EXPECT_EQ(DecodeStandard("Zm8=Zg==Zm9v", &bytes), 6);
  EXPECT_EQ(bytes, "foffoo");
}

TEST(Base64, StandardDecoderRefusals) {
  const struct {
    std::string text;
    std::string writtenBefore;  // the bytes of the groups before the bad one
  } rows[] = {
      {"Zg", ""},         // two characters alone
      {"Zm9vZg", "foo"},  // an incomplete last group
      {"Zm9vZm9", "foo"},
      {"=Zm9", ""},  // a group starting with "="
      {"Z=9v", ""},  // second character "="
      {"Zm=v", ""},  // third "=", fourth not
      {"Zm9vZm=v", "foo"},
      {"Zm-v", ""},  // URL-safe characters
      {"Zm9_", ""},
      {"Zm9\x80", ""},      // above 127
      {"Zm9v Zm9", "foo"},  // white space
      {std::string("Zm\0v", 4), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Printable(row.text));
    std::string bytes;
    EXPECT_EQ(DecodeStandard(row.text, &bytes), -1);
    const char* begin = row.text.data();
    std::vector<char> out(row.text.size() + 4, kSentinel);
    EXPECT_EQ(Base64DecodeStandard(begin, begin + row.text.size(), out.data()), -1);
    EXPECT_EQ(std::string(out.data(), row.writtenBefore.size()), row.writtenBefore);
  }
  EXPECT_EQ(DecodeStandard("", nullptr), 0);
}

// Every text of up to 8 characters over a small alphabet that mixes valid
// characters, padding and characters of the other alphabet: the standard
// decoder never writes past its bound, and the range decoder never at or past
// outEnd, whatever the length (multiple of 4 or not).
TEST(Base64, NoInputWritesBeyondTheOutput) {
  const char symbols[] = {'Q', '=', '-', '/'};
  for (size_t length = 0; length <= 8; ++length) {
    size_t combinations = 1;
    for (size_t i = 0; i < length; ++i) combinations *= 4;
    std::string text(length, ' ');
    for (size_t index = 0; index < combinations; ++index) {
      for (size_t i = 0, rest = index; i < length; ++i, rest /= 4) text[i] = symbols[rest % 4];
      SCOPED_TRACE(text);
      DecodeStandard(text, nullptr);
      const char* begin = text.data();
      const char* end = begin + length;
      const uint32_t size = Base64DecodedLength(begin, end);
      const size_t limit = size == kNone ? 8 : size;
      for (size_t room : {limit, limit + 1, limit == 0 ? size_t{0} : limit - 1}) {
        char out[16];
        std::memset(out, kSentinel, sizeof out);
        const int result = Base64DecodeRange(begin, end, out, out + room, false);
        for (size_t i = room; i < sizeof out; ++i) ASSERT_EQ(out[i], kSentinel);
        if (result == 0) {
          ASSERT_EQ(room, size_t{size});
        }
      }
      if (HasFailure()) return;
    }
  }
}

TEST(Base64, RangeOperationsRefuseEmptyInputAndShortOutput) {
  char out[16];
  std::memset(out, kSentinel, sizeof out);
  const char bytes[] = "foob";
  // Encoding: empty input, no output, too little output.
  EXPECT_EQ(Base64EncodeRange(bytes, bytes, out, out + 16, false), -1);
  EXPECT_EQ(Base64EncodeRange(bytes, bytes + 4, out, out, false), -1);
  EXPECT_EQ(Base64EncodeRange(bytes, bytes + 4, out, out + 7, false), -1);
  EXPECT_EQ(out[0], kSentinel);
  EXPECT_EQ(Base64EncodeRange(bytes, bytes + 4, out, out + 16, true), 0);
  EXPECT_EQ(std::string(out, 9), "Zm9vYg==" + std::string(1, kSentinel));

  // Decoding must fill the output exactly.
  const char text[] = "Zm9vYg==";
  char decoded[8];
  std::memset(decoded, kSentinel, sizeof decoded);
  EXPECT_EQ(Base64DecodeRange(text, text, decoded, decoded + 8, false), -1);
  EXPECT_EQ(Base64DecodeRange(text, text + 8, decoded, decoded, false), -1);
  EXPECT_EQ(Base64DecodeRange(text, text + 8, decoded, decoded + 3, false), -1);
  EXPECT_EQ(decoded[0], kSentinel);
  EXPECT_EQ(Base64DecodeRange(text, text + 7, decoded, decoded + 8, false), -1);
  EXPECT_EQ(Base64DecodeRange(text, text + 8, decoded, decoded + 5, false), -1);
  EXPECT_EQ(std::string(decoded, 4), "foob");  // written, but the output is not full
  std::memset(decoded, kSentinel, sizeof decoded);
  EXPECT_EQ(Base64DecodeRange(text, text + 8, decoded, decoded + 4, false), 0);
  EXPECT_EQ(std::string(decoded, 5), "foob" + std::string(1, kSentinel));
}

TEST(Base64, RangeDecodingKeepsTheGroupsBeforeABadCharacter) {
  const char text[] = "Zm9vZm9vZ*==";
  char decoded[12];
  std::memset(decoded, kSentinel, sizeof decoded);
  EXPECT_EQ(Base64DecodeRange(text, text + 12, decoded, decoded + 7, false), -1);
  EXPECT_EQ(std::string(decoded, 7), "foofoo" + std::string(1, kSentinel));
}

}  // namespace
