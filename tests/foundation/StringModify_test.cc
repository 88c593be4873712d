#include "foundation/StringBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/Exception.h"

// Every realloc of the program passes through here (linked with
// --wrap=realloc): a test can refuse the next few and see what was asked.
namespace {
int g_refusals = 0;
std::vector<size_t>* g_refusedSizes = nullptr;
}  // namespace

extern "C" void* __real_realloc(void* p, size_t n);
extern "C" void* __wrap_realloc(void* p, size_t n) {
  if (g_refusals > 0) {
    --g_refusals;
    if (g_refusedSizes != nullptr) g_refusedSizes->push_back(n);
    return nullptr;
  }
  return __real_realloc(p, n);
}

namespace halden {
namespace kel {
namespace {

// Refuses the next `count` reallocations while in scope, recording their
// byte sizes.
class RefuseReallocations {
 public:
  explicit RefuseReallocations(int count) {
    g_refusals = count;
    g_refusedSizes = &sizes;
  }
  ~RefuseReallocations() {
    g_refusals = 0;
    g_refusedSizes = nullptr;
  }
  RefuseReallocations(const RefuseReallocations&) = delete;
  RefuseReallocations& operator=(const RefuseReallocations&) = delete;

  std::vector<size_t> sizes;
};

std::string Text(const LocaleString& s) { return std::string(s.CStr(), s.Length()); }
std::wstring Text(const WideString& s) { return std::wstring(s.CStr(), s.Length()); }

// A string holding text with exactly the given capacity.
struct Roomy : LocaleString {
  Roomy(const char* text, uint32_t capacity) : LocaleString(text) { Reserve(capacity); }
};

// Answers the line of the OutOfRange-family exception f raised, or -1.
template <typename F>
int32_t RaisedLine(F f) {
  try {
    f();
  } catch (const exception::OutOfRange& e) {
    return e.GetLine();
  }
  return -1;
}

TEST(StringModify, AppendGrowsToTwiceTheNewLength) {
  LocaleString empty;
  empty.Append('x');
  EXPECT_EQ(empty.Length(), 1u);
  EXPECT_EQ(empty.Capacity(), 2u);
  EXPECT_EQ(empty[1], '\0');

  LocaleString ten("0123456789");
  ten.Append("abcde");
  EXPECT_EQ(ten.Capacity(), 30u);
  EXPECT_EQ(Text(ten), "0123456789abcde");

  const char* block = ten.CStr();
  ten.Append(3, 'z').Append('!');
  EXPECT_EQ(ten.CStr(), block);
  EXPECT_EQ(ten.Capacity(), 30u);
  EXPECT_EQ(Text(ten), "0123456789abcdezzz!");

  WideString wide(L"ab");
  wide.Append(L'c');
  EXPECT_EQ(wide.Capacity(), 6u);
  EXPECT_EQ(Text(wide), L"abc");
}

TEST(StringModify, RefusedDoublingFallsBackToExactSize) {
  LocaleString s("abc");
  {
    RefuseReallocations refuse(1);
    s.Append("de");
  }
  EXPECT_EQ(Text(s), "abcde");
  EXPECT_EQ(s.Capacity(), 5u);

  const char* block = s.CStr();
  {
    RefuseReallocations refuse(2);
    EXPECT_THROW(s.Append("fg"), std::bad_alloc);
    EXPECT_EQ(refuse.sizes, (std::vector<size_t>{15, 8}));
  }
  EXPECT_EQ(s.CStr(), block);
  EXPECT_EQ(Text(s), "abcde");
  EXPECT_EQ(s.Capacity(), 5u);
}

TEST(StringModify, DoublingIsSkippedWhereItsSizeDoesNotFit) {
  // Each row asks for a huge block that is refused; the sizes tell whether
  // the doubled attempt was made before the exact one.
  struct Row {
    bool wide;
    uint32_t length;
    std::vector<size_t> sizes;
  };
  const Row rows[] = {
      {true, 0x1FFFFFFFu, {0xFFFFFFFCu, 0x80000000u}},
      {true, 0x20000000u, {0x80000004u}},
      {false, 0x7FFFFFFFu, {0xFFFFFFFFu, 0x80000000u}},
      {false, 0x80000000u, {0x80000001u}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    RefuseReallocations refuse(2);
    if (row.wide) {
      WideString s;
      EXPECT_THROW(s.Append(row.length, L'x'), std::bad_alloc);
      EXPECT_TRUE(s.Empty());
    } else {
      LocaleString s;
      EXPECT_THROW(s.Append(row.length, 'x'), std::bad_alloc);
      EXPECT_TRUE(s.Empty());
    }
    EXPECT_EQ(refuse.sizes, row.sizes);
  }
}

TEST(StringModify, AppendSizeOverflowRaisesAndKeepsTheString) {
  LocaleString s("ab");
  EXPECT_EQ(RaisedLine([&] { s.Append(0xFFFFFFFEu, 'x'); }), 125);
  EXPECT_EQ(Text(s), "ab");
  WideString w;
  EXPECT_EQ(RaisedLine([&] { w.Append(0x3FFFFFFFu, L'x'); }), 163);
  EXPECT_TRUE(w.Empty());
}

TEST(StringModify, AppendReadsItsOwnElementsBeforeTheBlockMoves) {
  LocaleString self("abc");
  self.Append(self);
  EXPECT_EQ(Text(self), "abcabc");

  LocaleString inner("abc");
  inner.Append(inner.CStr() + 1, 2);
  EXPECT_EQ(Text(inner), "abcbc");

  Roomy roomy("abc", 20);
  roomy.Append(roomy.CStr(), 3).Append(roomy, 1, 2);
  EXPECT_EQ(Text(roomy), "abcabcbc");

  LocaleString part("abcdef");
  part += part;
  part.Append(part, 10, LocaleString::kNpos);
  EXPECT_EQ(Text(part), "abcdefabcdefef");

  WideString wide(L"xyz");
  wide.Append(wide.CStr(), 3).Append(wide);
  EXPECT_EQ(Text(wide), L"xyzxyzxyzxyz");
}

TEST(StringModify, NullAndEmptyAppendsChangeNothing) {
  LocaleString s("abc");
  const char* block = s.CStr();
  s.Append(static_cast<const char*>(nullptr), 5);
  s.Append(static_cast<const char*>(nullptr));
  s += static_cast<const char*>(nullptr);
  s.Append("xyz", 0).Append(0, 'q').Append(LocaleString());
  EXPECT_EQ(s.CStr(), block);
  EXPECT_EQ(Text(s), "abc");
  EXPECT_EQ(s.Capacity(), 3u);
}

TEST(StringModify, AppendOfAStretchOfAnotherString) {
  const LocaleString other("abcdef");
  struct Row {
    uint32_t pos;
    uint32_t count;
    const char* expected;
  };
  const Row rows[] = {{2, 0xFFFFFFFF, "cdef"}, {0, 3, "abc"}, {6, 0xFFFFFFFF, ""}, {4, 1, "e"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pos);
    LocaleString s(">");
    s.Append(other, row.pos, row.count);
    EXPECT_EQ(Text(s), std::string(">") + row.expected);
  }

  LocaleString s(">");
  try {
    s.Append(other, 7, 1);
    FAIL() << "no raise";
  } catch (const exception::OutOfRange2& e) {
    EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
    EXPECT_STREQ(e.GetFile(), "StringBase.cc");
  }
  EXPECT_EQ(Text(s), ">");
}

TEST(StringModify, EraseBoundsAndResults) {
  struct Row {
    uint32_t pos;
    uint32_t count;
    const char* expected;  // null: raises OutOfRange2 at line 1390
  };
  const Row rows[] = {{6, 0xFFFFFFFF, "abcdef"}, {7, 0, nullptr}, {2, 100, "ab"},
                      {0, 1, "bcdef"},           {1, 2, "adef"},  {3, 0, "abcdef"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pos);
    LocaleString s("abcdef");
    if (row.expected == nullptr) {
      EXPECT_EQ(RaisedLine([&] { s.Erase(row.pos, row.count); }), 1390);
      EXPECT_EQ(Text(s), "abcdef");
    } else {
      s.Erase(row.pos, row.count);
      EXPECT_EQ(Text(s), row.expected);
      EXPECT_EQ(s[s.Length()], '\0');
    }
  }

  LocaleString s("abcdef");
  char* next = s.Erase(s.Begin() + 1, s.Begin() + 3);
  EXPECT_EQ(next, s.Begin() + 1);
  EXPECT_EQ(*next, 'd');
}

TEST(StringModify, EraseRefitsOnlyWithShrinkAndOutsideTwiceTheLength) {
  const std::string hundred(100, 'x');
  struct Row {
    uint32_t keep;  // length after the erase
    bool shrink;
    uint32_t capacity;
  };
  const Row rows[] = {
      {10, true, 10}, {50, true, 100}, {49, true, 49}, {10, false, 100}, {100, true, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keep);
    LocaleString s(hundred.c_str());
    s.Erase(row.keep, LocaleString::kNpos, row.shrink);
    EXPECT_EQ(s.Length(), row.keep);
    EXPECT_EQ(s.Capacity(), row.capacity);
  }

  // Erasing nothing with shrink still refits.
  Roomy s("0123456789", 100);
  s.Erase(3, 0, true);
  EXPECT_EQ(s.Capacity(), 10u);
  EXPECT_EQ(Text(s), "0123456789");
}

TEST(StringModify, RefusedShrinkKeepsTextAndLength) {
  Roomy s("0123456789", 100);
  {
    RefuseReallocations refuse(1);
    s.Erase(2, 5);
  }
  EXPECT_EQ(Text(s), "01789");
  EXPECT_EQ(s.Length(), 5u);
  EXPECT_EQ(s.Capacity(), 100u);
  s.Append('!');
  EXPECT_EQ(Text(s), "01789!");

  Roomy r("0123456789", 100);
  {
    RefuseReallocations refuse(1);
    r.Replace(1, 8, LocaleString("ab"));
  }
  EXPECT_EQ(Text(r), "0ab9");
  EXPECT_EQ(r.End(), r.Begin() + 4);
  EXPECT_EQ(r.Capacity(), 100u);
}

TEST(StringModify, ClearAndResize) {
  LocaleString a("abc");
  a.Clear();
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.Capacity(), 0u);
  LocaleString b("abc");
  b.Clear(false);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Capacity(), 3u);
  EXPECT_EQ(b[0], '\0');

