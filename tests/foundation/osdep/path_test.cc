#include "foundation/osdep/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Exception.h"
#include "foundation/osdep/BinaryFile.h"
#include "foundation/osdep/OSException.h"
#include "tests/foundation/ScopedLocale.h"
#include "tests/foundation/osdep/TempDirectory.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using testing::Narrow;
using testing::TempDirectory;
using testing::Wide;

const char kDefault[] = "/usr/local/ostrel/share";

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (hadOld_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool hadOld_;
  std::string old_;
};

// Points the share.dir lookup at a file of the test for one scope.
class ScopedShareDirFile {
 public:
  ScopedShareDirFile(const ScopedShareDirFile&) = delete;
  ScopedShareDirFile& operator=(const ScopedShareDirFile&) = delete;
  explicit ScopedShareDirFile(const std::string& path) : path_(Wide(path)) {
    SetShareDirPathForTesting(path_.CStr());
  }
  ~ScopedShareDirFile() { SetShareDirPathForTesting(nullptr); }

 private:
  WideString path_;
};

// Changes the current directory for one scope.
class ScopedDirectory {
 public:
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;
  explicit ScopedDirectory(const std::string& path) {
    char* old = ::getcwd(nullptr, 0);
    if (old == nullptr) std::abort();
    old_ = old;
    std::free(old);
    if (::chdir(path.c_str()) != 0) std::abort();
  }
  ~ScopedDirectory() {
    if (::chdir(old_.c_str()) != 0) std::abort();
  }

 private:
  std::string old_;
};

struct ShareRow {
  const char* name;
  const char* variable;  // null: unset
  const char* file;      // null: no share.dir
  std::string expected;
};

TEST(SharedDirectory, LookupOrder) {
  const std::string longLine = "/" + std::string(299, 'a');
  const ShareRow rows[] = {
      {"variable absolute", "/srv/share", "/opt/other\n", "/srv/share"},
      {"variable kept as given", "/srv//share/", nullptr, "/srv//share/"},
      {"variable relative", "relative/dir", "/opt/other\n", kDefault},
      {"variable empty", "", "/opt/other\n", kDefault},
      {"file with CR LF", nullptr, "/opt/share\r\n", "/opt/share"},
      {"file without line end", nullptr, "/opt/share", "/opt/share"},
      {"file first line only", nullptr, "/opt/first\n/opt/second\n", "/opt/first"},
      {"file CR inside line", nullptr, "/opt/a\rb\n", "/opt/a"},
      {"file relative line", nullptr, "share\n", kDefault},
      {"file empty", nullptr, "", kDefault},
      {"file empty first line", nullptr, "\n/opt/share\n", kDefault},
      {"file missing", nullptr, nullptr, kDefault},
      {"file 300 characters", nullptr, longLine.c_str(), longLine.substr(0, 255)},
  };
  for (const ShareRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    ScopedShareDirFile seam(dir / "share.dir");
    if (row.file != nullptr) dir.WriteFile("share.dir", row.file);
    ScopedEnv env("HALDENSHAREDDIR", row.variable);
    EXPECT_EQ(Narrow(GetSharedDirectory()), row.expected);
  }
}

TEST(SharedDirectory, FirstLineEndsAtNulAndDirectoryReadsAsNothing) {
  TempDirectory dir;
  ScopedEnv env("HALDENSHAREDDIR", nullptr);
  dir.WriteFile("share.dir", std::string("/opt/a\0b\n", 9));
  {
    ScopedShareDirFile seam(dir / "share.dir");
    EXPECT_EQ(Narrow(GetSharedDirectory()), "/opt/a");
  }
  {
    ScopedShareDirFile seam(dir.Path());
    EXPECT_EQ(Narrow(GetSharedDirectory()), kDefault);
  }
  EXPECT_EQ(Narrow(ReadFirstLine(Wide(dir / "share.dir"))), "/opt/a");
  EXPECT_TRUE(ReadFirstLine(Wide(dir / "none")).Empty());
}

struct TextRow {
  const char* input;
  const char* expected;
};

