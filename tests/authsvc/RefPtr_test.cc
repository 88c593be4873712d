/*
 * Checks how RefPtr takes and gives back references, using a fake library object that logs each
 * AddRef and Release by name. The fixture holds two such objects by value, so Release only counts
 * and destroys nothing. Their counts start at 1, which makes 2 the count of an object held by one
 * RefPtr. The tests read the current count, the lowest count after a release, and the order of
 * calls in the log that both objects share.
 */
#include "authsvc/RefPtr.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "authsvc/authlib/AuthObject.h"

namespace {

using authsvc::RefPtr;

// Counts its references like a library object. The test holds the first
// reference itself, so a count that reaches zero is a reference given back
// too early. Every call goes to a shared log, in order.
class CountedObject final : public authlib::AuthObject {
 public:
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;
  CountedObject(CountedObject&&) = delete;
  CountedObject& operator=(CountedObject&&) = delete;

  CountedObject(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}
  ~CountedObject() = default;

  uint32_t AddRef() override {
    log_->push_back("AddRef " + name_);
    return ++count_;
  }
  uint32_t Release() override {
    log_->push_back("Release " + name_);
    // The count alone can't show a dip that is made good later, so the minimum is kept too.
    // Starting from UINT32_MAX, the first release sets it: a count of 2 going to 1 records 1.
    if (--count_ < lowest_) lowest_ = count_;
    return count_;
  }
  uint32_t Serialize(char**, char*) override { return 0; }

