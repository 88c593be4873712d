#include "foundation/Vector.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/Exception.h"

namespace halden {
namespace kel {
namespace {

// An element whose copy can be made to fail, counting live objects.
struct Tracked {
  static int live;
  static int copiesUntilFailure;  // < 0: never fail
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& other) : value(other.value) {
    if (copiesUntilFailure == 0) throw std::runtime_error("copy failed");
    if (copiesUntilFailure > 0) --copiesUntilFailure;
    ++live;
  }
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() { --live; }
};
int Tracked::live = 0;
int Tracked::copiesUntilFailure = -1;

TEST(Vector, GrowsTwoCPlusOne) {
  Vector<int> v;
  EXPECT_EQ(v.Begin(), nullptr);
  EXPECT_EQ(v.Capacity(), 0u);
  const uint32_t expected[] = {1, 3, 3, 7, 7};
  for (int i = 0; i < 5; ++i) {
    v.PushBack(i);
    EXPECT_EQ(v.Capacity(), expected[i]);
  }
  EXPECT_EQ(v.Count(), 5u);
  EXPECT_EQ(v[4], 4);
  Vector<int> copy(v);
  EXPECT_EQ(copy.Count(), 5u);
  EXPECT_EQ(copy.Capacity(), 5u);
  Vector<int> empty;
  Vector<int> emptyCopy(empty);
  EXPECT_EQ(emptyCopy.Begin(), nullptr);
}

TEST(Vector, IndexBeyondCountRaises) {
  Vector<int> v;
  v.PushBack(1);
  v.PushBack(2);
  EXPECT_EQ(v[1], 2);
  try {
    v[2];
    FAIL();
  } catch (const exception::OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 762);
    EXPECT_STREQ(e.GetFile(), "Vector.h");
  }
}

TEST(Vector, PushingOwnElementWhenFull) {
  Vector<LocaleString> v;
  v.PushBack(LocaleString("first"));
  ASSERT_EQ(v.Count(), v.Capacity());
  v.PushBack(v[0]);
  ASSERT_EQ(v.Count(), 2u);
  EXPECT_STREQ(v[1].CStr(), "first");
}

TEST(Vector, FailedCopyDuringGrowthKeepsOldContents) {
  {
    Vector<Tracked> v;
    v.PushBack(Tracked(1));
    v.PushBack(Tracked(2));
    v.PushBack(Tracked(3));
    ASSERT_EQ(v.Capacity(), 3u);
    int liveBefore = Tracked::live;
    Tracked::copiesUntilFailure = 2;  // third copy of the growth fails
    EXPECT_THROW(v.PushBack(Tracked(4)), std::runtime_error);
    Tracked::copiesUntilFailure = -1;
    EXPECT_EQ(Tracked::live, liveBefore);
    EXPECT_EQ(v.Count(), 3u);
    EXPECT_EQ(v.Capacity(), 3u);
    EXPECT_EQ(v[2].value, 3);
    Vector<Tracked> other;
    other.PushBack(Tracked(9));
    other = v;
    EXPECT_EQ(other.Count(), 3u);
    EXPECT_EQ(other[0].value, 1);
  }
  EXPECT_EQ(Tracked::live, 0);
}

static_assert(sizeof(Vector<int>) == 3 * sizeof(void*), "vector is three pointers");

}  // namespace
}  // namespace kel
}  // namespace halden
