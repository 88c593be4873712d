/*
 * Checks a status record made of a code, an optional message and an optional list of detail
 * entries. The cases set the code and message directly, store copies of the record's own entry
 * with AddDetail, and then look at what SetError, Merge and Assign leave in each part. Pointer
 * comparisons stand beside the text comparisons, because equal text alone cannot tell a separate
 * copy from a shared block.
 */
#include "foundation/Status.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "foundation/Memory.h"

namespace halden {
namespace kel {
namespace {

const int32_t kGeneric = Status::kGenericFailure;

// A null message reads as "(none)", so a missing message and an empty one compare differently and
// a failed expectation does not dereference null.
std::wstring MessageOf(const StatusEntry& e) {
  return e.message == nullptr ? L"(none)" : std::wstring(e.message->CStr(), e.message->Length());
}

// The local string dies on return, so the entry has to hold its own copy of the text for later
// reads to be valid.
void SetMessage(StatusEntry& e, const wchar_t* text) {
  WideString s(text);
  e.SetMessage(&s);
}

TEST(Status, CodeMeaning) {
  struct Row {
    int32_t code;
    bool failed;
    bool specific;
  };
  // The sign alone decides failure, while 0 and kGeneric are the two values here that carry no
  // specific code. INT32_MIN and INT32_MAX cover both ends of the range.
  const Row rows[] = {{0, false, false}, {kGeneric, true, false}, {-1, true, true},
                      {1, false, true},  {INT32_MIN, true, true}, {INT32_MAX, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Status s;
    s.code = row.code;
    EXPECT_EQ(s.Failed(), row.failed);
    EXPECT_EQ(s.Succeeded(), !row.failed);
    EXPECT_EQ(s.HasSpecificCode(), row.specific);
  }
  Status fresh;
  EXPECT_EQ(fresh.code, 0);
  EXPECT_EQ(fresh.message, nullptr);
  EXPECT_EQ(fresh.details, nullptr);
  // As a signed value this is -2147467259, which is why the generic code counts as failed.
  EXPECT_EQ(kGeneric, static_cast<int32_t>(0x80004005u));
}

TEST(Status, SetErrorClearsTheMessageAndKeepsTheList) {
  Status s;
  s.code = -2;
  SetMessage(s, L"disk full");
  s.AddDetail();
  Vector<StatusEntry>* list = s.details;
  // The entry was copied into the list beforehand, so it keeps -2 and its text while the record
  // itself drops to -1 without a message.
  s.SetError();
  EXPECT_EQ(s.code, -1);
  EXPECT_EQ(s.message, nullptr);
  ASSERT_EQ(s.details, list);
  ASSERT_EQ(list->Count(), 1u);
  EXPECT_EQ((*list)[0].code, -2);
  EXPECT_EQ(MessageOf((*list)[0]), L"disk full");
}

TEST(Status, SetMessageReplacesAHeldMessage) {
  StatusEntry e;
  // A null argument produces an empty message, not a missing one; ClearMessage is what brings the
  // pointer back to null.
  e.SetMessage(nullptr);
  ASSERT_NE(e.message, nullptr);
  EXPECT_TRUE(e.message->Empty());
  SetMessage(e, L"first");
  SetMessage(e, L"second");
  EXPECT_EQ(MessageOf(e), L"second");
  // "second" needs six characters where "first" needed five, and the room is exact.
  EXPECT_EQ(e.message->Capacity(), 6u);
  e.ClearMessage();
  EXPECT_EQ(e.message, nullptr);
  // Clearing must also work when no message is held.
  e.ClearMessage();
}

TEST(Status, MergeRules) {
  struct Row {
    const char* rule;
    int32_t own;
    int32_t other;
    bool takesOther;
  };
  // The rows fit one order of tests: equal codes change nothing, an own generic failure yields to
  // any other code, an incoming failure wins, an own specific failure stays, and last a positive
  // code replaces while 0 does not. So -5 with -7 gives -7, but -5 with 3 stays -5.
  const Row rows[] = {
      {"equal codes change nothing", 3, 3, false},
      {"equal failures change nothing", -4, -4, false},
      {"generic failure takes a success", kGeneric, 0, true},
      {"generic failure takes a positive code", kGeneric, 5, true},
      {"generic failure takes another failure", kGeneric, -7, true},
      {"incoming failure wins over a failure", -5, -7, true},
      {"incoming failure wins over success", 0, -1, true},
      {"incoming failure wins over a positive code", 3, -2, true},
      {"incoming generic failure wins", 3, kGeneric, true},
      {"specific failure stays against a positive code", -5, 3, false},
      {"specific failure stays against success", -5, 0, false},
      {"incoming success changes nothing", 3, 0, false},
      {"positive code replaces success", 0, 3, true},
      {"positive code replaces a positive code", 3, 4, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    Status own;
    own.code = row.own;
    SetMessage(own, L"own");
    Status other;
    other.code = row.other;
    SetMessage(other, L"other");
    other.AddDetail();

    own.Merge(other);
    if (row.takesOther) {
      EXPECT_EQ(own.code, row.other);
      EXPECT_EQ(MessageOf(own), L"other");
      ASSERT_NE(own.details, nullptr);
      // Both records release their list at the end of the iteration, so a shared one would be
      // freed twice.
      ASSERT_NE(own.details, other.details);
      ASSERT_EQ(own.details->Count(), 1u);
      EXPECT_EQ(MessageOf((*own.details)[0]), L"other");
    } else {
      EXPECT_EQ(own.code, row.own);
      EXPECT_EQ(MessageOf(own), L"own");
      // The other record does have a list; a merge that keeps its own code takes no part of it.
      EXPECT_EQ(own.details, nullptr);
    }
  }
}

TEST(Status, AssignMakesAnIndependentCopy) {
  Status source;
  source.code = -3;
  SetMessage(source, L"top");
  source.AddDetail();
  // Changing the record after AddDetail must not reach the stored entry: the list ends up as -3
  // "top", then -4 "inner".
  source.code = -4;
  SetMessage(source, L"inner");
  source.AddDetail();

  Status target;
  target.Assign(source);
  EXPECT_EQ(target.code, -4);
  EXPECT_EQ(MessageOf(target), L"inner");
  EXPECT_NE(target.message, source.message);
  ASSERT_NE(target.details, nullptr);
  ASSERT_NE(target.details, source.details);
  ASSERT_EQ(target.details->Count(), 2u);
  EXPECT_EQ((*target.details)[0].code, -3);
  EXPECT_EQ(MessageOf((*target.details)[0]), L"top");
  EXPECT_EQ(MessageOf((*target.details)[1]), L"inner");
  EXPECT_NE((*target.details)[0].message, (*source.details)[0].message);

  // Onto a record that already has a message and a longer list.
  Status busy;
  SetMessage(busy, L"old text that is long");
  // Three entries here against two in the source, so Assign has to replace the list, not add to
  // it.
  for (int i = 0; i < 3; ++i) busy.AddDetail();
  busy.Assign(source);
  EXPECT_EQ(MessageOf(busy), L"inner");
  EXPECT_EQ(busy.details->Count(), 2u);

  // From a record without message or list.
  Status bare;
  bare.code = 7;
  busy.Assign(bare);
  EXPECT_EQ(busy.code, 7);
  EXPECT_EQ(busy.message, nullptr);
  EXPECT_EQ(busy.details, nullptr);

  Status& self = target;
  // Source and target are one object, so releasing the old parts before reading the source would
  // lose both.
  target.Assign(self);
  EXPECT_EQ(MessageOf(target), L"inner");
  EXPECT_EQ(target.details->Count(), 2u);
}

TEST(Status, AddDetailCopiesTheOwnEntry) {
  Status s;
  s.code = -2;
  SetMessage(s, L"no such user");
  s.AddDetail();
  s.AddDetail();
  ASSERT_EQ(s.details->Count(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*s.details)[i].code, -2);
    EXPECT_EQ(MessageOf((*s.details)[i]), L"no such user");
    EXPECT_NE((*s.details)[i].message, s.message);
  }
  EXPECT_EQ(MessageOf(s), L"no such user");

  Status quiet;
  quiet.AddDetail();
  ASSERT_EQ(quiet.details->Count(), 1u);
  // An entry copied from a record without a message has none either, not an empty one.
  EXPECT_EQ((*quiet.details)[0].message, nullptr);
}

TEST(Status, DetailListLifecycle) {
  Status s;
  s.EnsureDetails();
  ASSERT_NE(s.details, nullptr);
  EXPECT_EQ(s.details->Count(), 0u);
  // The list object exists but has no element storage yet.
  EXPECT_EQ(s.details->Capacity(), 0u);
  Vector<StatusEntry>* list = s.details;
  s.EnsureDetails();
  EXPECT_EQ(s.details, list);
  s.ClearDetails();
  EXPECT_EQ(s.details, nullptr);
  s.ClearDetails();
}

// A record filled by another module: message and list built on the C
// heap by hand are released by the record (the sanitizer build checks the pairing).
TEST(Status, ReleasesPartsFilledElsewhere) {
  Status s;
  s.code = -9;
  // Allocate supplies raw storage, so the object must be constructed in place before the record
  // takes it over.
  s.message = new (Allocate(sizeof(WideString))) WideString(L"from the library");
  s.details = new (Allocate(sizeof(Vector<StatusEntry>))) Vector<StatusEntry>();
  StatusEntry entry;
  entry.code = -8;
  SetMessage(entry, L"detail");
  // The local entry and the list both release a message later, so the list needs its own copy.
  s.details->PushBack(entry);
  EXPECT_EQ(MessageOf((*s.details)[0]), L"detail");
}

TEST(Status, EntryCopiesAndMoves) {
  StatusEntry a;
  a.code = 4;
  SetMessage(a, L"four");
  StatusEntry b(a);
  EXPECT_EQ(b.code, 4);
  EXPECT_NE(b.message, a.message);
  EXPECT_EQ(MessageOf(b), L"four");
  StatusEntry c;
  c = a;
  EXPECT_EQ(MessageOf(c), L"four");
  WideString* held = c.message;
  // The cast makes c an rvalue, so the message block changes owner without being copied and c is
  // left with null.
  StatusEntry d(static_cast<StatusEntry&&>(c));
  EXPECT_EQ(d.message, held);
  EXPECT_EQ(c.message, nullptr);
  // The same block has now passed from c through d to b, replacing the message b had.
  b = static_cast<StatusEntry&&>(d);
  EXPECT_EQ(b.message, held);
}

}  // namespace
}  // namespace kel
}  // namespace halden
