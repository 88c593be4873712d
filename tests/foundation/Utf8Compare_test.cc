#include "foundation/Utf8Compare.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale>
#include <memory>

#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "foundation/osdep/CharacterAttributes.h"

namespace halden {
namespace kel {
namespace {

int Sign(int32_t v) { return (v > 0) - (v < 0); }

// Code points used below, with their UTF-8 forms.
#define E_ACUTE "\xC3\xA9"                   // U+00E9
#define E_ACUTE_UPPER "\xC3\x89"             // U+00C9
#define EURO "\xE2\x82\xAC"                  // U+20AC
#define FULLWIDTH_A "\xEF\xBC\xA1"           // U+FF21
#define FULLWIDTH_a "\xEF\xBD\x81"           // U+FF41
#define MAX_CODE "\xFD\xBF\xBF\xBF\xBF\xBF"  // U+7FFFFFFF, six bytes

struct Row {
  const char* a;
  const char* b;
  int sensitive;    // sign of CompareUtf8(a, b)
  int insensitive;  // sign of CompareUtf8NoCase(a, b)
};

const Row kRows[] = {
    {nullptr, nullptr, 0, 0},
    {nullptr, "", 0, 0},
    {nullptr, "a", -1, -1},
    {"", "", 0, 0},
    {"ab", "abc", -1, -1},
    {"abc", "ab", 1, 1},
    {"abc", "ABC", 1, 0},
    {"a", "B", 1, -1},
    {"Hello, World", "hELLO, wORLD", -1, 0},
    // Code-point order: ASCII < U+00E9 < U+20AC < U+FF21, also where char is
    // signed and the lead bytes would be negative.
    {E_ACUTE, "z", 1, 1},
    {"z", E_ACUTE, -1, -1},
    {E_ACUTE, EURO, -1, -1},
    {EURO, FULLWIDTH_A, -1, -1},
    {E_ACUTE, FULLWIDTH_A, -1, -1},
    {FULLWIDTH_A, "\x7F", 1, 1},
    {MAX_CODE, FULLWIDTH_A, 1, 1},
    // A two-byte character against two one-byte characters: by code point,
    // not by length.
    {E_ACUTE, "ab", 1, 1},
    // Proper prefixes order first.
    {E_ACUTE, E_ACUTE "a", -1, -1},
    {EURO "x", EURO, 1, 1},
    {"", E_ACUTE, -1, -1},
    // Only ASCII letters change case in the classic locale.
    {E_ACUTE, E_ACUTE_UPPER, 1, 1},
    {FULLWIDTH_a, FULLWIDTH_A, 1, 1},
    {"a" E_ACUTE, "A" E_ACUTE, 1, 0},
    {"a" E_ACUTE, "A" E_ACUTE_UPPER, 1, 1},
};

TEST(Utf8Compare, FreeFunctionsOrderByCodePoint) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message()
                 << (row.a ? row.a : "(null)") << " | " << (row.b ? row.b : "(null)"));
    EXPECT_EQ(Sign(CompareUtf8(row.a, row.b)), row.sensitive);
    EXPECT_EQ(Sign(CompareUtf8NoCase(row.a, row.b)), row.insensitive);
    const char* a = row.a ? row.a : "";
    const char* b = row.b ? row.b : "";
    const char* aEnd = a + std::strlen(a);
    const char* bEnd = b + std::strlen(b);
    EXPECT_EQ(Sign(CompareUtf8Range(a, aEnd, b, bEnd)), row.sensitive);
    EXPECT_EQ(Sign(CompareUtf8RangeNoCase(a, aEnd, b, bEnd)), row.insensitive);
  }
}

