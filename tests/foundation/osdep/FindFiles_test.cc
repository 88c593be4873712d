#include "foundation/osdep/FindFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/osdep/OSException.h"
#include "tests/foundation/osdep/TempDirectory.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using testing::Narrow;
using testing::TempDirectory;
using testing::Wide;

std::vector<std::string> Texts(const Vector<WideString>& paths) {
  std::vector<std::string> texts;
  for (const WideString* p = paths.Begin(); p != paths.End(); ++p) texts.push_back(Narrow(*p));
  return texts;
}

// <temp>/x: files a and .profile, directories b and .hid, links l -> "../y"
// (y a sibling directory of x) and ld -> <temp>/x/b; <temp>/loop links to
// itself.
class FindFilesTest : public ::testing::Test {
 protected:
  FindFilesTest() : x_(temp_ / "x") {
    Make(x_);
    Make(temp_ / "y");
    Make(x_ + "/b");
    Make(x_ + "/.hid");
    temp_.WriteFile("x/a", "a");
    temp_.WriteFile("x/.profile", "p");
    Link("../y", x_ + "/l");
    Link(x_ + "/b", x_ + "/ld");
    Link("loop", temp_ / "loop");
  }

  static void Make(const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)); }
  static void Link(const std::string& text, const std::string& path) {
    ASSERT_EQ(0, ::symlink(text.c_str(), path.c_str()));
  }

  TempDirectory temp_;
  const std::string x_;
};

TEST_F(FindFilesTest, FlagsShapeTheListing) {
  const std::string x = x_;
  struct Row {
    uint32_t flags;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {0, {x + "/a", x + "/b", x + "/l", x + "/ld"}},
      // Hidden names, but never the directory's own "." and "..".
      {FindFiles::FindIncludeHidden,
       {x + "/.hid", x + "/.profile", x + "/a", x + "/b", x + "/l", x + "/ld"}},
      // The link to a directory counts as one.
      {FindFiles::FindDirectoriesOnly, {x + "/b/", x + "/l/", x + "/ld/"}},
      // The marked "." and ".." have an empty file name, so they stay.
      {FindFiles::FindDirectoriesOnly | FindFiles::FindIncludeHidden,
       {x + "/../", x + "/./", x + "/.hid/", x + "/b/", x + "/l/", x + "/ld/"}},
      {FindFiles::FindResolveLinks, {x + "/a", x + "/b", "../y", x + "/b"}},
      // "../y" is relative, so never a directory; the absolute one stays.
      {FindFiles::FindResolveLinks | FindFiles::FindDirectoriesOnly, {x + "/b/", x + "/b/"}},
      {FindFiles::FindAddDotEntries,
       {x + "/a", x + "/b", x + "/l", x + "/ld", x + "/.", x + "/.."}},
      // The dot entries come from the first match as glob gave it: "x/b/".
      {FindFiles::FindAddDotEntries | FindFiles::FindDirectoriesOnly,
       {x + "/b/", x + "/l/", x + "/ld/", x + "/b/.", x + "/b/.."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    EXPECT_EQ(row.expected, Texts(FindFiles().Find(Wide(x + "/*"), row.flags)));
  }
  EXPECT_EQ((std::vector<std::string>{x + "/a", x + "/b", x + "/l", x + "/ld"}),
            Texts(FindFiles().FindLenient(Wide(x + "/*"))));
}

TEST_F(FindFilesTest, NoMatchIsEmptyEvenWhenStrict) {
  EXPECT_EQ(0u, FindFiles().Find(Wide(x_ + "/nothing*"), 0).Count());
  EXPECT_EQ(0u, FindFiles().Find(Wide(x_ + "/nothing*"), FindFiles::FindAddDotEntries).Count());
  EXPECT_EQ(0u, FindFiles().FindLenient(Wide(x_ + "/nothing*")).Count());
}

TEST_F(FindFilesTest, UnreadableDirectoryFailsOnlyTheStrictListing) {
  const WideString pattern = Wide(temp_ / "loop/*");
  try {
    FindFiles().Find(pattern, 0);
    ADD_FAILURE() << "nothing raised";
  } catch (const PosixError& e) {
    EXPECT_EQ(ELOOP, e.GetOSErrorCode());
    EXPECT_EQ(417, e.GetLine());
    EXPECT_STREQ("FindFiles", e.GetFile());
  }
  EXPECT_EQ(0u, FindFiles().FindLenient(pattern).Count());
}

TEST_F(FindFilesTest, RelativePatternGivesRelativePaths) {
  char previous[4096];
  ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
  ASSERT_EQ(0, ::chdir(temp_.Path().c_str()));
  const std::vector<std::string> plain = Texts(FindFiles().Find(Wide("x/*"), 0));
  const std::vector<std::string> resolved =
      Texts(FindFiles().Find(Wide("x/*"), FindFiles::FindResolveLinks));
  const uint32_t directories =
      FindFiles().Find(Wide("x/*"), FindFiles::FindDirectoriesOnly).Count();
  ASSERT_EQ(0, ::chdir(previous));
  EXPECT_EQ((std::vector<std::string>{"x/a", "x/b", "x/l", "x/ld"}), plain);
  // The wide link test and IsDirectory answer false for relative paths.
  EXPECT_EQ(plain, resolved);
  EXPECT_EQ(0u, directories);
}

TEST(FindFilesEscape, EscapedTextMatchesOnlyItself) {
  TempDirectory temp;
  for (const char* name : {"*", "[ab]", "a", "b", "x?", "xy", "back\\slash"}) {
    ASSERT_EQ(0, ::mkdir((temp / name).c_str(), 0700));
    temp.WriteFile(std::string(name) + "/f", "");
  }
  for (const char* name : {"*", "[ab]", "x?", "back\\slash"}) {
    SCOPED_TRACE(name);
    const LocaleString directory(Wide(temp / name).CStr());
    const LocaleString pattern = internal::EscapeGlobPattern(directory).Append("/*");
    EXPECT_EQ(std::vector<std::string>{temp / name + "/f"},
              Texts(internal::FindLocalePattern(pattern, 0, false)));
  }
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
