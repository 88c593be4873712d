/*
 * Checks the character classes and case mappings of CharacterAttributes, for char and wchar_t,
 * against the "C" locale and, where the machine has it, C.UTF-8. Classes packs the answers of the
 * class tests into one bit mask, while ClassicClasses, ClassicUpper and ClassicLower work out the
 * expected values from ASCII ranges without asking the library. ExpectClassicTables compares the
 * two sides for the 256 byte values and is run on objects constructed in different ways. Unusual
 * wide values, unknown locale names, copies and use from several threads have tests of their own.
 */
#include "foundation/osdep/CharacterAttributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/Exception.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

// Class bits of one character, in a fixed order, so that a whole row
// compares at once and a mismatch prints which classes differ.
enum : unsigned {
  // The numeric values have no meaning outside this file; Classes and ClassicClasses only have to
  // use the same bit for the same class.
  kUpper = 1u << 0,
  kLower = 1u << 1,
  kAlpha = 1u << 2,
  kDigit = 1u << 3,
  kXDigit = 1u << 4,
  kSpace = 1u << 5,
  kPrint = 1u << 6,
  kCntrl = 1u << 7,
  kPunct = 1u << 8,
  kAlnum = 1u << 9,
  kGraph = 1u << 10,
};

// Ch selects the overloads under test, so callers cast to char or wchar_t first.
template <typename Ch>
unsigned Classes(const CharacterAttributes& a, Ch c) {
  unsigned r = 0;
  if (a.IsUpper(c)) r |= kUpper;
  if (a.IsLower(c)) r |= kLower;
  if (a.IsAlpha(c)) r |= kAlpha;
  if (a.IsDigit(c)) r |= kDigit;
  if (a.IsXDigit(c)) r |= kXDigit;
  if (a.IsSpace(c)) r |= kSpace;
  if (a.IsPrint(c)) r |= kPrint;
  if (a.IsCntrl(c)) r |= kCntrl;
  if (a.IsPunct(c)) r |= kPunct;
  if (a.IsAlnum(c)) r |= kAlnum;
  if (a.IsGraph(c)) r |= kGraph;
  return r;
}