TEST(Utf8Compare, TailIsTheDifferenceOfBytesLeft) {
  EXPECT_EQ(CompareUtf8("ab", "abc"), -1);
  EXPECT_EQ(CompareUtf8("abc" EURO, "abc"), 3);
  EXPECT_EQ(CompareUtf8NoCase("ABC", "abc" E_ACUTE EURO), -5);
  EXPECT_EQ(CompareUtf8Range(nullptr, nullptr, "abc", nullptr), 0);
  // Ranges stop at their ends, not at NULs.
  EXPECT_EQ(CompareUtf8Range("a\0b", "a\0b" + 3, "a", "a" + 1), 2);
  EXPECT_EQ(CompareUtf8("a\0b", "a"), 0);
}

TEST(Utf8Compare, LengthDifferenceBeyondInt32AnswersItsSign) {
  // Only the byte counts are read once one side is empty, so a range of
  // made-up addresses (within 32 bits) stands for a very long text.
  static const char kEmpty[] = "";
  const uintptr_t base = 0x1000;
  const char* huge = reinterpret_cast<const char*>(base);
  const uintptr_t sizes[] = {UINT32_C(0x80000000), UINT32_C(0x80000001), UINT32_C(0xFFFFE000)};
  for (uintptr_t size : sizes) {
    SCOPED_TRACE(size);
    const char* hugeEnd = reinterpret_cast<const char*>(base + size);
    EXPECT_LT(CompareUtf8Range(kEmpty, kEmpty, huge, hugeEnd), 0);
    EXPECT_GT(CompareUtf8Range(huge, hugeEnd, kEmpty, kEmpty), 0);
    EXPECT_GT(CompareUtf8RangeNoCase(huge, hugeEnd, kEmpty, kEmpty), 0);
  }
  if (sizeof(uintptr_t) > 4) {
    // A difference of exactly 2^32 would wrap to "equal".
    const uint64_t end = uint64_t{base} + (uint64_t{1} << 32);
    const char* hugeEnd = reinterpret_cast<const char*>(static_cast<uintptr_t>(end));
    EXPECT_GT(CompareUtf8Range(huge, hugeEnd, kEmpty, kEmpty), 0);
    EXPECT_LT(CompareUtf8Range(kEmpty, kEmpty, huge, hugeEnd), 0);
  }
}

TEST(Utf8Compare, MalformedTextRaisesInvalidSequence) {
  struct Bad {
    const char* a;
    const char* b;
  } rows[] = {
      {"a\xC3", "ab"},      // range ends inside a sequence
      {"ab", "a\xE2\x82"},  // the same on the right
      {"\x80", "a"},        // stray continuation byte
      {"a", "\xBF"},
      {"\xC0\x80", "a"},  // overlong
      {"\xFF", "a"},      // impossible lead
      {"x" E_ACUTE "\xC3", "x" E_ACUTE "z"},
  };
  for (const Bad& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a << " | " << row.b);
    for (int form = 0; form < 4; ++form) {
      SCOPED_TRACE(form);
      try {
        switch (form) {
          case 0:
            (void)CompareUtf8(row.a, row.b);
            break;
          case 1:
            (void)CompareUtf8NoCase(row.a, row.b);
            break;
          case 2:
            (void)Utf8String(row.a).Compare(Utf8String(row.b));
            break;
          default:
            (void)Utf8String(row.a).EqualsNoCase(row.b);
            break;
        }
        ADD_FAILURE() << "no exception";
      } catch (const exception::InvalidSequence& e) {
        EXPECT_STREQ(e.GetFile(), "Utf8ToWide");
      }
    }
  }
  // The walk stops at the first difference or at an empty side: bytes it
  // never reaches are not examined.
  EXPECT_GT(CompareUtf8("b\xFF", "a\xFF"), 0);
  EXPECT_LT(CompareUtf8("", "\xFF"), 0);
  EXPECT_GT(CompareUtf8NoCase("\x80", nullptr), 0);
}

