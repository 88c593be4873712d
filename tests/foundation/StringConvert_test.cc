/*
 * Checks building, assigning, appending and joining strings when source and target differ in
 * element type or encoding. Locale and ASCII targets reserve room for the worst case and put '?'
 * where a character does not fit, while UTF-8 is sized exactly and raises when malformed text is
 * decoded. The capacity checks tell these routes apart, and pointer checks show whether a block
 * was kept. The last case makes sure that a size failure leaves the target's text alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "tests/foundation/ScopedLocale.h"

namespace halden {
namespace kel {
namespace {

using testing::ScopedLocale;

constexpr bool k64Bit = sizeof(void*) == 8;

template <typename S>
std::basic_string<typename S::value_type> Text(const S& s) {
  // Taking the length instead of stopping at a NUL keeps embedded NULs visible in comparisons.
  return std::basic_string<typename S::value_type>(s.CStr(), s.Length());
}

// The typed nulls select the wide or the narrow overload.
const wchar_t* const kNullWide = nullptr;
const char* const kNullNarrow = nullptr;

TEST(StringConvert, EmptyAndNullSourcesGiveTheEmptyString) {
  WideString empty;
  LocaleString locale(empty);
  AsciiString ascii(empty);
  Utf8String utf8(empty);
  // Parentheses would turn this line into a function declaration, so braces are used.
  WideString wide{LocaleString()};
  for (uint32_t capacity :
       {locale.Capacity(), ascii.Capacity(), utf8.Capacity(), wide.Capacity()}) {
    EXPECT_EQ(capacity, 0u);
  }
  EXPECT_EQ(locale.CStr()[0], '\0');
  EXPECT_EQ(wide.CStr()[0], L'\0');

  EXPECT_TRUE(LocaleString(kNullWide).Empty());
  EXPECT_TRUE(AsciiString(kNullWide, 5u).Empty());
  EXPECT_TRUE(Utf8String(kNullWide, kNullWide).Empty());
  EXPECT_TRUE(WideString(kNullNarrow).Empty());
  EXPECT_TRUE(WideString(kNullNarrow, 5u).Empty());
  const wchar_t* w = L"ab";
  // The end lies two elements before the start; taken as an unsigned length that would be
  // enormous.
  EXPECT_TRUE(LocaleString(w + 2, w).Empty());  // inverted range

  LocaleString assigned("old");
  assigned.Assign(kNullWide);
  EXPECT_TRUE(assigned.Empty());
  WideString wideAssigned(L"old");
  wideAssigned.Assign(kNullNarrow, 3);
  EXPECT_TRUE(wideAssigned.Empty());
}

TEST(StringConvert, IconvRoutesKeepTheWorstCaseCapacity) {
  LocaleString locale(WideString(L"abc"));
  EXPECT_EQ(Text(locale), "abc");
  // Three wide characters at up to 4 bytes each reserve 12, and the room stays although only 3 are
  // used.
  EXPECT_EQ(locale.Capacity(), 12u);
  EXPECT_EQ(locale[3], '\0');

  WideString wide(LocaleString("abc"));
  EXPECT_EQ(Text(wide), L"abc");
  // In this direction a byte gives at most one element, so 3 is already the worst case.
  EXPECT_EQ(wide.Capacity(), 3u);

  AsciiString ascii(L"a\u00E9b", 3u);
  EXPECT_EQ(Text(ascii), "a?b");
  EXPECT_EQ(ascii.Capacity(), 12u);

  // The count form keeps NUL elements.
  WideString withNul("a\0b", 3u);
  EXPECT_EQ(Text(withNul), std::wstring(L"a\0b", 3));
}

TEST(StringConvert, AsciiReplacesWhatItCannotHold) {
  EXPECT_EQ(Text(AsciiString(WideString(L"\u00E9"))), "?");
  // A byte above 0x7F is not ASCII and is replaced on the way to wide text too.
  EXPECT_EQ(Text(WideString(AsciiString("\xE9"))), L"?");
  // The C locale's codeset is ASCII too.
  EXPECT_EQ(Text(LocaleString(L"caf\u00E9")), "caf?");
}

TEST(StringConvert, LocaleRouteFollowsTheCurrentLocale) {
  ScopedLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.Active());
  // The literal is split because the hex escape would otherwise take the b as another digit.
  EXPECT_EQ(Text(WideString("a\xFF"
                            "b")),
            L"a?b");
  // The sequence lacks its third byte, and each of the two stray bytes becomes its own '?'.
  EXPECT_EQ(Text(WideString(LocaleString("x\xE2\x82"))), L"x??");
  LocaleString locale(L"\u00E9\u20AC");
  EXPECT_EQ(Text(locale), "\xC3\xA9\xE2\x82\xAC");
  // Two characters times 4 bytes, although the text fills only 2 + 3.
  EXPECT_EQ(locale.Capacity(), 8u);
  const char* bytes = "na\xC3\xAFve!";
  // Six bytes cover the text up to the "e", because the accented letter takes two, and leave the
  // '!' out.
  EXPECT_EQ(Text(WideString(bytes, bytes + 6)), L"na\u00EFve");
}

TEST(StringConvert, Utf8RouteIsExact) {
  // The characters need 1, 2, 3, 4 and 6 bytes, together 16; the last is the largest value that
  // the six-byte form can hold.
  const wchar_t text[] = {L'a', 0xE9, 0x20AC, 0x10348, static_cast<wchar_t>(0x7FFFFFFF), 0};
  Utf8String utf8(text);
  EXPECT_EQ(Text(utf8), "a\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88\xFD\xBF\xBF\xBF\xBF\xBF");
  EXPECT_EQ(utf8.Capacity(), utf8.Length());

  WideString back(utf8);
  EXPECT_EQ(Text(back), std::wstring(text));
  EXPECT_EQ(back.Capacity(), 5u);

  // One above that limit has no encoding and is replaced, not raised.
  const wchar_t tooLarge[] = {L'a', static_cast<wchar_t>(0x80000000), L'b', 0};
  EXPECT_EQ(Text(Utf8String(tooLarge)), "a?b");
}

TEST(StringConvert, MalformedUtf8RaisesAndBuildsNothing) {
  // C0 80 is an overlong form of NUL. Building the narrow string accepts the bytes; only the
  // conversion to wide raises.
  Utf8String bad("ok\xC0\x80");
  try {
    WideString w(bad);
    ADD_FAILURE() << "no raise";
  } catch (const exception::InvalidSequence& e) {
    EXPECT_EQ(e.GetLine(), 62);
    EXPECT_STREQ(e.GetFile(), "Utf8ToWide");
  }
  EXPECT_THROW(WideString{Utf8String("cut\xE2\x82")}, exception::InvalidSequence);
}

TEST(StringConvert, ByteCopyFromAsciiToUtf8) {
  Utf8String copy(AsciiString("plain"));
  EXPECT_EQ(Text(copy), "plain");
  // Exact room, not four times the length, because the bytes are copied unchanged.
  EXPECT_EQ(copy.Capacity(), 5u);
}

TEST(StringConvert, AssignReplacesTheText) {
  LocaleString locale("previous text");
  locale.Assign(L"new");
  EXPECT_EQ(Text(locale), "new");
  locale.Assign(L"abcdef", 2);
  EXPECT_EQ(Text(locale), "ab");

  WideString wide(L"previous");
  wide.Assign("xyz");
  EXPECT_EQ(Text(wide), L"xyz");

  Utf8String utf8("x");
  utf8.Assign(L"\u00E9");
  EXPECT_EQ(Text(utf8), "\xC3\xA9");
}

TEST(StringConvert, AppendsWithPositionAndCount) {
  WideString cd(L"cd");
  LocaleString all("ab");
  all.Append(cd, 0, LocaleString::kNpos);
  EXPECT_EQ(Text(all), "abcd");
  LocaleString second("ab");
  second.Append(cd, 1, LocaleString::kNpos);
  EXPECT_EQ(Text(second), "abd");
  LocaleString none("ab");
  // A position equal to the length is valid and adds nothing; 3 raises and must leave the text as
  // it was.
  none.Append(cd, 2, LocaleString::kNpos);
  EXPECT_EQ(Text(none), "ab");
  EXPECT_THROW(none.Append(cd, 3, LocaleString::kNpos), exception::OutOfRange2);
  EXPECT_EQ(Text(none), "ab");

  WideString wide(L"ab");
  // From position 1, two elements of "cdef" are "de".
  wide.Append(LocaleString("cdef"), 1, 2);
  EXPECT_EQ(Text(wide), L"abde");
  wide += LocaleString("!");
  wide.Append("?");
  wide.Append("xyz", 1);
  EXPECT_EQ(Text(wide), L"abde!?x");

  AsciiString ascii("a");
  ascii.Append(L"\u00E9b");
  ascii += WideString(L"c");
  EXPECT_EQ(Text(ascii), "a?bc");

  Utf8String utf8("a");
  utf8.Append(WideString(L"\u00E9"));
  // The count is in wide characters, so 1 takes the whole euro sign, which becomes three bytes.
  utf8.Append(L"\u20ACz", 1);
  EXPECT_EQ(Text(utf8), "a\xC3\xA9\xE2\x82\xAC");
}

TEST(StringConvert, AppendGrowsByTheOutputBound) {
  // Room for the worst case is made first: 4 bytes per wide character.
  LocaleString s("ab");
  s.Append(L"cd");
  EXPECT_EQ(Text(s), "abcd");
  EXPECT_EQ(s.Capacity(), 20u);  // twice the required 2 + 8
  const char* block = s.CStr();
  s.Append(L"ef");  // 16 spare, 8 needed
  EXPECT_EQ(s.CStr(), block);
  EXPECT_EQ(Text(s), "abcdef");

  WideString w(L"ab");
  w.Append("cd");
  // Two held plus at most two new elements make 4, doubled to 8.
  EXPECT_EQ(w.Capacity(), 8u);

  Utf8String u("ab");
  u.Append(L"\u00E9");  // exactly 2 bytes
  // Again 2 + 2 doubled; a worst-case bound of 4 bytes would have given 12.
  EXPECT_EQ(u.Capacity(), 8u);
}

TEST(StringConvert, EmptyAppendLeavesStringAndBlock) {
  LocaleString s("ab");
  const char* block = s.CStr();
  s.Append(kNullWide);
  s.Append(kNullWide, 4);
  s.Append(L"xy", 0);
  s.Append(WideString());
  // The string was full, so an append that asked for any room at all would have moved the block.
  EXPECT_EQ(s.CStr(), block);
  EXPECT_EQ(s.Capacity(), 2u);
  EXPECT_EQ(Text(s), "ab");

  WideString w(L"ab");
  const wchar_t* wideBlock = w.CStr();
  w.Append(kNullNarrow);
  w.Append("", 0);
  EXPECT_EQ(w.CStr(), wideBlock);
  EXPECT_EQ(Text(w), L"ab");
}

TEST(StringConvert, Concatenation) {
  // The left operand decides the type and encoding of the result.
  EXPECT_EQ(Text(LocaleString("ab") + WideString(L"cd")), "abcd");
  EXPECT_EQ(Text(LocaleString("ab") + L"cd"), "abcd");
  EXPECT_EQ(Text(LocaleString("ab") + kNullWide), "ab");
  EXPECT_EQ(Text(AsciiString("ab") + WideString(L"\u00E9")), "ab?");
  EXPECT_EQ(Text(AsciiString("ab") + L"c"), "abc");
  EXPECT_EQ(Text(Utf8String("ab") + WideString(L"\u00E9")), "ab\xC3\xA9");
  EXPECT_EQ(Text(Utf8String("ab") + kNullWide), "ab");
  EXPECT_EQ(Text(WideString(L"ab") + LocaleString("cd")), L"abcd");
  EXPECT_EQ(Text(WideString(L"ab") + "cd"), L"abcd");
  EXPECT_EQ(Text(WideString(L"ab") + kNullNarrow), L"ab");
}

TEST(StringConvert, HugeSizesRaiseBeforeReadingOrAllocating) {
  if (!k64Bit) GTEST_SKIP() << "such sources do not fit a 32-bit address space";
  // Only the bounds are computed from these sources; nothing is read.
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(uintptr_t{0x10000});
  const char* bytes = reinterpret_cast<const char*>(uintptr_t{0x10000});
  try {
    // 0x40000000 characters at 4 bytes each come to 2^32, just past 32 bits.
    LocaleString s(wide, 0x40000000u);
    ADD_FAILURE() << "no raise";
  } catch (const exception::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 163);
  }
  try {
    WideString s(bytes, 0xFFFFFFFFu);
    ADD_FAILURE() << "no raise";
  } catch (const exception::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 125);
  }
  try {
    WideString s(bytes, 0x40000000u);
    ADD_FAILURE() << "no raise";
  } catch (const exception::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 163);
  }

  // A failed assignment or append keeps the text.
  LocaleString kept("abcd");
  const char* block = kept.CStr();
  EXPECT_THROW(kept.Assign(wide, 0x40000000u), exception::OutOfRange);
  // The new part needs at most 0xFFFFFFFC bytes and would fit alone; the four bytes already held
  // bring the sum to 2^32.
  EXPECT_THROW(kept.Append(wide, 0x3FFFFFFFu), exception::OutOfRange);
  EXPECT_EQ(kept.CStr(), block);
  EXPECT_EQ(Text(kept), "abcd");
  WideString wideKept(L"abcd");
  // The count by itself is below the 32-bit limit, but not with the four elements already there.
  EXPECT_THROW(wideKept.Append(bytes, 0xFFFFFFFEu), exception::OutOfRange);
  EXPECT_EQ(Text(wideKept), L"abcd");
}

}  // namespace
}  // namespace kel
}  // namespace halden