  LocaleString s("ab");
  s.Resize(5);
  EXPECT_EQ(Text(s), std::string("ab\0\0\0", 5));
  EXPECT_EQ(s[5], '\0');
  const char* block = s.CStr();
  uint32_t capacity = s.Capacity();
  s.Resize(5);
  EXPECT_EQ(s.CStr(), block);
  EXPECT_EQ(s.Capacity(), capacity);
  s.Resize(1);
  EXPECT_EQ(Text(s), "a");

  WideString w(L"ab");
  w.Resize(4, L'-');
  EXPECT_EQ(Text(w), L"ab--");
}

TEST(StringModify, ReplaceResults) {
  struct Row {
    uint32_t pos;
    uint32_t count;
    const char* other;
    uint32_t pos2;
    uint32_t count2;
    const char* expected;  // null: raises OutOfRange2 at line 1426
  };
  const uint32_t all = 0xFFFFFFFF;
  const Row rows[] = {
      {1, 2, "XYZ", 0, all, "aXYZdef"}, {1, 3, "X", 0, all, "aXef"},
      {6, 0, "gh", 0, all, "abcdefgh"}, {0, 0, "12", 0, all, "12abcdef"},
      {2, 2, "", 0, all, "abef"},       {1, 100, "XYZ", 1, 1, "aY"},
      {7, 0, "X", 0, all, nullptr},     {0, 0, "XY", 3, all, nullptr},
      {0, 1, "XY", 2, all, "bcdef"},    {2, all, "XY", 1, 5, "abY"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.pos << "," << row.count << "," << row.other);
    LocaleString s("abcdef");
    LocaleString other(row.other);
    if (row.expected == nullptr) {
      EXPECT_EQ(RaisedLine([&] { s.Replace(row.pos, row.count, other, row.pos2, row.count2); }),
                1426);
      EXPECT_EQ(Text(s), "abcdef");
    } else {
      s.Replace(row.pos, row.count, other, row.pos2, row.count2);
      EXPECT_EQ(Text(s), row.expected);
      EXPECT_EQ(s[s.Length()], '\0');
    }
  }
}

// A string object whose pointers claim `length` characters from text, which
// is never read beyond its first byte; it is never destroyed.
class FakeLongString {
 public:
  FakeLongString(const FakeLongString&) = delete;
  FakeLongString& operator=(const FakeLongString&) = delete;
  FakeLongString(const char* text, uint32_t length) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(text);
    const uintptr_t pointers[3] = {begin, begin + length, begin + length};
    static_assert(sizeof pointers == sizeof(LocaleString), "begin | end | capacity end");
    std::memcpy(storage_, pointers, sizeof pointers);
  }
  LocaleString& Get() { return *std::launder(reinterpret_cast<LocaleString*>(storage_)); }

