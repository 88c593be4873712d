#include "foundation/StringBase.h"

#include <gtest/gtest.h>

#include <string>

namespace halden {
namespace kel {
namespace {

constexpr uint32_t kNone = LocaleString::kNpos;

TEST(StringSearch, CharacterAndNeedle) {
  const LocaleString hello("hello");
  struct Row {
    const char* what;
    uint32_t got;
    uint32_t expected;
  };
  const Row rows[] = {
      {"Find l 0", hello.Find('l', 0), 2},
      {"Find l 3", hello.Find('l', 3), 3},
      {"Find l 5", hello.Find('l', 5), kNone},
      {"RFind l -1", hello.RFind('l'), 3},
      {"RFind l 2", hello.RFind('l', 2), 2},
      {"RFind l 1", hello.RFind('l', 1), kNone},
      {"RFind h 0", hello.RFind('h', 0), 0},
      {"Find lo 0", hello.Find(LocaleString("lo"), 0), 3},
      {"Find lo 4", hello.Find(LocaleString("lo"), 4), kNone},
      {"Find ll 0", hello.Find(LocaleString("ll")), 2},
      {"Find hello 0", hello.Find(LocaleString("hello")), 0},
      {"Find hello! 0", hello.Find(LocaleString("hello!")), kNone},
      {"Find lx 0", hello.Find(LocaleString("lx")), kNone},
      {"RFind l 0", hello.RFind(LocaleString("l"), 0), kNone},
      {"RFind lo -1", hello.RFind(LocaleString("lo")), 3},
      {"RFind l -1", hello.RFind(LocaleString("l")), 3},
      {"RFind l 2", hello.RFind(LocaleString("l"), 2), 2},
      {"RFind hello! -1", hello.RFind(LocaleString("hello!")), kNone},
      {"RFind on empty", LocaleString().RFind('a'), kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.got, row.expected);
  }
}

TEST(StringSearch, EmptyNeedle) {
  const LocaleString abc("abc");
  const LocaleString none;
  EXPECT_EQ(abc.Find(none, 1), 1u);
  EXPECT_EQ(abc.Find(none, 3), kNone);
  EXPECT_EQ(none.Find(none, 0), kNone);
  EXPECT_EQ(abc.RFind(none, 10), 3u);
  EXPECT_EQ(abc.RFind(none, 1), 1u);
  EXPECT_EQ(none.RFind(none), 0u);
}

TEST(StringSearch, Sets) {
  const LocaleString text("a,b;c");
  const LocaleString set(",;");
  const LocaleString empty;
  struct Row {
    const char* what;
    uint32_t got;
    uint32_t expected;
  };
  const Row rows[] = {
      {"FirstOf 0", text.FindFirstOf(set, 0), 1},
      {"FirstOf 4", text.FindFirstOf(set, 4), kNone},
      {"FirstNotOf 1", text.FindFirstNotOf(set, 1), 2},
      {"LastOf -1", text.FindLastOf(set), 3},
      {"LastOf 2", text.FindLastOf(set, 2), 1},
      {"LastOf 0", text.FindLastOf(set, 0), kNone},
      {"LastNotOf 3", text.FindLastNotOf(set, 3), 2},
      {"LastOf ch", text.FindLastOf(','), 1},
      {"LastNotOf ch", text.FindLastNotOf('c'), 3},
      {"empty set FirstOf", text.FindFirstOf(empty), kNone},
      {"empty set FirstNotOf", text.FindFirstNotOf(empty, 2), 2},
      {"empty set FirstNotOf past end", text.FindFirstNotOf(empty, 5), kNone},
      {"empty set LastNotOf", text.FindLastNotOf(empty), 4},
      {"empty text LastOf", empty.FindLastOf(set, 7), kNone},
      {"empty text LastNotOf", empty.FindLastNotOf('x', kNone), kNone},
      {"empty text LastOf ch", empty.FindLastOf('x'), kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.got, row.expected);
  }
}

TEST(StringSearch, BytesAboveAsciiAndEmbeddedNul) {
  const LocaleString text(
      "a\xE9"
      "b\xFF",
      4);
  EXPECT_EQ(text.Find('\xFF'), 3u);
  EXPECT_EQ(text.FindFirstOf(LocaleString("\xFF\xE9")), 1u);
  EXPECT_EQ(text.FindLastNotOf(LocaleString("\xFF")), 2u);

  EXPECT_FALSE(LocaleString().ContainsNul());
  EXPECT_FALSE(LocaleString("abc").ContainsNul());
  const LocaleString withNul("a\0b", 3);
  EXPECT_TRUE(withNul.ContainsNul());
  EXPECT_EQ(withNul.Find(LocaleString("\0b", 2)), 1u);
  EXPECT_EQ(withNul.FindFirstOf(LocaleString("\0", 1)), 1u);
}

TEST(StringSearch, WideAndOtherTypes) {
  const WideString path(L"/usr/lib/libx.so");
  EXPECT_EQ(path.Find(L'/', 1), 4u);
  EXPECT_EQ(path.RFind(L'/'), 8u);
  EXPECT_EQ(path.RFind(WideString(L".so")), 13u);
  EXPECT_EQ(path.Find(WideString(L"lib")), 5u);
  EXPECT_EQ(path.Find(WideString(L"lib"), 6), 9u);
  EXPECT_EQ(path.FindLastOf(WideString(L"/.")), 13u);
  EXPECT_EQ(path.FindFirstNotOf(WideString(L"/usr")), 5u);
  EXPECT_EQ(path.FindLastNotOf(L'o'), 14u);
  EXPECT_FALSE(path.ContainsNul());
  EXPECT_TRUE(WideString(L"a\0", 2).ContainsNul());

  const Utf8String utf8("gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(utf8.Find(Utf8String("\xC3\x9F")), 4u);
  EXPECT_EQ(AsciiString("x=y").Find('='), 1u);
}

TEST(StringSearch, LongTextFindsFirstFullOccurrence) {
  // Partial matches of the needle's first and last elements before the real
  // one, and a final occurrence that would run past the end.
  std::string text(4096, 'a');
  text.replace(100, 16, "needle-in-hXy-16");
  text.replace(300, 16, "needle-in-hay-1X");
  text.replace(2000, 16, "needle-in-hay-16");
  text.replace(4090, 6, "needle");
  const LocaleString hay(text.c_str());
  const LocaleString needle("needle-in-hay-16");
  EXPECT_EQ(hay.Find(needle), 2000u);
  EXPECT_EQ(hay.Find(needle, 2001), kNone);
  EXPECT_EQ(hay.RFind(needle), 2000u);
  EXPECT_EQ(hay.Find(LocaleString("needle")), 100u);
  EXPECT_EQ(hay.RFind(LocaleString("needle")), 4090u);
  EXPECT_EQ(hay.Find(LocaleString("needle"), 4091), kNone);
}

}  // namespace
}  // namespace kel
}  // namespace halden