TEST(Utf8Compare, NoCaseUsesClassicLocaleWhateverTheGlobalOne) {
  std::unique_ptr<osdep::CharacterAttributes> utf8;
  try {
    utf8 = std::make_unique<osdep::CharacterAttributes>("C.UTF-8");
  } catch (const exception::InvalidArgument2&) {
    GTEST_SKIP() << "no C.UTF-8 locale";
  }
  // Given attributes that map beyond ASCII, the core folds U+00E9 / U+00C9.
  const char a[] = "x" E_ACUTE;
  const char b[] = "X" E_ACUTE_UPPER;
  EXPECT_EQ(CompareUtf8Core(a, a + 3, b, b + 3, true, utf8.get()), 0);
  EXPECT_GT(CompareUtf8Core(a, a + 3, b, b + 3, false, utf8.get()), 0);

  const std::locale previous = std::locale::global(utf8->GetLocale());
  const char* applied = std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_NE(applied, nullptr);
  const int32_t noCase = CompareUtf8NoCase(a, b);
  std::setlocale(LC_ALL, "C");
  std::locale::global(previous);
  EXPECT_GT(noCase, 0);
}

TEST(Utf8Compare, StringMembers) {
  const Utf8String abc("abc");
  const Utf8String upper("ABC");
  const Utf8String acute(E_ACUTE);
  EXPECT_GT(abc.Compare("ABC"), 0);
  EXPECT_GT(abc.Compare(upper), 0);
  EXPECT_EQ(abc.Compare(Utf8String("abc")), 0);
  EXPECT_EQ(abc.CompareNoCase("ABC"), 0);
  EXPECT_EQ(abc.CompareNoCase(upper), 0);
  EXPECT_GT(acute.Compare("z"), 0);
  EXPECT_LT(acute.Compare(Utf8String(FULLWIDTH_A)), 0);
  EXPECT_GT(abc.Compare(static_cast<const char*>(nullptr)), 0);

  EXPECT_TRUE(abc.EqualsNoCase("AbC"));
  EXPECT_TRUE(abc.EqualsNoCase(upper));
  EXPECT_FALSE(abc.NotEqualsNoCase(upper));
  EXPECT_TRUE(abc.NotEqualsNoCase("abcd"));
  EXPECT_TRUE(abc.LessNoCase("ABD"));
  EXPECT_TRUE(abc.LessNoCase(Utf8String("abcd")));
  EXPECT_TRUE(acute.GreaterNoCase("Z"));
  EXPECT_TRUE(acute.GreaterNoCase(Utf8String(E_ACUTE_UPPER)));
  EXPECT_FALSE(acute.EqualsNoCase(E_ACUTE_UPPER));

  // The C-string forms stop at the own string's first NUL; the string forms
  // compare the whole length.
  const Utf8String withNul("a\0b", 3);
  EXPECT_EQ(withNul.CompareNoCase("A"), 0);
  EXPECT_EQ(withNul.Compare("a"), 0);
  EXPECT_GT(withNul.CompareNoCase(Utf8String("A")), 0);
  EXPECT_GT(withNul.Compare(Utf8String("a")), 0);
}

TEST(Utf8Compare, SubstringNoCaseCountsBytes) {
  const Utf8String text("h" E_ACUTE "llo");  // bytes: h C3 A9 l l o
  EXPECT_EQ(text.CompareNoCase(1, 2, E_ACUTE, Utf8String::kNpos), 0);
  EXPECT_EQ(text.CompareNoCase(3, 10, "LLO", Utf8String::kNpos), 0);
  EXPECT_EQ(text.CompareNoCase(3, 10, "LLOx", 3), 0);
  EXPECT_GT(text.CompareNoCase(0, 10, "H", Utf8String::kNpos), 0);
  EXPECT_LT(text.CompareNoCase(6, 1, "a", Utf8String::kNpos), 0);
  EXPECT_EQ(text.CompareNoCase(6, 1, nullptr, Utf8String::kNpos), 0);
  EXPECT_THROW((void)text.CompareNoCase(7, 1, "a", Utf8String::kNpos), exception::OutOfRange2);
  // A position inside a sequence starts the substring on a continuation byte.
  EXPECT_THROW((void)text.CompareNoCase(2, 3, "a", Utf8String::kNpos), exception::InvalidSequence);
}

}  // namespace
}  // namespace kel
}  // namespace halden
