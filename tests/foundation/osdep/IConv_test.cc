/*
 * Tests the conversions between charset bytes and wchar_t in both directions: the upper bounds on
 * output size, the converters that fill a caller's buffer, and the forms that return a new
 * terminated array. Most buffer tests go through ToWide and FromWide, which also check the
 * reported end and a guard element behind the output. Input that cannot be converted must turn
 * into '?', while an unknown charset or an oversized range must raise.
 */
#include "foundation/osdep/IConv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Exception.h"
#include "tests/foundation/ScopedLocale.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using testing::ScopedLocale;

constexpr bool k64Bit = sizeof(void*) == 8;

// `room` counts wide characters. `end` goes in as the output limit and comes back as the end of
// what was written, so it has to agree with the returned count. The extra '#' element lies beyond
// the limit and must survive.
std::wstring ToWide(const std::string& in, const char* charset, size_t room) {
  std::vector<wchar_t> out(room + 1, L'#');
  wchar_t* end = out.data() + room;
  uint32_t n = ConvertToWide(in.data(), in.data() + in.size(), charset, out.data(), &end);
  EXPECT_EQ(end, out.data() + n);
  EXPECT_EQ(out[room], L'#');
  return std::wstring(out.data(), n);
}

std::string FromWide(const std::wstring& in, const char* charset, size_t room) {
  std::vector<char> out(room + 1, '#');
  char* end = out.data() + room;
  uint32_t n = ConvertFromWide(in.data(), in.data() + in.size(), charset, out.data(), &end);
  EXPECT_EQ(end, out.data() + n);
  EXPECT_EQ(out[room], '#');
  return std::string(out.data(), n);
}

TEST(IConv, SizeRules) {
  const char bytes[] = "hello";
  const wchar_t wide[] = L"abc";
  EXPECT_EQ(MaxWideCountForNarrow(bytes, bytes + 5, "ignored"), 5u);
  // The bound allows four bytes for each wide character: 3 * 4 = 12. The charset plays no part in
  // it, so even null is accepted.
  EXPECT_EQ(MaxNarrowBytesForWide(wide, wide + 3, nullptr), 12u);
  // A reversed range or a null start counts as empty, instead of giving a negative difference that
  // turns into a huge unsigned count.
  EXPECT_EQ(MaxWideCountForNarrow(bytes + 5, bytes, ""), 0u);
  EXPECT_EQ(MaxNarrowBytesForWide(nullptr, wide, ""), 0u);
}

TEST(IConv, SizeRulesRaiseInsteadOfWrapping) {
  if (!k64Bit) GTEST_SKIP() << "such ranges do not fit a 32-bit address space";
  // The bounds only measure the ranges; nothing is read.
  const char* bytes = reinterpret_cast<const char*>(uintptr_t{0x10000});
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(uintptr_t{0x10000});
  try {
    // 0x40000000 characters at four bytes each make 0x100000000, one more than a uint32_t can
    // hold.
    MaxNarrowBytesForWide(wide, wide + 0x40000000, "");
    ADD_FAILURE() << "no raise";
  } catch (const exception::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 163);
    EXPECT_STREQ(e.GetFile(), "SafeInteger.h");
  }
  // The longest range that still fits: 0x3FFFFFFF * 4 = 0xFFFFFFFC.
  EXPECT_EQ(MaxNarrowBytesForWide(wide, wide + 0x3FFFFFFF, ""), 0xFFFFFFFCu);
  EXPECT_THROW(MaxWideCountForNarrow(bytes, bytes + 0x100000000, ""), exception::OutOfRange);
  EXPECT_EQ(MaxWideCountForNarrow(bytes, bytes + 0xFFFFFFFF, ""), 0xFFFFFFFFu);
  // These lengths fit a uint32_t as byte counts, but not as the size of a wchar_t array. The raise
  // has to come before any input is read, because the pointers refer to no real memory.
  EXPECT_THROW(NewWideFromCharset(bytes, bytes + 0xFFFFFFFF, ""), exception::OutOfRange);
  EXPECT_THROW(NewWideFromCharset(bytes, bytes + 0x40000000, ""), exception::OutOfRange);
  EXPECT_THROW(NewNarrowFromWide(wide, wide + 0x40000000, ""), exception::OutOfRange);
}

