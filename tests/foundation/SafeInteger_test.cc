/*
 * Checks the overflow-checked 32-bit arithmetic, the checked integer conversions and the heap
 * wrappers. Failures are recognised by the line and file recorded in the OutOfRange that comes
 * out, so moving a check within SafeInteger.h or NumericCast.h means updating the numbers here.
 */
#include "foundation/SafeInteger.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/Exception.h"
#include "foundation/Memory.h"
#include "foundation/NumericCast.h"

namespace halden {
namespace kel {
namespace {

// Runs f and answers the line recorded by the OutOfRange it raised, or -1.
int32_t RaisedLine(const std::function<void()>& f, const char* unit) {
  // Other exception types pass through and fail the calling test.
  try {
    f();
  } catch (const exception::OutOfRange& e) {
    EXPECT_STREQ(e.GetFile(), unit);
    return e.GetLine();
  }
  return -1;
}

TEST(SafeInteger, Limits) {
  struct Row {
    const char* op;
    uint32_t a, b;
    uint64_t expected;  // > 0xFFFFFFFF: raises at `line`
    int32_t line;
  };
  // Most rows come in pairs around a limit: 0x15555555 * 12 is 0xFFFFFFFC and still fits, while
  // one more gives 0x100000008. Doubling ignores b.
  const Row rows[] = {
      {"add", 0xFFFFFFFF, 0, 0xFFFFFFFF, 0},
      {"add", 0xFFFFFFFF, 1, ~0ull, 125},
      {"add", 0x80000000, 0x80000000, ~0ull, 125},
      {"add", 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0},
      {"mul", 0x3FFFFFFF, 4, 0xFFFFFFFC, 0},
      {"mul", 0x40000000, 4, ~0ull, 163},
      {"mul", 0x1FFFFFFF, 8, 0xFFFFFFF8, 0},
      {"mul", 0x20000000, 8, ~0ull, 163},
      {"mul", 0x15555555, 12, 0xFFFFFFFC, 0},
      {"mul", 0x15555556, 12, ~0ull, 163},
      {"mul", 0xFFFFFFFF, 0, 0, 0},
      {"dbl", 0x7FFFFFFF, 0, 0xFFFFFFFE, 0},
      {"dbl", 0x80000000, 0, ~0ull, 194},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.op << " " << row.a << " " << row.b);
    std::function<uint32_t()> f;
    std::string op = row.op;
    if (op == "add") f = [&] { return SafeInteger::Add(row.a, row.b); };
    if (op == "mul") f = [&] { return SafeInteger::Multiply(row.a, row.b); };
    if (op == "dbl") f = [&] { return SafeInteger::Double(row.a); };
    if (row.expected > 0xFFFFFFFFull) {
      // If nothing is raised, RaisedLine answers -1, which matches no row's line.
      EXPECT_EQ(RaisedLine([&] { f(); }, "SafeInteger.h"), row.line);
    } else {
      EXPECT_EQ(f(), row.expected);
    }
  }
}

TEST(NumericCast, Limits) {
  // The target type comes first, the source second. The extra parentheses stop the macro from
  // splitting its arguments at the template's comma.
  EXPECT_EQ((NumericCast<uint32_t, int32_t>(0)), 0u);
  EXPECT_EQ(RaisedLine([] { NumericCast<uint32_t, int32_t>(-1); }, "NumericCast.h"), 92);
  EXPECT_EQ((NumericCast<int32_t, uint32_t>(0x7FFFFFFFu)), 2147483647);
  EXPECT_EQ(RaisedLine([] { NumericCast<int32_t, uint32_t>(0x80000000u); }, "NumericCast.h"), 112);
}

TEST(Memory, Helpers) {
  Free(nullptr);
  void* p = Allocate(16);
  p = Reallocate(p, 32);
  ASSERT_NE(p, nullptr);
  void* q = Reallocate(p, 0);  // never raises, whatever realloc answers
  // Covers both possible answers, null or a block.
  Free(q);
  void* r = Malloc(8);
  r = Realloc(r, 64);
  Free(r);
}

}  // namespace
}  // namespace kel
}  // namespace halden
