// The store file: created on a first start, kept across reopening, replaced
// whole by every change, never damaged by a failed write, and refused (and
// left alone) when it does not hold a valid store.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/haldenauth/AuthLibraryFixture.h"

namespace haldenauth_test {
namespace {

using authsvc::RefPtr;
using halden::kel::Status;
using StoreFile = StoreTest;

// The 64-bit forms: on a 32-bit target the plain ones fail for inode
// numbers above 32 bits.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened gives the same empty list as one without entries, so a test
  // that compares two listings has to know that the directory exists.
  if (d == nullptr) return names;
  while (const dirent64* entry = readdir64(d)) {
    const std::string name = entry->d_name;
    // Names with a leading dot stay in the list, because the temporary files these tests look for
    // begin with one.
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // readdir promises no order. Sorted lists can be compared with == and against a list that a test
  // sorts itself.
  std::sort(names.begin(), names.end());
  return names;
}

// Permission bits of the file, with setuid, setgid and sticky included, so 0600 means exactly
// that. A failed stat gives 0, which keeps a missing file from passing as 0600.
mode_t ModeOf(const std::string& path) {
  struct stat64 info;
  return stat64(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Builds a one-user record, has the library parse it and stores the result; the return value is
// the status code of SetUser, 0 on success. Name and password go into the XML unescaped, so
// callers must pass text without quotes, ampersands or angle brackets.
int32_t AddUser(authlib::AuthXmlParser* parser, authlib::UserDatabase* db, const std::string& name,
                const std::string& password) {
  const std::string xml = "<User name=\"" + name + "\" password=\"" + password + "\"/>";
  const RefPtr<authlib::AuthUser> user(parser->ParseUser(xml.data(), xml.data() + xml.size()));
  Status status;
  db->SetUser(user.Get(), status);
  return status.code;
}

TEST_F(StoreFile, MissingStoreIsCreatedReadableByItsOwnerOnly) {
  // Setting up the fixture has not opened the store yet; the first Db() call below does, and that
  // is what creates the file.
  ASSERT_EQ(ReadFile(storePath_), "<missing>");
  ASSERT_NE(Db(), nullptr);
  const std::string text = ReadFile(storePath_);
  EXPECT_EQ(
      text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HaldenAuthStore version=\"1\">", 0),
      0u);
  // Pins the attribute order and the spacing of the written text too, not just that the account is
  // there.
  EXPECT_NE(text.find("<User name=\"admin\" credential=\"$pbkdf2-sha256$"), std::string::npos);
  EXPECT_EQ(text.find(kAdminPassword), std::string::npos) << "only the PBKDF2 form is stored";
  EXPECT_EQ(ModeOf(storePath_), 0600u);
  EXPECT_EQ(ReadFile(storePath_ + ".admin-password"), "<missing>")
      << "a password from the setting is not written anywhere";
}

TEST_F(StoreFile, GeneratedAdminPasswordIsWrittenOnceForItsOwnerOnly) {
  // Has to come before the first Db(), since the setting is looked at when the store is created.
  unsetenv("HALDENAUTH_ADMIN_PASSWORD");
  ASSERT_NE(Db(), nullptr);
  const std::string passwordFile = storePath_ + ".admin-password";
  const std::string written = ReadFile(passwordFile);
  ASSERT_GT(written.size(), 16u);
  ASSERT_EQ(written.back(), '\n');
  // The file ends in a line break that is not part of the password; with it the login below would
  // be denied.
  const std::string password = written.substr(0, written.size() - 1);
  EXPECT_EQ(ModeOf(passwordFile), 0600u);
  EXPECT_EQ(ReadFile(storePath_).find(password), std::string::npos);
  EXPECT_EQ(Verify("admin", password), HALDENAUTH_HOST_OK);
  // Without this the next Db() could answer from the store already open, and the check for a
  // second write would prove nothing.
  CloseAll();
  ASSERT_NE(Db(), nullptr);
  EXPECT_EQ(ReadFile(passwordFile), written) << "a later start does not write it again";
  EXPECT_EQ(Verify("admin", password), HALDENAUTH_HOST_OK);
}

TEST_F(StoreFile, ReopenedStoreHasTheData) {
  ASSERT_EQ(AddUser(Parser(), Db(), "ann", "ann pw"), 0);
  // Neither user carries a credential here, so both must keep the one they have; the login of
  // "ann" after the reopening depends on it. The description holds an ampersand and a line break,
  // which have to survive being escaped on writing and parsed on loading.
  ASSERT_EQ(
      SetAuthDb("<Permissions><Permission name=\"p\" description=\"d &amp; &#10;\"/></Permissions>",
                "<Users><User name=\"ann\"/><User name=\"admin\"/></Users>",
                "<Groups><Group name=\"g\"><Member name=\"ann\"/><Permission name=\"p\"/>"
                "</Group></Groups>"),
      0);
  Status status;
  const RefPtr<authlib::AccountUser> admin(Accounts()->FindUser("admin", status));
  admin->GetCredential()->SetPassword("changed", status);
  Accounts()->SaveUser(admin.Get(), status);
  ASSERT_TRUE(status.Succeeded()) << MessageOf(status);
  // Taken after the last change and before closing, so it is the state that the reopened store
  // must give back.
  const std::string dump = AuthDb();
  CloseAll();
  // Another store meanwhile does not mix with this one.
  const std::string other = dir_ + "/other.xml";
  setenv("HALDENAUTH_STORE", other.c_str(), 1);
  // The other path has no file yet, so this login creates a fresh store without "ann". The answer
  // is therefore DENIED and not UNAVAILABLE.
  EXPECT_EQ(Verify("ann", "ann pw"), HALDENAUTH_HOST_DENIED);
  setenv("HALDENAUTH_STORE", storePath_.c_str(), 1);
  EXPECT_EQ(AuthDb(), dump);
  EXPECT_EQ(Verify("ann", "ann pw"), HALDENAUTH_HOST_OK);
  EXPECT_EQ(Verify("admin", "changed"), HALDENAUTH_HOST_OK);
}

// Credentials in a store written before keep verifying: key and salt computed
// once with an independent tool (python3 hashlib.pbkdf2_hmac("sha256",
// password, bytes(range(0xA0, 0xB0)), iterations, 32)), at the default count,
// for a password longer than the hash's block, and for UTF-8 text.
TEST_F(StoreFile, CredentialsStoredEarlierStillVerify) {
  // The rows use different iteration counts, 100000 and 1000, so they verify only if the count is
  // taken from the credential and not from a fixed default.
  const struct {
    const char* name;
    const char* password;
    const char* credential;
  } users[] = {
      {"ann", "correct horse battery",
       "$pbkdf2-sha256$XuhThypCpq7IVqFcsVZkVRCv3/"
       "mfSJ9scODpFw29PGE=$oKGio6SlpqeoqaqrrK2urw==$100000"},
      {"bob", "a passphrase that is longer than one sixty-four byte block of SHA-256",
       "$pbkdf2-sha256$dKAa47pXm60FdXCu2Bg2K6nsxupjtkOPPG5+kKGqzic=$oKGio6SlpqeoqaqrrK2urw==$1000"},
      {"cid",
       "gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "$pbkdf2-sha256$Ym+Q7wmhK7uYKL5ScYz9KJEj9xKddkdntzd6IcJhx+4=$oKGio6SlpqeoqaqrrK2urw==$1000"},
  };
  // Written by hand and without an "admin" user: a store does not need that account to be valid.
  std::string store = "<HaldenAuthStore version=\"1\"><Permissions></Permissions><Users>";
  for (const auto& user : users) {
    store +=
        std::string("<User name=\"") + user.name + "\" credential=\"" + user.credential + "\"/>";
  }
  WriteFile(storePath_, store + "</Users><Groups></Groups></HaldenAuthStore>");
  for (const auto& user : users) {
    SCOPED_TRACE(user.name);
    EXPECT_EQ(Verify(user.name, user.password), HALDENAUTH_HOST_OK);
    std::string wrong = user.password;
    // Flips the lowest bit of the last byte, which keeps the length: the final "y" of the first
    // password becomes "x". In the last row 0xAC becomes 0xAD, so the text is still valid UTF-8
    // and is denied for its value, not its encoding.
    wrong.back() ^= 1;
    EXPECT_EQ(Verify(user.name, wrong), HALDENAUTH_HOST_DENIED);
  }
}

// A write that stops before the rename (here: the file-size limit is hit
// while the new file is written, as on a full disk) leaves the old store
// exactly as it was, in the file and in memory, and no file behind.
TEST_F(StoreFile, WriteInterruptedBeforeTheRenameLeavesTheOldFileIntact) {
  ASSERT_EQ(AddUser(Parser(), Db(), "ann", "ann pw"), 0);
  const std::string file = ReadFile(storePath_);
  const std::vector<std::string> entries = DirectoryEntries(dir_);
  const std::string dump = AuthDb();

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  // The default action of SIGXFSZ ends the process. It has to be ignored before the limit is
  // lowered, so that the write fails with EFBIG and the library can handle it.
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit limited = saved;
  // The limit is the size of the present file. The new text has one more user with a 200-character
  // name, so it is longer and its write must stop short of the end.
  limited.rlim_cur = file.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int32_t code = AddUser(Parser(), Db(), std::string(200, 'b'), "bob pw");
  // The limit holds for the whole process, so it is lifted before anything is checked, and before
  // the signal gets its old action back: in the other order a write in between could end the test.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_EQ(sigaction(SIGXFSZ, &previous, nullptr), 0);

  EXPECT_EQ(code, -4);
  EXPECT_EQ(ReadFile(storePath_), file);
  EXPECT_EQ(DirectoryEntries(dir_), entries) << "the temporary file is removed";
  EXPECT_EQ(AuthDb(), dump) << "the change is not published";
  EXPECT_EQ(AddUser(Parser(), Db(), "bob", "bob pw"), 0) << "later writes work";
  // Makes the login below read "bob" from the file, not from memory.
  CloseAll();
  EXPECT_EQ(Verify("bob", "bob pw"), HALDENAUTH_HOST_OK);
}

// What a crash in the middle of a write leaves (a temporary file holding a
// copy of every credential) is removed when the store is opened again; only
// files of exactly the library's own names go.
TEST_F(StoreFile, OpeningRemovesTheTemporaryFilesOfAnInterruptedWriteAndNothingElse) {
  ASSERT_EQ(AddUser(Parser(), Db(), "ann", "ann pw"), 0);
  CloseAll();
  // The names that must go: a dot, the name of the store or of its password file, ".tmp-" and six
  // letters or digits.
  const std::vector<std::string> leftovers = {".store.xml.tmp-Ab12Cd",
                                              ".store.xml.admin-password.tmp-zZ09yY"};
  // Each name but the last misses the pattern in one way: five or seven characters, an underscore,
  // no leading dot, another store's name, a further suffix. The Link01 and Dir012 entries have a
  // matching name but are a symbolic link and a directory, so the kind of entry counts too.
  const std::vector<std::string> others = {
      ".store.xml.tmp-Ab12C",  ".store.xml.tmp-Ab12Cde", ".store.xml.tmp-Ab_2Cd",
      "store.xml.tmp-Ab12Cd",  ".other.xml.tmp-Ab12Cd",  ".store.xml.tmp-Ab12Cd.bak",
      ".store.xml.tmp-Link01", ".store.xml.tmp-Dir012",  "notes.txt"};
  for (const std::string& name : leftovers) {
    WriteFile(dir_ + "/" + name, "<HaldenAuthStore version=\"1\"><Perm");
  }
  for (const std::string& name : others) {
    if (name == ".store.xml.tmp-Link01") {
      // The target is relative to the link's own directory and need not exist yet; notes.txt is
      // written by a later round of this loop.
      ASSERT_EQ(symlink("notes.txt", (dir_ + "/" + name).c_str()), 0);
    } else if (name == ".store.xml.tmp-Dir012") {
      ASSERT_EQ(mkdir((dir_ + "/" + name).c_str(), 0700), 0);
    } else {
      WriteFile(dir_ + "/" + name, "kept");
    }
  }
  std::vector<std::string> expected = others;
  expected.push_back("store.xml");
  // DirectoryEntries returns sorted names, so the expected list is sorted after the store has been
  // added.
  std::sort(expected.begin(), expected.end());

  ::testing::internal::CaptureStderr();
  // This is the first access since CloseAll, so it opens the store and triggers the removal. The
  // capture has to be running by then to catch the message.
  EXPECT_EQ(Verify("ann", "ann pw"), HALDENAUTH_HOST_OK) << "a leftover is never read";
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(DirectoryEntries(dir_), expected);
  EXPECT_NE(said.find("removed 2 temporary files"), std::string::npos) << said;
  EXPECT_EQ(ReadFile(dir_ + "/.store.xml.tmp-Ab12Cde"), "kept");
}

TEST_F(StoreFile, InvalidStoreIsRefusedAndLeftAsItWas) {
  const std::string credential =
      "$pbkdf2-sha256$AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=$AAECAwQFBgcICQoLDA0ODw==$1000";
  // Serves twice: its first half is the "cut short" row, and the whole text at the end shows that
  // the rows fail for their own faults and not for the path.
  const std::string valid =
      "<HaldenAuthStore version=\"1\"><Permissions></Permissions><Users><User name=\"u\" "
      "credential=\"" +
      credential + "\"/></Users><Groups></Groups></HaldenAuthStore>";
  // Every row breaks one rule of the format. In "user twice" the names are "u" and "U", so names
  // that differ only in letter case count as the same user; in "dangling member" the group names a
  // user that the list does not have.
  const struct {
    const char* why;
    std::string text;
  } rows[] = {
      {"empty", ""},
      {"cut short", valid.substr(0, valid.size() / 2)},
      {"not XML", "users: admin"},
      {"other root", "<AuthDB></AuthDB>"},
      {"other version",
       "<HaldenAuthStore version=\"2\"><Permissions/><Users/><Groups/></HaldenAuthStore>"},
      {"list missing", "<HaldenAuthStore version=\"1\"><Permissions/><Users/></HaldenAuthStore>"},
      {"list twice",
       "<HaldenAuthStore version=\"1\"><Permissions/><Users/><Users/><Groups/>"
       "</HaldenAuthStore>"},
      {"user twice",
       "<HaldenAuthStore version=\"1\"><Permissions/><Users><User name=\"u\"/>"
       "<User name=\"U\"/></Users><Groups/></HaldenAuthStore>"},
      {"bad credential",
       "<HaldenAuthStore version=\"1\"><Permissions/><Users><User name=\"u\" "
       "credential=\"$pbkdf2-sha256$x$y$1\"/></Users><Groups/></HaldenAuthStore>"},
      {"dangling member",
       "<HaldenAuthStore version=\"1\"><Permissions/><Users/><Groups><Group "
       "name=\"g\"><Member name=\"ghost\"/></Group></Groups></HaldenAuthStore>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    WriteFile(storePath_, row.text);
    ::testing::internal::CaptureStderr();
    // A refused store must yield no service under any of these interface versions, not just the
    // first one asked for.
    for (int version : {1234, 1236, 1238, 1239, 1242}) {
      EXPECT_EQ(Entry()(version), nullptr) << version;
    }
    // UNAVAILABLE and not DENIED: a store that cannot be read says nothing about the password.
    EXPECT_EQ(Verify("u", "x"), HALDENAUTH_HOST_UNAVAILABLE);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("refusing the store"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(storePath_), row.text);
    // Nothing may appear beside the refused file, neither a temporary file nor a generated
    // password.
    EXPECT_EQ(DirectoryEntries(dir_), std::vector<std::string>{"store.xml"});
  }
  // A refusal must not stick to the path: the same process opens the store as soon as the text is
  // valid.
  WriteFile(storePath_, valid);
  EXPECT_NE(Db(), nullptr) << "the same path opens once the file is valid";
}

TEST_F(StoreFile, StoreThatCannotBeCreatedIsRefused) {
  // The parent directories do not exist and the library is expected not to make them, so creating
  // the file fails.
  setenv("HALDENAUTH_STORE", (dir_ + "/no/such/dir/store.xml").c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Entry()(1234), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot create the store"),
            std::string::npos);
}

}  // namespace
}  // namespace haldenauth_test