 private:
  alignas(LocaleString) unsigned char storage_[sizeof(LocaleString)];
};

// A result of 0xFFFFFFFF characters or more raises before anything moves.
TEST(StringModify, ReplaceBeyond32BitsRaisesBoundExceeded) {
  if (sizeof(void*) == 4) GTEST_SKIP() << "a fake length needs a 64-bit address space";
  const char text[] = "x";
  FakeLongString huge(text, 0xFFFFFFF0u);
  LocaleString& h = huge.Get();
  const LocaleString seventeen(17, 'r');
  LocaleString small("abcdefghijklmnop");
  struct Row {
    LocaleString* target;
    uint32_t pos, count;
    const LocaleString* other;
    uint32_t pos2, count2;
  };
  const Row rows[] = {
      {&h, 0, 0, &seventeen, 0, 17},       // 0xFFFFFFF0 + 17
      {&h, 5, 1, &seventeen, 0, 16},       // exactly 0xFFFFFFFF
      {&small, 0, 0, &h, 0, 0xFFFFFFFFu},  // 16 + 0xFFFFFFF0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.pos << "," << row.count << "," << row.count2);
    try {
      row.target->Replace(row.pos, row.count, *row.other, row.pos2, row.count2);
      ADD_FAILURE() << "nothing raised";
    } catch (const exception::BoundExceeded2& e) {
      EXPECT_EQ(e.GetLine(), 1432);
      EXPECT_STREQ(e.GetFile(), "StringBase.cc");
      EXPECT_STREQ(e.what(),
                   "A request was made that would exceed the bounds: Resulting string too large");
    }
  }
  EXPECT_EQ(h.Length(), 0xFFFFFFF0u);
  EXPECT_EQ(h.CStr(), text);
  EXPECT_EQ(Text(small), "abcdefghijklmnop");
}

TEST(StringModify, ReplaceWithItsOwnElements) {
  struct Row {
    uint32_t pos;
    uint32_t count;
    uint32_t pos2;
    uint32_t count2;
    const char* expected;
  };
  const Row rows[] = {
      {0, 0, 3, 3, "defabcdef"}, {1, 1, 0, 6, "aabcdefcdef"}, {0, 4, 3, 2, "deef"},
      {2, 2, 0, 2, "ababef"},    {0, 6, 0, 6, "abcdef"},      {6, 0, 0, 6, "abcdefabcdef"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    LocaleString s("abcdef");
    s.Replace(row.pos, row.count, s, row.pos2, row.count2);
    EXPECT_EQ(Text(s), row.expected);
  }

  WideString w(L"abcdef");
  w.Replace(0, 0, w, 3, 3);
  EXPECT_EQ(Text(w), L"defabcdef");
}

TEST(StringModify, ReplaceRefitsToTheExactNewLength) {
  LocaleString s("abc");
  s.Replace(1, 0, LocaleString("XY"));
  EXPECT_EQ(Text(s), "aXYbc");
  EXPECT_EQ(s.Capacity(), 5u);

  Roomy roomy("abc", 8);
  roomy.Replace(0, 0, LocaleString("X"));
  EXPECT_EQ(roomy.Capacity(), 8u);

  Roomy big("0123456789", 100);
  big.Replace(0, 8, LocaleString("x"));
  EXPECT_EQ(Text(big), "x89");
  EXPECT_EQ(big.Capacity(), 3u);
}

TEST(StringModify, CopyOut) {
  const LocaleString s("abcdef");
  char buffer[10];
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(s.Copy(buffer, 10, 4), 2u);
  EXPECT_EQ(std::string(buffer, 3), "ef#");
  EXPECT_EQ(s.Copy(buffer, 10, 6), 0u);
  EXPECT_EQ(s.Copy(buffer, 3, 1), 3u);
  EXPECT_EQ(std::string(buffer, 4), "bcd#");
  EXPECT_EQ(RaisedLine([&] { s.Copy(buffer, 10, 7); }), 1218);
}

TEST(StringModify, Concatenation) {
  const LocaleString ab("ab");
  EXPECT_EQ(Text(ab + 'c'), "abc");
  EXPECT_EQ(Text(ab + "cd"), "abcd");
  EXPECT_EQ(Text(ab + static_cast<const char*>(nullptr)), "ab");
  EXPECT_EQ(Text(WideString(L"x") + L'y' + L"z"), L"xyz");
  LocaleString s;
  s += "<a>";
  s += LocaleString("</a>");
  EXPECT_EQ(Text(s), "<a></a>");
}

}  // namespace
}  // namespace kel
}  // namespace halden
