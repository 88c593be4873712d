#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Utf8ToWide.h"
#include "foundation/WideToUtf8.h"

namespace halden {
namespace kel {
namespace {

// An exact-size heap copy of some bytes, so that a read past them is caught
// by the address sanitizer.
class Bytes {
 public:
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  explicit Bytes(const std::string& s) : size_(s.size()), data_(new char[s.size() + 1]) {
    std::memcpy(data_.get(), s.data(), s.size());
  }
  const char* begin() const { return data_.get(); }
  const char* end() const { return data_.get() + size_; }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

// The line and unit of the exception E that f raises; line -1 when none.
struct Site {
  int32_t line;
  std::string file;
};
template <typename E, typename F>
Site RaisedAt(F f) {
  try {
    f();
  } catch (const E& e) {
    return {e.GetLine(), e.GetFile() == nullptr ? "" : e.GetFile()};
  }
  return {-1, ""};
}

std::wstring Decode(const std::string& utf8) {
  std::unique_ptr<wchar_t[]> w(NewWideFromUtf8(utf8.data(), static_cast<int>(utf8.size())));
  return std::wstring(w.get());
}

std::string Encode(const std::wstring& wide) {
  std::unique_ptr<char[]> s(NewUtf8FromWide(wide.data(), wide.data() + wide.size()));
  return std::string(s.get());
}

TEST(Utf8ToWide, DecodesEachSequenceLength) {
  struct Row {
    const char* bytes;
    uint32_t length;
    uint32_t value;
  } rows[] = {
      {"A", 1, 0x41},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xC3\xA9", 2, 0xE9},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\xA0\x80", 3, 0xD800},  // surrogates are values like any other
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF7\xBF\xBF\xBF", 4, 0x1FFFFF},
      {"\xF8\x88\x80\x80\x80", 5, 0x200000},
      {"\xFB\xBF\xBF\xBF\xBF", 5, 0x3FFFFFF},
      {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", 6, 0x7FFFFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    Bytes in(row.bytes);
    wchar_t value = L'#';
    EXPECT_EQ(DecodeUtf8Char(&value, in.begin(), in.end(), false), row.length);
    EXPECT_EQ(static_cast<uint32_t>(value), row.value);
    EXPECT_EQ(DecodeUtf8Char(&value, in.begin(), in.end(), true), row.length);
    EXPECT_EQ(value, L'\0');
    EXPECT_EQ(CountUtf8CodePoints(in.begin(), in.end()), 1u);
    EXPECT_EQ(NextUtf8CodePoint(in.begin(), in.end(), &value), in.end());
    EXPECT_EQ(static_cast<uint32_t>(value), row.value);
  }
}

TEST(Utf8ToWide, MalformedSequencesRaiseAtTheirFormsLine) {
  struct Row {
    const char* what;
    std::string bytes;
    int32_t line;
  } rows[] = {
      {"stray continuation", "\x80", 62},
      {"stray continuation after text", "abc\xBF", 62},
      {"overlong NUL", std::string("\xC0\x80", 2), 62},
      {"overlong slash, two bytes", "\xC0\xAF", 62},
      {"overlong lead C1", "\xC1\xBF", 62},
      {"two-byte lead without continuation", "\xC3\x41", 62},
      {"overlong slash, three bytes", "\xE0\x80\xAF", 76},
      {"overlong three bytes", "\xE0\x9F\xBF", 76},
      {"three-byte missing continuation", "\xE2\x28\xA1", 76},
      {"overlong slash, four bytes", "\xF0\x80\x80\xAF", 95},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 95},
      {"four-byte missing continuation", "\xF1\x80\x41\x80", 95},
      {"overlong five bytes", "\xF8\x87\xBF\xBF\xBF", 137},
      {"overlong slash, five bytes", "\xF8\x80\x80\x80\xAF", 137},
      {"overlong six bytes", "\xFC\x83\xBF\xBF\xBF\xBF", 137},
      {"six-byte missing continuation", "\xFD\xBF\xBF\xBF\xBF\x7F", 137},
      {"lead FE", "\xFE", 151},
      {"lead FF", "x\xFF", 151},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes in(row.bytes);
    wchar_t out[8];
    Site count =
        RaisedAt<exception::InvalidSequence>([&] { CountUtf8CodePoints(in.begin(), in.end()); });
    EXPECT_EQ(count.line, row.line);
    EXPECT_EQ(count.file, "Utf8ToWide");
    EXPECT_EQ(RaisedAt<exception::InvalidSequence>([&] {
                ConvertUtf8ToWide(in.begin(), in.end(), out, out + 8);
              }).line,
              row.line);
    EXPECT_EQ(RaisedAt<exception::InvalidSequence>([&] { Decode(row.bytes); }).line, row.line);
  }
}

TEST(Utf8ToWide, SequenceCutByTheEnd) {
  const char* cuts[] = {"\xC3", "\xE2\x82", "\xF0\x90\x80", "\xF8\x88\x80\x80",
                        "\xFC\x84\x80\x80\x80"};
  for (const char* cut : cuts) {
    SCOPED_TRACE(static_cast<unsigned>(static_cast<unsigned char>(cut[0])));
    std::string text = std::string("ab") + cut;
    Bytes in(text);
    EXPECT_EQ(RaisedAt<exception::InvalidSequence>([&] {
                CountUtf8CodePoints(in.begin(), in.end());
              }).line,
              171);
    wchar_t value;
    EXPECT_EQ(RaisedAt<exception::InvalidSequence>([&] {
                NextUtf8CodePoint(in.begin() + 2, in.end(), &value);
              }).line,
              323);

    // Decoding stops on the cut sequence; converting reports it.
    wchar_t out[8] = {L'#', L'#', L'#', L'#', L'#', L'#', L'#', L'#'};
    const char* cursor = in.begin();
    EXPECT_EQ(DecodeUtf8Into(&cursor, in.end(), out, out + 8), 2u);
    EXPECT_EQ(cursor, in.begin() + 2);
    EXPECT_EQ(out[2], L'#');
    Site convert = RaisedAt<exception::BufferOverflow>(
        [&] { ConvertUtf8ToWide(in.begin(), in.end(), out, out + 8); });
    EXPECT_EQ(convert.line, 299);
    EXPECT_EQ(convert.file, "Utf8ToWide");
    EXPECT_EQ(RaisedAt<exception::InvalidSequence>([&] { Decode(text); }).line, 171);
  }
}

TEST(Utf8ToWide, MalformedInputKeepsWhatWasDecoded) {
  // The ASCII run is long enough for the eight-byte path.
  for (size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    std::string text(at, 'a');
    text +=
        "\xFF"
        "bcd";
    Bytes in(text);
    // Nothing is written past the output space.
    std::vector<wchar_t> out(text.size() + 1, L'#');
    wchar_t* outEnd = out.data() + text.size();
    const char* cursor = in.begin();
    EXPECT_EQ(RaisedAt<exception::InvalidSequence>([&] {
                DecodeUtf8Into(&cursor, in.end(), out.data(), outEnd);
              }).line,
              151);
    EXPECT_EQ(cursor, in.begin() + at);
    EXPECT_EQ(std::wstring(out.data(), at), std::wstring(at, L'a'));
    EXPECT_EQ(*outEnd, L'#');
  }
}

TEST(Utf8ToWide, StopsWhenTheOutputIsFull) {
  // Long ASCII runs and sequences, cut by every output size.
  const std::wstring wide = L"abcdefghijklmnop\u00E9qrstuvwxyz0123\u20AC456789ABCDEFGHIJ";
  const std::string text = Encode(wide);
  Bytes in(text);
  for (size_t room = 0; room <= wide.size(); ++room) {
    SCOPED_TRACE(room);
    std::vector<wchar_t> out(room + 1, L'#');
    const char* cursor = in.begin();
    EXPECT_EQ(DecodeUtf8Into(&cursor, in.end(), out.data(), out.data() + room), room);
    EXPECT_EQ(std::wstring(out.data(), room), wide.substr(0, room));
    EXPECT_EQ(cursor - in.begin(), static_cast<ptrdiff_t>(Encode(wide.substr(0, room)).size()));
    EXPECT_EQ(out[room], L'#');
  }
}

TEST(Utf8ToWide, OutputSpaceAndArguments) {
  Bytes in("abc\xC3\xA9");
  wchar_t out[4] = {L'#', L'#', L'#', L'#'};
  const char* cursor = in.begin();
  EXPECT_EQ(DecodeUtf8Into(&cursor, in.end(), out, out + 2), 2u);
  EXPECT_EQ(cursor, in.begin() + 2);
  EXPECT_EQ(out[2], L'#');
  EXPECT_EQ(RaisedAt<exception::BufferOverflow>([&] {
              ConvertUtf8ToWide(in.begin(), in.end(), out, out + 3);
            }).line,
            299);
  EXPECT_EQ(ConvertUtf8ToWide(in.begin(), in.end(), out, out + 4), 4u);
  EXPECT_EQ(out[3], static_cast<wchar_t>(0xE9));

  cursor = in.begin();
  EXPECT_EQ(RaisedAt<exception::InvalidArgument>([&] {
              DecodeUtf8Checked(&cursor, in.end(), nullptr, out + 4);
            }).line,
            272);
  EXPECT_EQ(RaisedAt<exception::InvalidArgument>([&] {
              DecodeUtf8Checked(&cursor, in.end(), out + 1, out);
            }).line,
            272);
  const char* none = nullptr;
  EXPECT_EQ(DecodeUtf8Checked(&none, in.end(), out, out + 4), 0u);
  char* mutableCursor = const_cast<char*>(in.begin());
  EXPECT_EQ(DecodeUtf8Checked(&mutableCursor, in.end(), out, out + 4), 4u);
  EXPECT_EQ(mutableCursor, in.end());

  EXPECT_EQ(CountUtf8CodePoints(static_cast<const char*>(nullptr), nullptr), 0u);
  EXPECT_EQ(CountUtf8CodePoints(in.end(), in.begin()), 0u);
  // The form over mutable text (an overload of its own) answers the same.
  uint32_t (*const countMutable)(char*, char*) = &CountUtf8CodePoints;
  std::string bytes(in.begin(), in.end());
  EXPECT_EQ(countMutable(&bytes[0], &bytes[0] + bytes.size()), 4u);
  EXPECT_EQ(countMutable(nullptr, nullptr), 0u);
  bytes = "\xC3";
  EXPECT_EQ(
      RaisedAt<exception::InvalidSequence>([&] { countMutable(&bytes[0], &bytes[0] + 1); }).line,
      171);
  wchar_t value = L'#';
  EXPECT_EQ(NextUtf8CodePoint(in.begin(), in.begin(), &value), in.begin());
  EXPECT_EQ(value, L'\0');
}

TEST(Utf8ToWide, NewArrayOfEmptyOrNullTextHoldsOnlyNul) {
  for (int length : {0, -1, 5}) {
    SCOPED_TRACE(length);
    const char* text = length == 5 ? nullptr : "abc";
    std::unique_ptr<wchar_t[]> w(NewWideFromUtf8(text, length));
    EXPECT_EQ(w[0], L'\0');
  }
  EXPECT_EQ(Decode("a\xC3\xA9z"), std::wstring(L"a\u00E9z"));
}

TEST(WideToUtf8, RoundTripsTheBoundaryOfEachLength) {
  struct Row {
    uint32_t value;
    uint32_t length;
  } rows[] = {
      {0x01, 1},    {0x7F, 1},     {0x80, 2},     {0x7FF, 2},     {0x800, 3},     {0xFFFF, 3},
      {0x10000, 4}, {0x1FFFFF, 4}, {0x200000, 5}, {0x3FFFFFF, 5}, {0x4000000, 6}, {0x7FFFFFFF, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    wchar_t w = static_cast<wchar_t>(row.value);
    EXPECT_EQ(EncodeUtf8Char(nullptr, nullptr, w, true), static_cast<int32_t>(row.length));
    EXPECT_EQ(Utf8Length(&w, &w + 1), row.length);
    std::string bytes = Encode(std::wstring(1, w));
    EXPECT_EQ(bytes.size(), row.length);
    EXPECT_EQ(Decode(bytes), std::wstring(1, w));
  }
}

TEST(WideToUtf8, EveryValueSurvivesTheRoundTrip) {
  // All values below 0x11000 and a stride over the rest of the range, run
  // through the buffer forms in long texts (ASCII fast paths included).
  std::vector<wchar_t> values;
  for (uint32_t v = 1; v < 0x11000; ++v) values.push_back(static_cast<wchar_t>(v));
  for (uint64_t v = 0x11000; v <= 0x7FFFFFFF; v += 0x10003) {
    values.push_back(static_cast<wchar_t>(v));
    values.push_back(L'x');
  }
  values.push_back(static_cast<wchar_t>(0x7FFFFFFF));
  const wchar_t* begin = values.data();
  const wchar_t* end = begin + values.size();
  uint32_t n = Utf8Length(begin, end);
  std::vector<char> bytes(n);
  EXPECT_EQ(ConvertWideToUtf8(begin, end, bytes.data(), bytes.data() + n), n);
  EXPECT_EQ(CountUtf8CodePoints(bytes.data(), bytes.data() + n), values.size());
  std::vector<wchar_t> back(values.size());
  EXPECT_EQ(
      ConvertUtf8ToWide(bytes.data(), bytes.data() + n, back.data(), back.data() + back.size()),
      values.size());
  EXPECT_TRUE(back == values);
  // Zero too, which the NUL-terminated forms cannot carry.
  std::vector<char> nul(1, 'x');
  wchar_t zero = 0;
  EXPECT_EQ(ConvertWideToUtf8(&zero, &zero + 1, nul.data(), nul.data() + 1), 1u);
  EXPECT_EQ(nul[0], '\0');
}

TEST(WideToUtf8, ValuesUtf8CannotCarryBecomeQuestionMarks) {
  for (uint32_t v : {UINT32_C(0x80000000), UINT32_C(0xFFFFFFFF)}) {
    SCOPED_TRACE(v);
    wchar_t w = static_cast<wchar_t>(v);
    char out[8] = {'#', '#'};
    EXPECT_EQ(EncodeUtf8Char(out, out + 8, w, true), -1);
    EXPECT_EQ(EncodeUtf8Char(out, out + 8, w, false), -1);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(Utf8Length(&w, &w + 1), 1u);
    EXPECT_EQ(Encode(std::wstring(1, w)), "?");
    const wchar_t text[] = {L'a', w, L'b'};
    EXPECT_EQ(Encode(std::wstring(text, 3)), "a?b");
  }
}

TEST(WideToUtf8, StopsBeforeASequenceThatDoesNotFit) {
  char out[3] = {'#', '#', '#'};
  EXPECT_EQ(EncodeUtf8Char(out, out + 1, 0xE9, false), -2);
  EXPECT_EQ(out[0], '#');

  const wchar_t text[] = {0x41, 0xE9};
  const wchar_t* cursor = text;
  EXPECT_EQ(EncodeUtf8Into(&cursor, text + 2, out, out + 2), 1u);
  EXPECT_EQ(cursor, text + 1);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(out[1], '#');
  Site site =
      RaisedAt<exception::BufferOverflow>([&] { ConvertWideToUtf8(text, text + 2, out, out + 2); });
  EXPECT_EQ(site.line, 262);
  EXPECT_EQ(site.file, "WideToUtf8");

  uint32_t limit = 2;
  EXPECT_EQ(MeasureUtf8(text, text + 2, &limit), 1u);
  EXPECT_EQ(Utf8LengthWithin(text + 1, text + 2, 1), 0u);
  EXPECT_EQ(Utf8LengthWithin(text, text + 2, 3), 3u);
}

TEST(WideToUtf8, ArgumentsAndEmptyInput) {
  const wchar_t text[] = L"ab";
  const wchar_t* cursor = text;
  char out[4];
  Site site = RaisedAt<exception::InvalidArgument>(
      [&] { EncodeUtf8Into(&cursor, text + 2, nullptr, out + 4); });
  EXPECT_EQ(site.line, 230);
  EXPECT_EQ(site.file, "WideToUtf8");
  EXPECT_EQ(RaisedAt<exception::InvalidArgument>([&] {
              EncodeUtf8Into(&cursor, text + 2, out + 1, out);
            }).line,
            230);
  const wchar_t* none = nullptr;
  EXPECT_EQ(EncodeUtf8Into(&none, text + 2, out, out + 4), 0u);
  wchar_t* mutableCursor = const_cast<wchar_t*>(text);
  EXPECT_EQ(EncodeUtf8Into(&mutableCursor, text + 2, out, out + 4), 2u);
  EXPECT_EQ(mutableCursor, text + 2);

  EXPECT_EQ(Utf8Length(static_cast<const wchar_t*>(nullptr)), 0u);
  EXPECT_EQ(Utf8Length(L"a\u00E9"), 3u);
  std::unique_ptr<char[]> empty(NewUtf8FromWide(text, text));
  EXPECT_EQ(empty[0], '\0');
  std::unique_ptr<char[]> null(NewUtf8FromWide(nullptr));
  EXPECT_EQ(null[0], '\0');
  std::unique_ptr<char[]> terminated(NewUtf8FromWide(L"\u20AC!"));
  EXPECT_STREQ(terminated.get(), "\xE2\x82\xAC!");
  EXPECT_EQ(RaisedAt<exception::BufferOverflow>([&] { NewUtf8FromWide(text + 2, text); }).line,
            204);
  // The range form over mutable text (an overload of its own).
  char* (*const newFromMutable)(wchar_t*, wchar_t*) = &NewUtf8FromWide;
  wchar_t mutableText[] = {L'a', 0xE9, 0};
  std::unique_ptr<char[]> fromMutable(newFromMutable(mutableText, mutableText + 2));
  EXPECT_STREQ(fromMutable.get(), "a\xC3\xA9");
  std::unique_ptr<char[]> nullMutable(newFromMutable(nullptr, nullptr));
  EXPECT_EQ(nullMutable[0], '\0');
  EXPECT_EQ(RaisedAt<exception::BufferOverflow>([&] {
              newFromMutable(mutableText + 2, mutableText);
            }).line,
            204);
}

}  // namespace
}  // namespace kel
}  // namespace halden
