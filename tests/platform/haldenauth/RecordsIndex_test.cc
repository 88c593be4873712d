// The index that Normalize keeps with a database, compiled in from the
// library's sources: every lookup through it answers what walking the
// records answers, for names that differ in letter case, in bytes next to
// the ASCII letters and in non-ASCII letters, at sizes where its tables grow.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/haldenauth/Records.h"
#include "tests/platform/haldenauth/SwapCase.h"

namespace haldenauth {
namespace {

using haldenauth_test::SwapCase;

// The lookups as plain walks over the records, first match in store order.
const UserRecord* ScanUser(const Database& db, const std::string& name) {
  for (const UserRecord& u : db.users) {
    if (EqualsNoCase(u.name, name)) return &u;
  }
  return nullptr;
}

const GroupRecord* ScanGroup(const Database& db, const std::string& name) {
  for (const GroupRecord& g : db.groups) {
    if (EqualsNoCase(g.name, name)) return &g;
  }
  return nullptr;
}

std::vector<const GroupRecord*> ScanGroupsOf(const Database& db, const std::string& name) {
  std::vector<const GroupRecord*> out;
  for (const GroupRecord& g : db.groups) {
    bool holds = EqualsNoCase(g.name, kEveryoneGroup);
    for (const std::string& member : g.members) holds = holds || EqualsNoCase(member, name);
    if (holds) out.push_back(&g);
  }
  return out;
}

// Every stored name as stored, with its letter case swapped and with one
// byte off, and names that are stored nowhere.
std::vector<std::string> Probes(const Database& db) {
  std::vector<std::string> probes = {
      "", "nobody", "x]", "X}", "ANN ", "\xC3\x89", "\xC3\xA9x", "everyone", std::string(300, 'a')};
  auto add = [&](const std::string& name) {
    probes.push_back(name);
    probes.push_back(SwapCase(name));
    std::string off = name;
    off.back() = static_cast<char>(off.back() ^ 0x01);
    probes.push_back(off);
  };
  for (const UserRecord& u : db.users) add(u.name);
  for (const GroupRecord& g : db.groups) add(g.name);
  return probes;
}

// The lookups through the index against the walks, for every probe.
void ExpectIndexAnswersAsScans(const Database& db) {
  ASSERT_TRUE(Indexed(db));
  for (const std::string& probe : Probes(db)) {
    SCOPED_TRACE("probe \"" + probe.substr(0, 40) + "\"");
    EXPECT_EQ(FindUser(db, probe), ScanUser(db, probe));
    EXPECT_EQ(FindGroup(db, probe), ScanGroup(db, probe));
    EXPECT_EQ(GroupsOf(db, probe), ScanGroupsOf(db, probe));
  }
}

// Names whose bytes sit next to the ASCII letters ('@', '[', '`', '{') or
// differ from another name's by 0x20 outside the letters: none of them may
// be taken for another. "\xC3\xA9" and "\xC3\x89" are "é" and "É", which
// the comparison does not fold.
const char* const kTrickyNames[] = {"ann",      "x[",         "x{",  "X@", "x`", "\xC3\xA9",
                                    "\xC3\x89", "a\xC3\xA9z", "Zed", "z1", "Z!"};

TEST(RecordsIndex, NamesAdjacentToTheLettersStayApart) {
  Database db;
  for (const char* name : kTrickyNames) {
    if (CheckName(name).empty()) db.users.push_back({name, ""});
  }
  db.groups.push_back({"g", {"ANN", "X[", "\xC3\x89"}, {}});
  db.groups.push_back({"X{", {"x{", "X`"}, {}});
  db.groups.push_back({"everyone", {"zed"}, {}});
  db.groups.push_back({"last", {"\xC3\xA9", "ann"}, {}});
  ASSERT_EQ(Normalize(&db), "");
  EXPECT_EQ(db.groups[0].members, (std::vector<std::string>{"ann", "x[", "\xC3\x89"}))
      << "members take the users' spelling";
  ExpectIndexAnswersAsScans(db);
  const std::vector<const GroupRecord*> ann = GroupsOf(db, "ANN");
  ASSERT_EQ(ann.size(), 3u);
  EXPECT_EQ(ann[0]->name, "g");
  EXPECT_EQ(ann[1]->name, "everyone");
  EXPECT_EQ(ann[2]->name, "last");
}

TEST(RecordsIndex, NamesEqualIgnoringCaseAreRefusedAsBefore) {
  const struct {
    std::vector<std::string> users;
    std::vector<std::string> groups;
    const char* error;
  } rows[] = {
      {{"ann", "bob", "aNN"}, {}, "user \"aNN\" occurs twice"},
      {{"ann"}, {"g", "G"}, "group \"G\" occurs twice"},
      {{"ann"}, {"Everyone", "EVERYONE"}, "group \"EVERYONE\" occurs twice"},
  };
  for (const auto& row : rows) {
    Database db;
    for (const std::string& name : row.users) db.users.push_back({name, ""});
    for (const std::string& name : row.groups) db.groups.push_back({name, {}, {}});
    EXPECT_EQ(Normalize(&db), row.error);
  }
  Database refused;
  refused.users.push_back({"ann", ""});
  refused.groups.push_back({"g", {"ann", "ANN"}, {}});
  EXPECT_EQ(Normalize(&refused), "group \"g\" names the user \"ANN\" twice");
}

// Thousands of users and hundreds of groups, so that the tables grow and
// their probes run into each other; "everyone" stands among the groups,
// lists some users itself, and one user is in every group.
TEST(RecordsIndex, LargeDatabaseAnswersAsScans) {
  Database db;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (uint32_t u = 0; u < 1500; ++u) {
    db.users.push_back({(u % 2 ? "User" : "uSER") + std::to_string(u), ""});
  }
  for (uint32_t g = 0; g < 250; ++g) {
    GroupRecord group{g == 120 ? std::string("EveryOne") : "Group" + std::to_string(g), {}, {}};
    group.members.push_back("user7");
    for (uint32_t k = 0; k < 12; ++k) {
      const std::string member = "USER" + std::to_string(next() % 1500);
      if (member == "USER7") continue;
      bool again = false;
      for (const std::string& m : group.members) again = again || EqualsNoCase(m, member);
      if (!again) group.members.push_back(member);
    }
    db.groups.push_back(group);
  }
  ASSERT_EQ(Normalize(&db), "");
  EXPECT_EQ(GroupsOf(db, "USER7").size(), 250u);
  ExpectIndexAnswersAsScans(db);

  // A copy keeps a working index, as the store's next generation starts as
  // one; a change of the records is seen by the lookups once normalized.
  Database copy = db;
  ExpectIndexAnswersAsScans(copy);
  copy.users.push_back({"newcomer", ""});
  copy.groups[3].members.push_back("NEWCOMER");
  copy.groups.erase(copy.groups.begin() + 120);
  ASSERT_EQ(Normalize(&copy), "");
  EXPECT_EQ(copy.groups.back().name, "everyone") << "a missing everyone is added at the end";
  ExpectIndexAnswersAsScans(copy);
  ExpectIndexAnswersAsScans(db);
}

TEST(RecordsIndex, FirstStartDatabaseIsIndexed) {
  const Database db = InitialDatabase("");
  ExpectIndexAnswersAsScans(db);
  ASSERT_NE(FindUser(db, "ADMIN"), nullptr);
}

TEST(RecordsIndex, ChangedRecordsAreWalkedUntilNormalized) {
  Database db = InitialDatabase("");
  db.users.push_back({"late", ""});
  EXPECT_FALSE(Indexed(db));
  EXPECT_EQ(FindUser(db, "LATE"), &db.users.back());
  db.groups.push_back({"extra", {"late"}, {}});
  EXPECT_EQ(FindGroup(db, "Extra"), &db.groups.back());
  EXPECT_EQ(GroupsOf(db, "late").size(), 2u);
}

}  // namespace
}  // namespace haldenauth
