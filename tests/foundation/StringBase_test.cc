/*
 * Pins down the construction, size limits, substring, assignment and capacity rules of the narrow
 * and wide strings. Failures are told apart by the line number stored in the exception, which
 * RaisedLine extracts from a lambda: 125 and 163 appear for sizes, 734 for a bad offset. Two cases
 * reach lengths past 32 bits without needing that much memory, one with range ends that are never
 * read and one by mapping a single block repeatedly.
 */
#include "foundation/StringBase.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "foundation/Exception.h"

namespace halden {
namespace kel {
namespace {

// Answers the line of the OutOfRange family exception f raised, or -1.
template <typename F>
int32_t RaisedLine(F f) {
  // An exception of another type passes through and fails the test, so -1 means that f returned
  // normally.
  try {
    f();
  } catch (const exception::OutOfRange& e) {
    return e.GetLine();
  }
  return -1;
}

TEST(StringBase, Construction) {
  LocaleString empty;
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_EQ(empty.Capacity(), 0u);
  EXPECT_TRUE(empty.Empty());
  // Even with capacity 0 the text pointer must lead to a readable terminator.
  EXPECT_EQ(empty.CStr()[0], '\0');

  LocaleString null(static_cast<const char*>(nullptr));
  EXPECT_EQ(null.Length(), 0u);
  // A null source is empty whatever count comes with it.
  LocaleString nullCount(static_cast<const char*>(nullptr), 5);
  EXPECT_EQ(nullCount.Length(), 0u);

  LocaleString abc("abc");
  EXPECT_EQ(abc.Length(), 3u);
  EXPECT_EQ(abc.Capacity(), 3u);
  // Indexing at the length is allowed and reads the terminator.
  EXPECT_EQ(abc[3], '\0');

  LocaleString withNul("a\0b", 3);
  EXPECT_EQ(withNul.Length(), 3u);
  EXPECT_EQ(withNul[1], '\0');

  const wchar_t* w = L"wide";
  WideString range(w + 1, w + 4);
  EXPECT_EQ(range.Length(), 3u);
  EXPECT_EQ(std::wcscmp(range.CStr(), L"ide"), 0);

  AsciiString fill(4, 'x');
  EXPECT_STREQ(fill.CStr(), "xxxx");

  // Braces are needed here, since with parentheses this would declare a function. Joining two
  // empty strings takes no storage.
  LocaleString both{LocaleString(), LocaleString()};
  EXPECT_EQ(both.Capacity(), 0u);
  Utf8String cat = Utf8String("ab") + Utf8String("cd");
  EXPECT_STREQ(cat.CStr(), "abcd");
  EXPECT_EQ(cat.Capacity(), 4u);

  // A copy is exact: the original's spare capacity stays behind.
  LocaleString grown("abc");
  grown.Append('d');  // grows with room to spare
  grown.Reserve(40);
  ASSERT_GT(grown.Capacity(), grown.Length());
  const LocaleString copy(grown);
  EXPECT_STREQ(copy.CStr(), "abcd");
  EXPECT_EQ(copy.Capacity(), 4u);
  WideString roomy(L"xy");
  roomy.Reserve(20);
  const WideString wideCopy(roomy);
  EXPECT_EQ(wideCopy.Capacity(), 2u);
  EXPECT_EQ(wideCopy[2], L'\0');
  LocaleString emptyRoomy;
  emptyRoomy.Reserve(8);
  EXPECT_EQ(LocaleString(emptyRoomy).Capacity(), 0u);
}

TEST(StringBase, WideSizeLimitsRaiseBeforeAllocating) {
  // With the terminator this is 0x40000000 elements, and at 4 bytes each that is 2^32 bytes, one
  // more than 32 bits can express.
  EXPECT_EQ(RaisedLine([] { WideString s(0x3FFFFFFFu, L'x'); }), 163);
  // The largest count fails at the other line, for narrow and wide elements alike, because adding
  // a terminator to it would already wrap to 0.
  EXPECT_EQ(RaisedLine([] { WideString s(0xFFFFFFFFu, L'x'); }), 125);
  EXPECT_EQ(RaisedLine([] {
              LocaleString s("a");
              s.Reserve(0xFFFFFFFFu);
            }),
            125);
  EXPECT_EQ(RaisedLine([] {
              WideString s(L"a");
              s.Reserve(0x40000000u);
            }),
            163);
}

// Lengths past 32 bits, possible only where size_t is wider: they raise
// OutOfRange instead of being cut to their low 32 bits. The range is checked
// before anything is read, so its end need not point at real memory.
TEST(StringBase, LengthsPast32BitsRaise) {
  if (sizeof(size_t) == 4) GTEST_SKIP() << "size_t is 32 bits here";
  const char text[] = "abcdef";
  const wchar_t wide[] = L"abcdef";
  // A length cut to 3 would quietly build "abc", and RaisedLine would answer -1.
  const uint64_t past = (UINT64_C(1) << 32) + 3;  // cut to 32 bits: 3
  const char* end = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(text) + past);
  // The sum is made on integers, which count bytes, so the element size has to be multiplied in by
  // hand.
  const wchar_t* wideEnd =
      reinterpret_cast<const wchar_t*>(reinterpret_cast<uintptr_t>(wide) + past * sizeof(wchar_t));
  EXPECT_NE(-1, RaisedLine([&] { LocaleString s(text, end); }));
  EXPECT_NE(-1, RaisedLine([&] { AsciiString s(text, end); }));
  EXPECT_NE(-1, RaisedLine([&] { WideString s(wide, wideEnd); }));
}

// A NUL-terminated text longer than 0xFFFFFFFF bytes: one block of 'a'
// mapped again and again over 4 GiB of address space, then a NUL.
TEST(StringBase, TextLongerThan32BitsRaises) {
  if (sizeof(size_t) == 4) GTEST_SKIP() << "size_t is 32 bits here";
  const size_t block = size_t{64} << 20;
  // 2^32 / 2^26 is 64, plus one makes 65 blocks, or 4 GiB and 64 MiB of text backed by only 64 MiB
  // of memory.
  const size_t blocks = static_cast<size_t>((UINT64_C(1) << 32) / block) + 1;
  const int fd = ::memfd_create("halden-long-text", MFD_CLOEXEC);
  ASSERT_LE(0, fd);
  ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(block)));
  void* fill = ::mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(MAP_FAILED, fill);
  std::memset(fill, 'a', block);
  ::munmap(fill, block);
  const size_t total = (blocks + 1) * block;
  // Reserving the whole range first gives MAP_FIXED below an area of its own to overwrite, so it
  // cannot replace unrelated mappings.
  char* base = static_cast<char*>(
      ::mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  if (base == MAP_FAILED) {
    ::close(fd);
    GTEST_SKIP() << "no 4 GiB of address space";
  }
  bool mapped = true;
  for (size_t i = 0; i < blocks && mapped; ++i) {
    mapped =
        ::mmap(base + i * block, block, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
  }
  ::close(fd);
  ASSERT_TRUE(mapped);
  // The last block stays anonymous: zero bytes end the text.
  ASSERT_EQ(0, ::mprotect(base + blocks * block, block, PROT_READ));
  // The low 32 bits of this length are 0x04000000, so a cut length would look like a valid 64 MiB
  // string.
  EXPECT_NE(-1, RaisedLine([&] { LocaleString s(base); }));
  ::munmap(base, total);
}

TEST(StringBase, SubStrings) {
  LocaleString s("abcdef");
  struct Row {
    uint32_t count;
    const char* expected;  // null: raises OutOfRange at line 125
  };
  // Four characters follow offset 2. 0xFFFFFFFF means all of them and 10 is clipped to 4, but
  // 0xFFFFFFFE raises although it could be clipped as well.
  const Row rows[] = {{0xFFFFFFFF, "cdef"}, {3, "cde"}, {10, "cdef"}, {0xFFFFFFFE, nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    if (row.expected == nullptr) {
      EXPECT_EQ(RaisedLine([&] { s.SubString(2, row.count); }), 125);
    } else {
      EXPECT_STREQ(s.SubString(2, row.count).CStr(), row.expected);
    }
  }
  // The constructor clips the very count that SubString refuses.
  EXPECT_STREQ(LocaleString(s, 2, 0xFFFFFFFE).CStr(), "cdef");
  EXPECT_EQ(RaisedLine([&] { LocaleString t(s, 7, 1); }), 734);
  try {
    s.SubString(7, 1);
    FAIL();
  } catch (const exception::OutOfRange2& e) {
    EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
  }
  // An offset equal to the length is valid and gives an empty string; 7 is the first bad one.
  EXPECT_STREQ(s.SubString(6).CStr(), "");
}

TEST(StringBase, AssignRefitsAndHandlesAliasing) {
  LocaleString ten("0123456789");
  ten.Assign(ten.CStr(), 3);
  EXPECT_STREQ(ten.CStr(), "012");
  EXPECT_EQ(ten.Length(), 3u);

  LocaleString a("0123456789");
  a.Assign("abc");
  // Three characters in room for ten move to an exact block, while the five below keep the old
  // room.
  EXPECT_EQ(a.Capacity(), 3u);
  LocaleString b("0123456789");
  b.Assign("abcde");
  EXPECT_EQ(b.Capacity(), 10u);
  EXPECT_STREQ(b.CStr(), "abcde");

  LocaleString inner("0123456789");
  // The source lies inside the string's own block, so the block must not be released or
  // overwritten before these characters are copied.
  inner.Assign(inner.CStr() + 6, 4);
  EXPECT_STREQ(inner.CStr(), "6789");

  LocaleString c("xyz");
  c.Assign(static_cast<const char*>(nullptr));
  EXPECT_TRUE(c.Empty());
  LocaleString d("self");
  uint32_t cap = d.Capacity();
  d.Assign(d);
  d = d;
  EXPECT_STREQ(d.CStr(), "self");
  EXPECT_EQ(d.Capacity(), cap);

  WideString w(L"wide text");
  WideString v(L"x");
  v = w;
  EXPECT_EQ(std::wcscmp(v.CStr(), L"wide text"), 0);
}

TEST(StringBase, ReserveAndSwap) {
  LocaleString big("0123456789");
  // Reserve does not shrink: asking for less than the present room changes nothing.
  big.Reserve(5);
  EXPECT_EQ(big.Capacity(), 10u);
  LocaleString abc("abc");
  abc.Reserve(20);
  EXPECT_EQ(abc.Capacity(), 20u);
  EXPECT_STREQ(abc.CStr(), "abc");
  LocaleString empty;
  empty.Swap(abc);
  EXPECT_STREQ(empty.CStr(), "abc");
  // The spare room travels with the block.
  EXPECT_EQ(empty.Capacity(), 20u);
  EXPECT_TRUE(abc.Empty());
  EXPECT_EQ(abc.Capacity(), 0u);
}

}  // namespace
}  // namespace kel
}  // namespace halden