TEST(IConv, UnknownCharsetRaisesInvalidLocaleAndWritesNothing) {
  const char in[] = "abc";
  const wchar_t wide[] = L"abc";
  // A null charset must fail just like an unknown name. The cast gives both list elements the same
  // type, without which the braced list would not compile.
  for (const char* charset : {"NO-SUCH-CHARSET", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(charset == nullptr ? "null" : charset);
    wchar_t out[4] = {L'#', L'#', L'#', L'#'};
    wchar_t* end = out + 4;
    try {
      ConvertToWide(in, in + 3, charset, out, &end);
      ADD_FAILURE() << "no raise";
    } catch (const exception::InvalidLocale& e) {
      EXPECT_EQ(e.GetLine(), 71);
      EXPECT_STREQ(e.GetFile(), "IConv");
    }
    EXPECT_EQ(out[0], L'#');
    EXPECT_EQ(end, out + 4);

    char bytes[4] = {'#', '#', '#', '#'};
    char* bytesEnd = bytes + 4;
    EXPECT_THROW(ConvertFromWide(wide, wide + 3, charset, bytes, &bytesEnd),
                 exception::InvalidLocale);
    EXPECT_EQ(bytes[0], '#');
    EXPECT_EQ(bytesEnd, bytes + 4);
  }
}

TEST(IConv, EachFailingStepBecomesOneQuestionMark) {
  // In the C locale the codeset is ASCII.
  EXPECT_EQ(ToWide("a\xE9z", "US-ASCII", 8), L"a?z");
  EXPECT_EQ(ToWide("a\xE9z", "", 8), L"a?z");
  // One wide character gives one '?', even though its UTF-8 form would take two bytes.
  EXPECT_EQ(FromWide(L"\u00E9", "US-ASCII", 8), "?");
  // 0x80000000 lies outside Unicode, so UTF-8 cannot express it; conversion carries on with the
  // 'b' behind it.
  EXPECT_EQ(FromWide(std::wstring(L"a") + static_cast<wchar_t>(0x80000000) + L"b", "UTF-8", 16),
            "a?b");

  ScopedLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.Active());
  // The literal is split because a hex escape takes every hex digit that follows, and 'b' is one.
  EXPECT_EQ(ToWide("a\xFF"
                   "b",
                   "", 8),
            L"a?b");
  // A cut three-byte sequence: one '?' per byte.
  EXPECT_EQ(ToWide("x\xE2\x82", "", 8), L"x??");
  EXPECT_EQ(FromWide(L"\u00E9\u20AC", "", 8), "\xC3\xA9\xE2\x82\xAC");
}

TEST(IConv, FullOutputDropsTheRest) {
  EXPECT_EQ(ToWide("abcdef", "", 2), L"ab");
  EXPECT_EQ(FromWide(L"abcdef", "", 3), "abc");
  // With no room at all the guard is element 0, so even a single write would show.
  EXPECT_EQ(ToWide("abc", "", 0), L"");

  // A character that needs more bytes than are left is written as '?'.
  ScopedLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.Active());
  // After 'a' one byte is left and U+00E9 needs two, so '?' takes it.
  EXPECT_EQ(FromWide(L"a\u00E9", "", 2), "a?");
  // After 'a' two bytes are left and U+20AC needs three; '?' uses one and 'b' still fits in the
  // last.
  EXPECT_EQ(FromWide(L"a\u20ACb", "", 3), "a?b");
}

TEST(IConv, NewArrays) {
  wchar_t* array = nullptr;
  wchar_t* end = nullptr;
  const char bytes[] = "a\xE9z";
  // The caller owns the array and frees it with delete[]. The end pointer stops before the
  // terminator, hence + 3 for three characters.
  std::unique_ptr<wchar_t[]> w(NewWideFromCharset(bytes, bytes + 3, "US-ASCII", &array, &end));
  EXPECT_EQ(array, w.get());
  EXPECT_EQ(end, w.get() + 3);
  EXPECT_EQ(std::wstring(w.get()), L"a?z");

  char* narrowArray = nullptr;
  char* narrowEnd = nullptr;
  const wchar_t wide[] = L"hi\u00E9";
  std::unique_ptr<char[]> n(
      NewNarrowFromWide(wide, wide + 3, "US-ASCII", &narrowArray, &narrowEnd));
  EXPECT_EQ(narrowArray, n.get());
  EXPECT_EQ(narrowEnd, n.get() + 3);
  EXPECT_STREQ(n.get(), "hi?");

  std::unique_ptr<char[]> terminated(NewNarrowFromWide(L"ok", ""));
  EXPECT_STREQ(terminated.get(), "ok");
  // Null text gives an empty string, not a null pointer, so the result can be read without a
  // check.
  std::unique_ptr<char[]> null(NewNarrowFromWide(nullptr, ""));
  EXPECT_STREQ(null.get(), "");
  // Nothing needs converting in an empty range, so the unknown charset does not raise here.
  std::unique_ptr<char[]> emptyRange(NewNarrowFromWide(wide, wide, "NO-SUCH-CHARSET"));
  EXPECT_STREQ(emptyRange.get(), "");
}

TEST(IConv, ShortFormReadsNoFurtherThanTheMaximum) {
  // No NUL within the buffer: the maximum alone bounds the read.
  std::unique_ptr<char[]> text(new char[4]);
  std::memcpy(text.get(), "abcd", 4);
  // A maximum of zero or below, or null text, gives an empty string. The results are compared up
  // to their first NUL.
  struct Row {
    const char* text;
    int max;
    const wchar_t* expected;
  } rows[] = {
      {text.get(), 4, L"abcd"}, {text.get(), 2, L"ab"}, {"ab\0cd", 5, L"ab"},
      {text.get(), 0, L""},     {text.get(), -1, L""},  {nullptr, 4, L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.max);
    std::unique_ptr<wchar_t[]> w(NewWideFromCharset(row.text, row.max, ""));
    EXPECT_EQ(std::wstring(w.get()), row.expected);
  }
}

TEST(IConv, ConvertsInManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot and the slots are read after the joins, so plain ints are
  // enough.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        std::unique_ptr<wchar_t[]> w(NewWideFromCharset("thread text", 11, "US-ASCII"));
        std::unique_ptr<char[]> n(NewNarrowFromWide(w.get(), "US-ASCII"));
        if (std::strcmp(n.get(), "thread text") != 0) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