// The classes of byte b in the "C" locale, from the C standard's definition.
unsigned ClassicClasses(unsigned b) {
  unsigned r = 0;
  if (b >= 'A' && b <= 'Z') r |= kUpper | kAlpha | kAlnum | kGraph | kPrint;
  if (b >= 'a' && b <= 'z') r |= kLower | kAlpha | kAlnum | kGraph | kPrint;
  if (b >= '0' && b <= '9') r |= kDigit | kXDigit | kAlnum | kGraph | kPrint;
  // Adds to the bits set above: 'B' ends up with the letter bits and kXDigit, 'G' with the letter
  // bits alone.
  if ((b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f')) r |= kXDigit;
  // '\t' to '\r' are the codes 9 to 13. They also get kCntrl below, while the space gets kPrint
  // but not kGraph.
  if (b == ' ' || (b >= '\t' && b <= '\r')) r |= kSpace;
  if (b == ' ') r |= kPrint;
  if (b < 0x20 || b == 0x7F) r |= kCntrl;
  // Depends on the kAlnum bits set above and so has to stay behind them: '!' (0x21) has none and
  // becomes punctuation, 'A' is passed over. The bounds leave out the space and 0x7F.
  if (b > 0x20 && b < 0x7F && !(r & kAlnum)) r |= kPunct | kGraph | kPrint;
  return r;
}

// 'e' gives 101 - 97 + 65 = 69, which is 'E'. Other values, including those from 0x80, come back
// unchanged.
unsigned ClassicUpper(unsigned b) { return b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b; }
unsigned ClassicLower(unsigned b) { return b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b; }

// The byte with unsigned value b, as char: negative where char is signed.
char Byte(unsigned b) { return static_cast<char>(static_cast<unsigned char>(b)); }

// The attributes of a locale, or null when the machine lacks it.
std::unique_ptr<CharacterAttributes> TryLocale(const char* name) {
  try {
    return std::make_unique<CharacterAttributes>(name);
  } catch (const exception::InvalidArgument2&) {
    // Null tells the caller to skip its test; an exception of another type still passes through
    // and fails it.
    return nullptr;
  }
}

void ExpectClassicTables(const CharacterAttributes& a) {
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(Classes(a, Byte(b)), ClassicClasses(b));
    EXPECT_EQ(Classes(a, static_cast<wchar_t>(b)), ClassicClasses(b));
    // Cast to unsigned char first, because a signed char widens with its sign: 0xE9 would become
    // -23 and never equal 233.
    EXPECT_EQ(static_cast<unsigned char>(a.ToUpper(Byte(b))), ClassicUpper(b));
    EXPECT_EQ(static_cast<unsigned char>(a.ToLower(Byte(b))), ClassicLower(b));
    EXPECT_EQ(static_cast<unsigned>(a.ToUpper(static_cast<wchar_t>(b))), ClassicUpper(b));
    EXPECT_EQ(static_cast<unsigned>(a.ToLower(static_cast<wchar_t>(b))), ClassicLower(b));
  }
}

TEST(CharacterAttributes, ClassicTablesForEveryByte) {
  // Bytes from 0x80 have no class and map to themselves, also where char is
  // signed and they reach the facet as negative values.
  CharacterAttributes a;
  ExpectClassicTables(a);
}

TEST(CharacterAttributes, NamedClassicBehavesAsDefault) {
  CharacterAttributes c("C");
  ExpectClassicTables(c);
  // "POSIX" is another name of the "C" locale, so the same tables are expected.
  CharacterAttributes posix("POSIX");
  ExpectClassicTables(posix);
}

TEST(CharacterAttributes, SingleCharacters) {
  const CharacterAttributes a;
  // The expected bits are spelled out and do not go through ClassicClasses, so a mistake there
  // cannot hide one in the attributes.
  struct Row {
    unsigned c;
    unsigned classes;
  } rows[] = {
      {'A', kUpper | kAlpha | kAlnum | kGraph | kPrint | kXDigit},
      {' ', kSpace | kPrint},
      {0x7F, kCntrl},
      {0xE9, 0},
      {0xFF, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.c);
    EXPECT_EQ(Classes(a, Byte(row.c)), row.classes);
    EXPECT_EQ(Classes(a, static_cast<wchar_t>(row.c)), row.classes);
  }
  EXPECT_EQ(a.ToUpper(Byte(0xE9)), Byte(0xE9));
  EXPECT_EQ(a.ToUpper(L'a'), L'A');
  // U+00E9 has an upper-case form, but the classic locale maps only ASCII letters;
  // Utf8LocaleMapsBeyondAscii expects U+00C9 for the same call.
  EXPECT_EQ(a.ToUpper(L'\u00E9'), L'\u00E9');
  EXPECT_EQ(a.ToLower(L'\u00C9'), L'\u00C9');
  // Values beyond Unicode and, where wchar_t is signed, negative ones.
  EXPECT_EQ(Classes(a, static_cast<wchar_t>(0x7FFFFFFF)), 0u);
  EXPECT_EQ(a.ToUpper(static_cast<wchar_t>(0x7FFFFFFF)), static_cast<wchar_t>(0x7FFFFFFF));
  EXPECT_EQ(Classes(a, static_cast<wchar_t>(0xFFFFFFFFu)), 0u);
}

TEST(CharacterAttributes, UnknownLocaleRaisesInvalidArgument2) {
  const char* names[] = {"xx_NOWHERE.NONE", nullptr};
  for (const char* name : names) {
    SCOPED_TRACE(name == nullptr ? "(null)" : name);
    try {
      CharacterAttributes a(name);
      ADD_FAILURE() << "no exception";
    } catch (const exception::InvalidArgument2& e) {
      // The prefix is 21 characters long. Only it is compared, and the next check asks for some
      // text after it without fixing the wording.
      EXPECT_EQ(std::strncmp(e.what(), "Invalid argument(s): ", 21), 0) << e.what();
      EXPECT_GT(std::strlen(e.what()), 21u);
      EXPECT_EQ(e.GetLine(), 110);
      EXPECT_STREQ(e.GetFile(), "CharacterAttributes");
      EXPECT_EQ(e.GetErrorCode(), exception::kInvalidArgumentCode);
    }
  }
}

TEST(CharacterAttributes, Utf8LocaleMapsBeyondAscii) {
  std::unique_ptr<CharacterAttributes> p = TryLocale("C.UTF-8");
  if (p == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  const CharacterAttributes& a = *p;
  EXPECT_EQ(a.ToUpper(L'\u00E9'), L'\u00C9');
  EXPECT_EQ(a.ToLower(L'\u00C9'), L'\u00E9');
  // The fullwidth forms of 'a' and 'A' lie far above 0xFF, so this also covers wide characters
  // that have no single-byte counterpart.
  EXPECT_EQ(a.ToUpper(L'\uFF41'), L'\uFF21');
  EXPECT_TRUE(a.IsUpper(L'\uFF21'));
  EXPECT_TRUE(a.IsAlpha(L'\u00E9'));
  EXPECT_FALSE(a.IsPunct(L'\u00E9'));
  EXPECT_TRUE(a.IsSpace(L'\u3000'));
  // Single bytes from 0x80 are only parts of sequences in UTF-8: no class,
  // no mapping, on signed and unsigned char alike.
  for (unsigned b = 0x80; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(Classes(a, Byte(b)), 0u);
    EXPECT_EQ(a.ToUpper(Byte(b)), Byte(b));
  }
  for (unsigned b = 0; b < 0x80; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(Classes(a, Byte(b)), ClassicClasses(b));
    EXPECT_EQ(static_cast<unsigned char>(a.ToUpper(Byte(b))), ClassicUpper(b));
  }
}

TEST(CharacterAttributes, CopySharesLocaleAndClassicIsOneObject) {
  const std::locale& classic = CharacterAttributes::GetClassicLocale();
  // Addresses are compared because == on locales also holds for separate objects with the same
  // name.
  EXPECT_EQ(&classic, &CharacterAttributes::GetClassicLocale());
  EXPECT_EQ(classic.name(), "C");
  CharacterAttributes a;
  EXPECT_TRUE(a.GetLocale() == classic);
  CharacterAttributes copy(a);
  EXPECT_TRUE(copy.GetLocale() == classic);
}

TEST(CharacterAttributes, SharedObjectAcrossThreads) {
  const CharacterAttributes shared;
  std::vector<std::thread> threads;
  // One counter for each thread: the threads write to different elements, so no lock is needed.
  // The expectations wait until the threads are joined.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, &failures, t] {
      for (int round = 0; round < 50; ++round) {
        // Built anew in each round, so 4 x 50 constructions run while other threads may be
        // constructing theirs or reading shared.
        CharacterAttributes own;
        for (unsigned b = 0; b < 256; ++b) {
          if (Classes(shared, Byte(b)) != ClassicClasses(b)) ++failures[t];
          if (static_cast<unsigned>(own.ToUpper(static_cast<wchar_t>(b))) != ClassicUpper(b))
            ++failures[t];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