void ExpectTable(const char* operation, WideString (*f)(const WideString&),
                 std::initializer_list<TextRow> rows) {
  for (const TextRow& row : rows) {
    SCOPED_TRACE(std::string(operation) + " '" + row.input + "'");
    EXPECT_EQ(Narrow(f(Wide(row.input))), row.expected);
  }
}

TEST(Path, IsAbsolute) {
  EXPECT_TRUE(IsAbsolute(Wide("/")));
  EXPECT_TRUE(IsAbsolute(Wide("//a")));
  EXPECT_FALSE(IsAbsolute(Wide("")));
  EXPECT_FALSE(IsAbsolute(Wide("a/b")));
  EXPECT_FALSE(IsAbsolute(Wide("./a")));
  EXPECT_TRUE(IsSeparator(L'/'));
  EXPECT_FALSE(IsSeparator(L'\\'));
}

TEST(Path, JoinPath) {
  struct Row {
    const char* a;
    const char* b;
    const char* expected;
  };
  const Row rows[] = {
      {"", "x", "x"},       {"/a", "/b", "/b"},        {"/a/", "b", "/a/b"},
      {"/a", "", "/a/"},    {"a", "b", "a/b"},         {"", "", ""},
      {"a//", "b", "a//b"}, {"/a", "b//c", "/a/b//c"}, {"a", "/", "/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("'") + row.a + "' + '" + row.b + "'");
    EXPECT_EQ(Narrow(JoinPath(Wide(row.a), Wide(row.b))), row.expected);
    const LocaleString joined = JoinPath(LocaleString(row.a), LocaleString(row.b));
    EXPECT_STREQ(joined.CStr(), row.expected);
  }
}

TEST(Path, GetParent) {
  ExpectTable("GetParent", GetParent,
              {{"/a/b/c", "/a/b"},
               {"/a/b/", "/a/b"},
               {"/a//", "/a"},
               {"/a", "/"},
               {"//a", "//"},
               {"a/b", "a"},
               {"a//b", "a"},
               {"a", ""},
               {"/", "/"},
               {"//", "//"},
               {"", ""},
               {"/a//b", "/a"}});
}

TEST(Path, GetFileName) {
  ExpectTable("GetFileName", GetFileName,
              {{"/a/b", "b"}, {"/a/b/", ""}, {"b", "b"}, {"", ""}, {"/", ""}, {"a/.x", ".x"}});
}

TEST(Path, EnsureTrailingSeparator) {
  const TextRow rows[] = {{"/a", "/a/"}, {"/a/", "/a/"}, {"a", "a/"}, {"/", "/"}, {"a//", "a//"}};
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.input);
    WideString path = Wide(row.input);
    EnsureTrailingSeparator(path);
    EXPECT_EQ(Narrow(path), row.expected);
  }
  WideString empty;
  try {
    EnsureTrailingSeparator(empty);
    FAIL() << "no exception";
  } catch (const exception::InvalidArgument& e) {
    EXPECT_EQ(e.GetLine(), 595);
    EXPECT_STREQ(e.GetFile(), "path");
  }
}

TEST(Path, Normalize) {
  ExpectTable("Normalize", Normalize,
              {{"/a/b/../c", "/a/c"},
               {"/a/./b/", "/a/b/"},
               {"/a/..", "/"},
               {"/a/../", "/"},
               {"/.", "/"},
               {"/..", ""},
               {"/a/../..", ""},
               {"/a/.../b", ""},
               {"/a/b/...", ""},
               {"/a/..../b", "/a/..../b"},
               {"/x.y/z", "/x.y/z"},
               {"a/./b", ""},
               {"", ""},
               {"/a/b", "/a/b"},
               {"/a//b", "/a//b"},
               {"/a//b/.", "/a//b"},
               // ".." climbs one real directory, whatever doubled separators lie between.
               {"/a//../b", "/b"},
               {"/a///../b", "/b"},
               {"/a/b//..", "/a"},
               {"/a//..", "/"},
               {"/a/b//./..", "/a"},
               {"/a/b/c/../../d", "/a/d"},
               {"//a/..", "//"},
               // Above the root, as "/.." and "/a/../..": doubled separators
               // name no directory for ".." to climb into.
               {"//..", ""},
               {"/a//../..", ""},
               {"//../a", ""},
               {"/a/.b/..", "/a"}});
}

