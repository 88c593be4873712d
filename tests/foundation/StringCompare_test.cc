/*
 * Checks ordering and equality, with and without case, through the free functions and the string
 * members. Pointer arguments end at their first NUL, while ranges and string objects count their
 * full length, and many rows exist to show that difference. Case folding depends on the
 * process-wide C locale, so some cases switch it and compare before and after. The last case holds
 * the 8-bit functions against a plain toupper loop at the positions where block-wise code could go
 * wrong.
 */
#include "foundation/StringCompare.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/Exception.h"
#include "foundation/StringBase.h"

namespace halden {
namespace kel {
namespace {

// Comparing instead of subtracting keeps this right for INT32_MIN as well.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

// Gives the terminator's position as the end of a half-open range; s must not be null, because
// strlen reads it.
const char* End(const char* s) { return s + std::strlen(s); }

TEST(StringCompare, EightBitFreeFunctions) {
  struct Row {
    const char* a;
    const char* b;
    int noCase;     // sign of CompareNoCase and CompareNoCaseRange
    int sensitive;  // sign of CompareStrings and CompareRange
  };
  // Null ranks as the empty text. Bytes compare unsigned, so 0x80 comes after "a", where a signed
  // char would put it first. The pair "[" and "a" shows that folding goes to upper case: 91 - 65
  // is positive, while the raw 91 - 97 is negative.
  const Row rows[] = {
      {"abc", "ABC", 0, 1},     {"abc", "ABCD", -1, 1}, {"abcd", "ABC", 1, 1},
      {nullptr, "", 0, 0},      {nullptr, "a", -1, -1}, {"a", nullptr, 1, 1},
      {"a", "B", -1, 1},        {"", "", 0, 0},         {"abc", "abd", -1, -1},
      {"\x80", "a", 1, 1},      {"\x80", "A", 1, 1},    {"z", "\xFF", -1, -1},
      {"a\xE9", "A\xE9", 0, 1}, {"[", "a", 1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << (row.a ? row.a : "(null)") << " / " << (row.b ? row.b : "(null)"));
    EXPECT_EQ(Sign(CompareNoCase(row.a, row.b)), row.noCase);
    EXPECT_EQ(Sign(CompareStrings(row.a, row.b)), row.sensitive);
    // Null rows skip the range forms because End cannot measure them.
    if (row.a != nullptr && row.b != nullptr) {
      EXPECT_EQ(Sign(CompareNoCaseRange(row.a, End(row.a), row.b, End(row.b))), row.noCase);
      EXPECT_EQ(Sign(CompareRange(row.a, End(row.a), row.b, End(row.b))), row.sensitive);
    }
  }
}

TEST(StringCompare, RangeResultsAreDifferences) {
  const char* ab = "ab";
  const char* ABC = "ABC";
  // The two common characters are equal after folding, so the lengths decide: 2 - 3 is -1.
  EXPECT_EQ(CompareNoCaseRange(ab, ab + 2, ABC, ABC + 3), -1);
  const char* abc = "abc";
  const char* abd = "abd";
  // The first differing pair decides, here 'c' - 'd'.
  EXPECT_EQ(CompareRange(abc, abc + 3, abd, abd + 3), -1);
  EXPECT_EQ(CompareRange(abc + 1, abc + 2, abc, abc + 1), 1);
  // Two empty ranges are equal wherever they point, and a pair of nulls is an empty range too.
  EXPECT_EQ(CompareRange(abc, abc, abd, abd), 0);
  EXPECT_LT(CompareRange(abc, abc, abd, abd + 1), 0);
  EXPECT_EQ(CompareRange(nullptr, nullptr, abc, abc), 0);
  // Embedded NULs count in ranges.
  const char* nul = "a\0b";
  // The text after the NUL counts, so the lengths 3 and 1 give 2.
  EXPECT_EQ(CompareRange(nul, nul + 3, nul, nul + 1), 2);
}

// Lengths whose difference does not fit an int32 still order by sign. The
// ranges are never read beyond their common (empty) part.
TEST(StringCompare, HugeLengthDifferenceKeepsItsSign) {
  static const char block[1] = {0};
  static const wchar_t wideBlock[1] = {0};
  const uintptr_t base = reinterpret_cast<uintptr_t>(block);
  const uintptr_t wideBase = reinterpret_cast<uintptr_t>(wideBlock);
  // Adding the offsets must not wrap around the address space, or the fake ends would lie below
  // their starts.
  if (base > UINTPTR_MAX - UINT32_C(0x90000000) || wideBase > UINTPTR_MAX - UINT32_C(0x40000000)) {
    GTEST_SKIP() << "no room above the blocks for the fake range ends";
  }
  // 0x90000000 is above INT32_MAX and would turn negative if cut to an int32, reversing the order;
  // the result is therefore reduced to 1 or -1.
  const char* huge = reinterpret_cast<const char*>(base + UINT32_C(0x90000000));
  EXPECT_EQ(CompareRange(block, huge, block, block), 1);
  EXPECT_EQ(CompareRange(block, block, block, huge), -1);
  EXPECT_EQ(CompareNoCaseRange(block, huge, block, block), 1);
  EXPECT_EQ(CompareNoCaseRange(block, block, block, huge), -1);
  // Here 0 - 0x80000000 is exactly INT32_MIN, which still fits and so comes back as the plain
  // difference.
  const char* limit = reinterpret_cast<const char*>(base + UINT32_C(0x80000000));
  EXPECT_EQ(CompareRange(block, block, block, limit), INT32_MIN);
  // The distance is in bytes, so with a 4-byte wchar_t it spans 0x10000000 elements, and the
  // result counts elements.
  const wchar_t* wideHuge = reinterpret_cast<const wchar_t*>(wideBase + 4 * uintptr_t{0x10000000});
  EXPECT_EQ(CompareWideRange(wideBlock, wideHuge, wideBlock, wideBlock), 0x10000000);
  EXPECT_EQ(CompareNoCaseWideRange(wideBlock, wideBlock, wideBlock, wideHuge), -0x10000000);
}

TEST(StringCompare, EightBitMembers) {
  const LocaleString nul("a\0b", 3);
  // The pointer form sees only "a" before the NUL and finds both equal, while the string form
  // below also weighs the lengths 3 and 1.
  EXPECT_EQ(nul.CompareNoCase("A"), 0);
  EXPECT_TRUE(nul.EqualsNoCase("a"));
  EXPECT_NE(nul.CompareNoCase(LocaleString("a")), 0);
  EXPECT_TRUE(nul.NotEqualsNoCase(LocaleString("a")));
  EXPECT_EQ(nul.Compare("a"), 0);
  EXPECT_GT(nul.Compare(LocaleString("a")), 0);

  const LocaleString high("\x80");
  EXPECT_GT(high.Compare("a"), 0);
  EXPECT_GT(high.Compare(LocaleString("a")), 0);
  EXPECT_TRUE(high.GreaterNoCase("Z"));
  EXPECT_TRUE(high.GreaterNoCase(LocaleString("z")));
  // The unsigned order of high bytes has to hold for this string class too.
  const AsciiString ascii("\x80");
  EXPECT_GT(ascii.Compare("a"), 0);
  EXPECT_GT(ascii.Compare(AsciiString("a")), 0);
  EXPECT_TRUE(AsciiString("Basic").EqualsNoCase("BASIC"));
  EXPECT_TRUE(AsciiString("Basic").LessNoCase(AsciiString("basics")));

  const LocaleString user("Admin");
  EXPECT_TRUE(user.EqualsNoCase(LocaleString("aDMIN")));
  EXPECT_TRUE(user.LessNoCase("b"));
  EXPECT_FALSE(user.LessNoCase("ADMIN"));
  EXPECT_FALSE(user.GreaterNoCase("admin"));
  EXPECT_FALSE(user.NotEqualsNoCase("ADMIN"));
  // Without folding, 'A' (65) comes before 'a' (97).
  EXPECT_LT(user.Compare("admin"), 0);
}

TEST(StringCompare, SubstringForm) {
  const LocaleString hello("hello");
  // pos and count choose the part of "hello", and n limits s, where 0xFFFFFFFF means up to its
  // NUL.
  struct Row {
    uint32_t pos;
    uint32_t count;
    const char* s;
    uint32_t n;
    int sign;
  };
  const uint32_t all = 0xFFFFFFFF;
  // At 3 the count 10 is clipped to 2 and "lo" matches "LO". Position 5 is the end and leaves an
  // empty part, which is less than "LO". With n = 4 "HELLO" counts as "HELL" and matches, with n =
  // all it is one longer and wins. A null s is empty even with n = 5.
  const Row rows[] = {
      {2, 10, "LO", all, -1},  // "llo" against "LO": 'L' - 'O' decides
      {3, 10, "LO", all, 0},     {5, 10, "LO", all, -1}, {0, 4, "HELLO", 4, 0},
      {0, 4, "HELLO", all, -1},  {1, 2, "EL!", 2, 0},    {5, 0, nullptr, 5, 0},
      {0, all, nullptr, all, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.pos << "," << row.count);
    EXPECT_EQ(Sign(hello.CompareNoCase(row.pos, row.count, row.s, row.n)), row.sign);
  }
  try {
    // Position 5 was accepted above as the end of the text, so 6 is the first one that raises.
    hello.CompareNoCase(6, 1, "LO", all);
    FAIL() << "no raise";
  } catch (const exception::OutOfRange2& e) {
    EXPECT_EQ(e.GetLine(), 734);
    EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
  }
  EXPECT_EQ(WideString(L"xGETx").CompareNoCase(1, 3, L"get", 0xFFFFFFFF), 0);
}

TEST(StringCompare, Wide) {
  EXPECT_TRUE(WideString(L"getuser").EqualsNoCase(L"GETUSER"));
  EXPECT_FALSE(WideString(L"getusers").EqualsNoCase(L"GETUSER"));
  EXPECT_TRUE(WideString(L"GetUsers").EqualsNoCase(WideString(L"getusers")));
  EXPECT_EQ(CompareNoCaseWide(L"ab", L"AB"), 0);
  EXPECT_LT(CompareNoCaseWide(L"a", L"AB"), 0);
  EXPECT_GT(CompareNoCaseWide(L"ab", L"A"), 0);
  EXPECT_EQ(CompareNoCaseWide(nullptr, L""), 0);
  EXPECT_LT(CompareNoCaseWide(nullptr, L"a"), 0);
  // Folding turns this into 'A' against 'B' and reverses the order that the raw values 97 and 66
  // give in the next line.
  EXPECT_LT(CompareNoCaseWide(L"a", L"B"), 0);
  EXPECT_GT(CompareWideStrings(L"a", L"B"), 0);
  EXPECT_EQ(CompareWideStrings(nullptr, nullptr), 0);

  const WideString nul(L"a\0b", 3);
  EXPECT_EQ(nul.Compare(L"a"), 0);
  EXPECT_EQ(nul.Compare(WideString(L"a")), 2);
  // Folding continues behind the embedded NUL, since both sides carry their length.
  EXPECT_EQ(nul.CompareNoCase(WideString(L"A\0B", 3)), 0);
  EXPECT_LT(WideString(L"..").Compare(WideString(L"../x")), 0);
  EXPECT_TRUE(WideString(L"..").EqualsNoCase(L".."));
  EXPECT_TRUE(WideString(L"a").LessNoCase(WideString(L"B")));
  EXPECT_TRUE(WideString(L"b").GreaterNoCase(L"A"));
  EXPECT_TRUE(WideString(L"b").NotEqualsNoCase(L"A"));
}

TEST(StringCompare, EmptyOperands) {
  EXPECT_EQ(LocaleString().Compare(LocaleString()), 0);
  EXPECT_EQ(LocaleString().CompareNoCase(LocaleString()), 0);
  EXPECT_LT(LocaleString().CompareNoCase(LocaleString("a")), 0);
  EXPECT_GT(LocaleString("a").Compare(LocaleString()), 0);
  // A null pointer is equal to an empty string, as in the free functions.
  EXPECT_EQ(LocaleString().Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(WideString().CompareNoCase(WideString()), 0);
  EXPECT_LT(WideString().Compare(WideString(L"a")), 0);
  EXPECT_TRUE(WideString().EqualsNoCase(static_cast<const wchar_t*>(nullptr)));
}

// Case folding follows the locale current at each call.
TEST(StringCompare, FollowsTheCurrentLocale) {
  const wchar_t* lower = L"\u00e9t\u00e9";
  const wchar_t* upper = L"\u00c9T\u00c9";
  ASSERT_NE(CompareNoCaseWide(lower, upper), 0);  // the C locale maps ASCII only
  // The same two texts now become equal, with no step in between except the locale change.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(CompareNoCaseWide(lower, upper), 0);
  EXPECT_TRUE(WideString(lower).EqualsNoCase(upper));
  EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
  std::setlocale(LC_ALL, "C");
  // Going back must bring the first answer back, so no folding result may be kept from the earlier
  // locale.
  EXPECT_NE(CompareNoCaseWide(lower, upper), 0);
}

// The reference: toupper of the current locale, byte by byte.
int32_t ReferenceNoCase(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // toupper is defined only for unsigned char values and EOF, so a negative char must not reach
    // it.
    int32_t d = std::toupper(static_cast<unsigned char>(a[i])) -
                std::toupper(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  return static_cast<int32_t>(a.size()) - static_cast<int32_t>(b.size());
}

// Every pair of bytes at every place of texts long enough for the word and
// vector steps, in each locale of the machine: the answers are toupper's.
// Pairs that differ in the case bit alone (0x40/0x60, 0x5B/0x7B, 0xC1/0xE1)
// are equal only when both are letters.
TEST(StringCompare, NoCaseMatchesToupperInEveryLocale) {
  const char* const locales[] = {"C", "POSIX", "C.UTF-8"};
  for (const char* name : locales) {
    SCOPED_TRACE(name);
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr);
    // 56 bytes: a 32-byte step, a 16-byte step, a word.
    const std::string base = "GetAggregateUserPermissions.AdministratorsOfTheSite-0123";
    // The places lie at the edges of the steps: 31 ends the first 32 bytes, 32 and 47 bound the
    // next 16, and 48 and 55 bound the final word of 8.
    for (size_t at : {size_t{0}, size_t{8}, size_t{15}, size_t{31}, size_t{32}, size_t{40},
                      size_t{47}, size_t{48}, size_t{55}}) {
      // Both loops start at 1, since a NUL byte would end the pointer form early and the two
      // results could no longer share one expected value.
      for (int x = 1; x < 256; ++x) {
        for (int y = 1; y < 256; ++y) {
          std::string a = base;
          std::string b = base;
          // Letters before the pair differ in case, so equal words are not
          // all that is skipped.
          for (size_t i = 0; i < at; i += 3) {
            b[i] = static_cast<char>(std::isupper(static_cast<unsigned char>(b[i]))
                                         ? std::tolower(static_cast<unsigned char>(b[i]))
                                         : std::toupper(static_cast<unsigned char>(b[i])));
          }
          a[at] = static_cast<char>(x);
          b[at] = static_cast<char>(y);
          const int32_t want = ReferenceNoCase(a, b);
          const int32_t got = CompareNoCase(a.c_str(), b.c_str());
          const int32_t gotRange =
              CompareNoCaseRange(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
          // The exact value is required, not just its sign: 'a' against 'B' has to give 65 - 66.
          // Stopping at the first mismatch avoids a flood of failures from the 65025 pairs at each
          // place.
          if (got != want || gotRange != want) {
            ADD_FAILURE() << "bytes " << x << " / " << y << " at " << at << ": " << got << ", "
                          << gotRange << " for " << want;
            return;
          }
        }
      }
    }
    // Lengths around the word and vector steps, equal ignoring case, then
    // one longer.
    for (size_t n = 0; n <= base.size(); ++n) {
      SCOPED_TRACE(n);
      std::string a = base.substr(0, n);
      std::string b = a;
      for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(CompareNoCase(a.c_str(), b.c_str()), 0);
      EXPECT_EQ(CompareNoCaseRange(a.data(), a.data() + n, b.data(), b.data() + n), 0);
      std::string longer = b + "x";
      EXPECT_EQ(
          CompareNoCaseRange(a.data(), a.data() + n, longer.data(), longer.data() + longer.size()),
          -1);
      // Only the sign is asked of the pointer form here; the range form above must return the
      // length difference itself.
      EXPECT_LT(CompareNoCase(a.c_str(), longer.c_str()), 0);
    }
  }
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace kel
}  // namespace halden
