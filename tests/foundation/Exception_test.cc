#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/osdep/OSException.h"

namespace halden {
namespace kel {
namespace {

using namespace exception;  // NOLINT

// One expected result. The object pointer is borrowed, so the exception has to outlive its row;
// reading it through the base type also checks that what() reaches the derived class.
struct FixedRow {
  const char* name;
  const Exception* object;
  int32_t code;
  const char* text;
};

TEST(Exception, CodesAndTexts) {
  // These are named locals rather than temporaries because the table below stores their addresses.
  const Exception base;
  const WrongLibraryVersion wrong;
  const OutOfRange range;
  const BoundExceeded bound;
  const DeserializationError deser;
  const BufferOverflow overflow;
  const InvalidSequence sequence;
  const InvalidArgument argument;
  const InvalidLocale locale;
  const ObjectAlreadyExists exists;
  const FileReadFailed readFailed;
  const FileWriteFailed writeFailed;
  const FileAlreadyExists fileExists;
  const NonexistentException nonexistent;
  const InvalidOperation operation;
  const OutOfRange2 range2(LocaleString("String offset out of range"));
  const BoundExceeded2 bound2(LocaleString("Resulting string too large"));
  const InvalidArgument2 argument2(LocaleString(""));
  const AccessDenied denied(LocaleString("/x/y"));
  const osdep::OSException os;
  // The codes have the top bit set and exceed INT32_MAX, hence the explicit casts: 0x8ABC7007
  // becomes -1967362041. Codes are not unique per class, since OutOfRange and BoundExceeded share
  // that one, so a handler cannot identify the class from the code alone.
  const FixedRow rows[] = {
      {"Exception", &base, -1, "unspecified exception"},
      {"WrongLibraryVersion", &wrong, int32_t(0x8ABC7001u),
       "Installed library is of the wrong version"},
      {"OutOfRange", &range, int32_t(0x8ABC7007u), "Out of range"},
      {"BoundExceeded", &bound, int32_t(0x8ABC7007u),
       "A request was made that would exceed the bounds"},
      {"DeserializationError", &deser, int32_t(0x8ABC7014u), "Failed to deserialize"},
      {"BufferOverflow", &overflow, int32_t(0x8ABC7017u), "Buffer overflowed"},
      {"InvalidSequence", &sequence, int32_t(0x8ABC7030u), "Invalid UTF8 encoding sequence"},
      {"InvalidArgument", &argument, int32_t(0x8ABC700Fu), "Invalid argument(s)"},
      {"InvalidLocale", &locale, int32_t(0x8ABC7024u), "Invalid locale"},
      {"ObjectAlreadyExists", &exists, int32_t(0x8ABC7009u), "Object already exists"},
      {"FileReadFailed", &readFailed, int32_t(0x8ABC7012u), "Read file operation failed"},
      {"FileWriteFailed", &writeFailed, int32_t(0x8ABC7011u), "Write file operation failed"},
      {"FileAlreadyExists", &fileExists, int32_t(0x8ABC701Bu), "File already exists"},
      {"NonexistentException", &nonexistent, int32_t(0x8ABC700Au), "The object does not exist"},
      {"InvalidOperation", &operation, int32_t(0x8ABC700Eu), "Invalid operation"},
      {"OutOfRange2", &range2, int32_t(0x8ABC7007u), "Out of range: String offset out of range"},
      {"BoundExceeded2", &bound2, int32_t(0x8ABC7007u),
       "A request was made that would exceed the bounds: Resulting string too large"},
      {"InvalidArgument2", &argument2, int32_t(0x8ABC700Fu), "Invalid argument(s): "},
      {"AccessDenied", &denied, int32_t(0x8ABC7019u), "Access denied: /x/y"},
      {"OSException", &os, 42, "Unknown error"},
  };
  for (const FixedRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.object->GetErrorCode(), row.code);
    EXPECT_STREQ(row.object->what(), row.text);
    EXPECT_EQ(row.object->GetLine(), 0);
    EXPECT_EQ(row.object->GetFile(), nullptr);
  }
}

TEST(Exception, PosixErrorCodes) {
  // GetErrorCode answers the translated number and GetOSErrorCode the one passed in: 2 becomes 7,
  // and 13 becomes 42. A default OSException also answers 42, so the translated code cannot be
  // turned back into the system's.
  EXPECT_EQ(osdep::PosixError(2).GetErrorCode(), 7);
  EXPECT_EQ(osdep::PosixError(2).GetOSErrorCode(), 2);
  EXPECT_EQ(osdep::PosixError(13).GetErrorCode(), 42);
  EXPECT_EQ(osdep::PosixError(13).GetOSErrorCode(), 13);
  EXPECT_STREQ(osdep::PosixError(13).what(), std::strerror(13));
  // A supplied text replaces the system's wording entirely and gets no prefix, unlike the texts of
  // OutOfRange2 or AccessDenied.
  osdep::PosixError text(LocaleString("loader said no"), 0);
  EXPECT_EQ(text.GetErrorCode(), 0);
  EXPECT_EQ(text.GetOSErrorCode(), 0);
  EXPECT_STREQ(text.what(), "loader said no");
  // The default constructor takes its number from errno, so nothing that might change errno may
  // come between these two lines.
  errno = ENOENT;
  osdep::PosixError current;
  EXPECT_EQ(current.GetOSErrorCode(), ENOENT);
  EXPECT_EQ(current.GetErrorCode(), 7);
}

TEST(Exception, RaisedObjectKeepsSiteThroughBasesAndCopies) {
  try {
    // Raise leaves by throwing; FAIL is reached only if it returns. The handler names the base
    // class by reference, which keeps the thrown object whole, so the cast back to OutOfRange2 can
    // succeed.
    Raise(OutOfRange2(LocaleString("String offset out of range")), 734, "StringBase.cc");
    FAIL();
  } catch (const OutOfRange& e) {
    EXPECT_EQ(e.GetLine(), 734);
    EXPECT_STREQ(e.GetFile(), "StringBase.cc");
    const OutOfRange2& derived = dynamic_cast<const OutOfRange2&>(e);
    OutOfRange2 copy(derived);
    EXPECT_EQ(copy.GetLine(), 734);
    EXPECT_STREQ(copy.what(), e.what());
    // EXPECT_STREQ compared the characters; EXPECT_NE on two char pointers compares addresses.
    EXPECT_NE(copy.what(), e.what());  // the copy owns its own message
  }
  // The flag proves that the handler ran. Without it, a Raise that simply returned would skip the
  // check inside the handler and the test would pass.
  bool caughtStd = false;
  try {
    Raise(osdep::PosixError(13), 7, "path");
  } catch (const std::exception& e) {
    caughtStd = true;
    EXPECT_STREQ(e.what(), std::strerror(13));
  }
  EXPECT_TRUE(caughtStd);
}

TEST(Exception, LoaderHelpersRecordTheirSites) {
  Exception local;
  Exception thrown = MakeThrownException(local);
  EXPECT_EQ(thrown.GetLine(), 214);
  EXPECT_STREQ(thrown.GetFile(), "LoadSharedLibrary");
  WrongLibraryVersion wrongLocal;
  WrongLibraryVersion wrong = MakeThrownWrongLibraryVersion(wrongLocal);
  EXPECT_EQ(wrong.GetLine(), 218);
  // The helper stamps the object passed to it as well as the one it returns, so the argument's
  // earlier line is lost.
  EXPECT_EQ(wrongLocal.GetLine(), 218);
  osdep::PosixError posixLocal(5);
  // Here the caller chooses the line, 99, while the file text comes from the helper. The system
  // number 5 has to survive the copy.
  osdep::PosixError posix = osdep::MakeThrownPosixErrorPath(posixLocal, 99);
  EXPECT_EQ(posix.GetLine(), 99);
  EXPECT_STREQ(posix.GetFile(), "path");
  EXPECT_EQ(posix.GetOSErrorCode(), 5);
  InvalidArgument2 argLocal(LocaleString("bad"));
  InvalidArgument2 arg = osdep::MakeThrownInvalidArgument2(argLocal);
  EXPECT_EQ(arg.GetLine(), 110);
  EXPECT_STREQ(arg.GetFile(), "CharacterAttributes");
  EXPECT_STREQ(arg.what(), "Invalid argument(s): bad");
}

TEST(Exception, LayoutKeepsLineThenFileAfterTheHeader) {
  // With 8-byte pointers this is 24 bytes: the vptr, a 4-byte line padded to 8, and the file
  // pointer.
  static_assert(sizeof(Exception) == 3 * sizeof(void*), "vptr, line, file");
  Exception e;
  e.SetLine(0x12345678);
  int32_t line;
  std::memcpy(&line, reinterpret_cast<const char*>(&e) + sizeof(void*), sizeof line);
  EXPECT_EQ(line, 0x12345678);
  const char* file = "unit";
  e.SetFile(file);
  const char* stored;
  // The file sits two pointer widths in, because the line is padded to a full one. The stored
  // address must equal the one passed: SetFile keeps the pointer and copies no text, so the text
  // must outlive the exception.
  std::memcpy(&stored, reinterpret_cast<const char*>(&e) + 2 * sizeof(void*), sizeof stored);
  EXPECT_EQ(stored, file);
}

}  // namespace
}  // namespace kel
}  // namespace halden