TEST(Path, TempDirectory) {
  {
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(Narrow(GetTempDirectory()), "/tmp");
  }
  {
    ScopedEnv env("TMPDIR", "relative");
    EXPECT_EQ(Narrow(GetTempDirectory()), "relative");
  }
  {
    ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(Narrow(GetTempDirectory()), "");
  }
}

TEST(Path, CurrentDirectoryAndMakeAbsolute) {
  TempDirectory dir;
  ScopedDirectory cd(dir.Path());
  const std::string here = dir.Path();
  EXPECT_EQ(Narrow(GetCurrentDirectory()), here);
  const TextRow rows[] = {
      {".", here.c_str()}, {"/abs/x", "/abs/x"}, {"", nullptr}, {"x", nullptr}, {"./x", nullptr}};
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.input);
    const std::string expected = row.expected != nullptr ? row.expected : here + "/" + row.input;
    EXPECT_EQ(Narrow(MakeAbsolute(Wide(row.input))), expected);
  }
}

TEST(Path, MakeAbsoluteRaisesWhenCurrentDirectoryIsGone) {
  TempDirectory dir;
  const std::string gone = dir / "gone";
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  ScopedDirectory cd(gone);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_TRUE(GetCurrentDirectory().Empty());
  EXPECT_EQ(Narrow(MakeAbsolute(Wide("/abs"))), "/abs");
  for (const char* relative : {"x", ".", ""}) {
    SCOPED_TRACE(relative);
    try {
      MakeAbsolute(Wide(relative));
      FAIL() << "no exception";
    } catch (const PosixError& e) {
      EXPECT_EQ(e.GetOSErrorCode(), ENOENT);
      EXPECT_STREQ(e.GetFile(), "path");
    }
  }
}

// A directory with a file, a subdirectory and links to both, a relative
// link and a dangling one.
class PathQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("file", "x");
    ASSERT_EQ(::mkdir((dir_ / "dir").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir_ / "dir").c_str(), (dir_ / "linkToDir").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ / "file").c_str(), (dir_ / "linkToFile").c_str()), 0);
    ASSERT_EQ(::symlink("../x", (dir_ / "relativeLink").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ / "none").c_str(), (dir_ / "dangling").c_str()), 0);
  }
  WideString At(const char* name) const { return Wide(dir_ / name); }

  TempDirectory dir_;
};

TEST_F(PathQueries, IsDirectoryAndIsSymbolicLink) {
  struct Row {
    const char* name;
    bool directory;
    bool link;
  };
  const Row rows[] = {
      {"dir", true, false},        {"file", false, false},    {"linkToDir", true, true},
      {"linkToFile", false, true}, {"dangling", false, true}, {"none", false, false},
      {"file/x", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WideString path = At(row.name);
    EXPECT_EQ(IsDirectory(path.CStr()), row.directory);
    EXPECT_EQ(IsSymbolicLink(path.CStr()), row.link);
    EXPECT_EQ(IsSymbolicLink((dir_ / row.name).c_str()), row.link);
  }
  ScopedDirectory cd(dir_.Path());
  EXPECT_FALSE(IsDirectory(L"dir"));
  EXPECT_FALSE(IsSymbolicLink(L"linkToDir"));
  EXPECT_TRUE(IsSymbolicLink("linkToDir"));  // the 8-bit form takes relative paths
}

TEST_F(PathQueries, IsFile) {
  EXPECT_TRUE(IsFile(At("file")));
  EXPECT_TRUE(IsFile(At("linkToFile")));
  EXPECT_FALSE(IsFile(At("dir")));
  EXPECT_FALSE(IsFile(At("none")));
  EXPECT_FALSE(IsFile(At("dangling")));
  try {
    IsFile(At("file/x"));
    FAIL() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.GetOSErrorCode(), ENOTDIR);
    EXPECT_EQ(e.GetLine(), 1172);
    EXPECT_STREQ(e.GetFile(), "path");
  }
  try {
    IsFile(Wide("file"));
    FAIL() << "no exception";
  } catch (const exception::InvalidArgument& e) {
    EXPECT_EQ(e.GetLine(), 1126);
    EXPECT_STREQ(e.GetFile(), "path");
  }
}