  uint32_t count() const { return count_; }
  // The lowest count seen after a release (UINT32_MAX before any).
  uint32_t lowest() const { return lowest_; }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  uint32_t count_ = 1;
  uint32_t lowest_ = UINT32_MAX;
};

class RefPtrTest : public ::testing::Test {
 protected:
  // Declared before the objects that keep its address, so it is built first and destroyed last.
  std::vector<std::string> log_;
  CountedObject a_{"a", &log_};
  CountedObject b_{"b", &log_};
};

TEST_F(RefPtrTest, RawPointerTakesOneReferenceAndDestructionGivesItBack) {
  {
    RefPtr<CountedObject> p(&a_);
    EXPECT_EQ(p.Get(), &a_);
    EXPECT_FALSE(p.IsNull());
    EXPECT_EQ(a_.count(), 2u);
  }
  EXPECT_EQ(a_.count(), 1u);
  EXPECT_EQ(log_, (std::vector<std::string>{"AddRef a", "Release a"}));
}

TEST_F(RefPtrTest, NullPointerCallsNothing) {
  {
    RefPtr<CountedObject> empty;
    RefPtr<CountedObject> fromNull(nullptr);
    EXPECT_TRUE(empty.IsNull());
    EXPECT_TRUE(fromNull.IsNull());
    empty = nullptr;
    empty = fromNull;
    RefPtr<CountedObject> copy(empty);
    EXPECT_TRUE(copy.IsNull());
  }
  EXPECT_TRUE(log_.empty());
}

TEST_F(RefPtrTest, SelfAssignmentNeverPassesThroughTheLastReference) {
  RefPtr<CountedObject> p(&a_);
  // A second name for p makes the next assignment a true self-assignment. Taking first moves the
  // count 2, 3, 2 and the lowest stays 2; releasing first would record 1.
  RefPtr<CountedObject>& same = p;
  p = same;
  EXPECT_EQ(a_.count(), 2u);
  EXPECT_EQ(a_.lowest(), 2u) << "the held reference was given back before the new one was taken";
  p = p.Get();
  EXPECT_EQ(a_.count(), 2u);
  EXPECT_EQ(a_.lowest(), 2u);
  EXPECT_EQ(p.Get(), &a_);
  EXPECT_EQ(log_, (std::vector<std::string>{"AddRef a", "AddRef a", "Release a", "AddRef a",
                                            "Release a"}));
}

TEST_F(RefPtrTest, AssigningAnotherObjectTakesTheNewReferenceFirst) {
  RefPtr<CountedObject> p(&a_);
  RefPtr<CountedObject> q(&b_);
  // Drops the entries of the two constructors, so the log holds only the assignment that follows.
  log_.clear();
  p = &b_;
  EXPECT_EQ(log_, (std::vector<std::string>{"AddRef b", "Release a"}));
  EXPECT_EQ(a_.count(), 1u);
  // One reference from the fixture, one from q and one from p.
  EXPECT_EQ(b_.count(), 3u);
  log_.clear();
  // The temporary takes a, then q takes a and releases b. The last "Release a" is the temporary
  // ending with the statement, so a goes 1, 2, 3, 2.
  q = RefPtr<CountedObject>(&a_);
  EXPECT_EQ(log_, (std::vector<std::string>{"AddRef a", "AddRef a", "Release b", "Release a"}));
  EXPECT_EQ(p.Get(), &b_);
  EXPECT_EQ(q.Get(), &a_);
  EXPECT_EQ(a_.count(), 2u);
  EXPECT_EQ(b_.count(), 2u);
}

TEST_F(RefPtrTest, AssigningNullReleasesAndLeavesNull) {
  RefPtr<CountedObject> p(&a_);
  p = nullptr;
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(a_.count(), 1u);
  RefPtr<CountedObject> q(&b_);
  q = p;
  EXPECT_TRUE(q.IsNull());
  EXPECT_EQ(b_.count(), 1u);
  EXPECT_EQ(log_, (std::vector<std::string>{"AddRef a", "Release a", "AddRef b", "Release b"}));
}

TEST_F(RefPtrTest, CopiesTakeTheirOwnReference) {
  RefPtr<CountedObject> p(&a_);
  {
    RefPtr<CountedObject> copy(p);
    EXPECT_EQ(copy.Get(), &a_);
    EXPECT_EQ(a_.count(), 3u);
    RefPtr<CountedObject> other(&b_);
    other = p;
    EXPECT_EQ(a_.count(), 4u);
    EXPECT_EQ(b_.count(), 1u);
    // An rvalue is copied too: the source keeps its reference.
    RefPtr<CountedObject> moved(std::move(copy));
    EXPECT_EQ(copy.Get(), &a_);  // NOLINT: the source is still valid by design
    EXPECT_EQ(a_.count(), 5u);
  }
  // The fixture and p remain: copy, other and moved each gave one back at the end of the scope,
  // taking 5 down to 2.
  EXPECT_EQ(a_.count(), 2u);
  EXPECT_EQ(a_.lowest(), 2u);
}

TEST_F(RefPtrTest, SwapExchangesWithoutCounting) {
  RefPtr<CountedObject> p(&a_);
  RefPtr<CountedObject> q(&b_);
  RefPtr<CountedObject> empty;
  log_.clear();
  p.Swap(q);
  EXPECT_EQ(p.Get(), &b_);
  EXPECT_EQ(q.Get(), &a_);
  // One side may be null: the pointer moves over to empty and still no call is logged.
  q.Swap(empty);
  EXPECT_TRUE(q.IsNull());
  EXPECT_EQ(empty.Get(), &a_);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(a_.count(), 2u);
  EXPECT_EQ(b_.count(), 2u);
}

TEST_F(RefPtrTest, BaseInterfaceCallsThroughTheVirtualTable) {
  {
    RefPtr<authlib::AuthObject> p(&a_);
    EXPECT_EQ(a_.count(), 2u);
    RefPtr<CountedObject> typed;
    // The count goes 1, 2, 3 here and back to 2 when p is cleared, so the object stays held
    // throughout the change of pointer type.
    typed = &a_;  // the binding step: a second reference, then the first goes
    p = nullptr;
    EXPECT_EQ(a_.count(), 2u);
  }
  EXPECT_EQ(a_.count(), 1u);
  EXPECT_EQ(a_.lowest(), 1u);
}

}  // namespace