// Sizes past 31 bits, which a 32-bit stat cannot report (EOVERFLOW).
TEST_F(PathQueries, FilesLargerThan2GiB) {
  const std::string big = dir_ / "big";
  const int fd = ::open64(big.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_LE(0, fd);
  const bool sparse = ::ftruncate64(fd, INT64_C(3) << 30) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse 3 GiB file here: " << std::strerror(errno);
  ASSERT_EQ(0, ::symlink(big.c_str(), (dir_ / "linkToBig").c_str()));

  EXPECT_TRUE(IsFile(At("big")));
  EXPECT_TRUE(IsFile(At("linkToBig")));
  EXPECT_FALSE(IsDirectory(At("big").CStr()));
  EXPECT_FALSE(IsSymbolicLink(At("big").CStr()));
  EXPECT_TRUE(IsSymbolicLink(At("linkToBig").CStr()));
  BinaryFile file;
  ASSERT_EQ(0, file.Open(At("big"), BinaryFile::OpenRead)) << std::strerror(errno);
  char byte = 'x';
  EXPECT_EQ(1, file.Read(&byte, 1));
  EXPECT_EQ('\0', byte);
  // The position interface stays 32-bit.
  EXPECT_EQ(-1, file.Seek(0, SEEK_END));
  EXPECT_EQ(EOVERFLOW, errno);
}

TEST_F(PathQueries, ReadSymbolicLink) {
  EXPECT_EQ(Narrow(ReadSymbolicLink(At("relativeLink"))), "../x");
  EXPECT_EQ(Narrow(ReadSymbolicLink(At("dangling"))), dir_ / "none");
  EXPECT_EQ(Narrow(ReadSymbolicLink(At("linkToDir"))), dir_ / "dir");
  ScopedDirectory cd(dir_.Path());
  for (const WideString& notALink : {At("file"), At("none"), Wide("relativeLink")}) {
    SCOPED_TRACE(Narrow(notALink));
    try {
      ReadSymbolicLink(notALink);
      FAIL() << "no exception";
    } catch (const exception::InvalidArgument& e) {
      EXPECT_EQ(e.GetLine(), 1022);
      EXPECT_STREQ(e.GetFile(), "path");
    }
  }
}

TEST(Path, PathsTravelInTheLocaleCharset) {
  TempDirectory dir;
  WideString accented = Wide(dir.Path());
  accented.Append(L"/\u00e9");
  {
    testing::ScopedLocale utf8("C.UTF-8");
    if (!utf8.Active()) GTEST_SKIP() << "no C.UTF-8 locale";
    const std::string name = dir / "\xc3\xa9";  // U+00E9 in UTF-8
    dir.WriteFile("\xc3\xa9", "/opt/\xc3\xa9\r\n");
    EXPECT_TRUE(IsFile(accented));
    EXPECT_STREQ(ReadFirstLine(accented).CStr(), L"/opt/\u00e9");
    BinaryFile file(accented, BinaryFile::OpenRead, false);
    EXPECT_TRUE(file.IsOpen());
    ASSERT_EQ(::unlink(name.c_str()), 0);
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    ScopedDirectory cd(name);
    EXPECT_STREQ(GetCurrentDirectory().CStr(), accented.CStr());
    EXPECT_TRUE(IsDirectory(accented.CStr()));
  }
  {
    // What the charset cannot hold becomes '?', so the path names another file.
    testing::ScopedLocale c("C");
    ASSERT_TRUE(c.Active());
    dir.WriteFile("?", "");
    EXPECT_TRUE(IsFile(accented));
  }
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
