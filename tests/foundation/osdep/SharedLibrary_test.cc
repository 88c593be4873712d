#include "foundation/osdep/SharedLibrary.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/Exception.h"
#include "foundation/osdep/OSException.h"
#include "tests/foundation/osdep/TempDirectory.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

using testing::Narrow;
using testing::Wide;

// The test library that the build makes: <dir>/libhaldentest.so.
std::string TestLibrary() {
  const char* path = std::getenv("HALDEN_TEST_LIBRARY");
  return path != nullptr ? path : "";
}

// The same library named by the bare name that the naming rule expands.
WideString BareName() {
  const std::string path = TestLibrary();
  return Wide(path.substr(0, path.rfind('/')) + "/haldentest");
}

// Whether the library is in the process, without taking a reference.
bool IsResident() {
  void* handle = ::dlopen(TestLibrary().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

int CallValue(void* symbol) {
  return reinterpret_cast<int (*)()>(reinterpret_cast<uintptr_t>(symbol))();
}

class SharedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestLibrary().empty()) << "HALDEN_TEST_LIBRARY is not set";
    ASSERT_FALSE(IsResident());
  }
  void TearDown() override { EXPECT_FALSE(IsResident()) << "a reference was not released"; }
};

TEST(SharedLibraryFileName, NamingRule) {
  struct Row {
    const char* name;
    const char* expected;
  };
  const Row rows[] = {
      {"haldenauth", "libhaldenauth.so"},
      {"/opt/x/haldenauth", "/opt/x/libhaldenauth.so"},
      {"/b", "/libb.so"},
      {"a//b", "a/libb.so"},
      {"libfoo", "liblibfoo.so"},
      {"x.so.13", "x.so.13"},
      {"/opt/libx.so", "/opt/libx.so"},
      {".hidden", ".hidden"},
      {"dir/", "dir/"},
      {"", ""},
      {"/a.b/c", "/a.b/libc.so"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Narrow(SharedLibrary::GetLibraryFileName(Wide(row.name))), row.expected);
  }
}

TEST_F(SharedLibraryTest, LoadsByBareNameAndFindsSymbol) {
  SharedLibrary library(BareName(), true, false);
  EXPECT_EQ(Narrow(library.GetLibraryPath()), TestLibrary());
  ASSERT_TRUE(library.IsLoaded());
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(CallValue(library.GetSymbol(LocaleString("HaldenTestValue"), mode)), 42);
    EXPECT_EQ(CallValue(library.GetSymbol(Wide("HaldenTestValue"), mode)), 42);
  }
  SharedLibrary narrow(LocaleString(TestLibrary().c_str()), true, false);
  EXPECT_TRUE(narrow.IsLoaded());
}

TEST_F(SharedLibraryTest, MissingFileIsReportedWhenASymbolIsAsked) {
  SharedLibrary library(Wide("/nonexistent-halden/haldennone"), true, false);
  EXPECT_EQ(Narrow(library.GetLibraryPath()), "/nonexistent-halden/libhaldennone.so");
  EXPECT_FALSE(library.IsLoaded());
  try {
    library.GetSymbol(LocaleString("HaldenTestValue"), 0);
    FAIL() << "no exception";
  } catch (const PosixError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-halden/libhaldennone.so"), std::string::npos)
        << e.what();
    EXPECT_EQ(e.GetLine(), 483);
    EXPECT_STREQ(e.GetFile(), "SharedLibrary");
    EXPECT_EQ(e.GetOSErrorCode(), 0);
    EXPECT_EQ(e.GetErrorCode(), 0);
  }
  EXPECT_EQ(library.GetSymbol(LocaleString("HaldenTestValue"), 1), nullptr);
  EXPECT_EQ(library.GetSymbol(LocaleString("HaldenTestValue"), 2), nullptr);
  EXPECT_EQ(library.Unload(), 0);
}

TEST_F(SharedLibraryTest, MissingSymbol) {
  SharedLibrary library(Wide(TestLibrary()), true, false);
  ASSERT_TRUE(library.IsLoaded());
  EXPECT_EQ(library.GetSymbol(LocaleString("NoSuchHaldenSymbol"), 1), nullptr);
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    try {
      library.GetSymbol(Wide("NoSuchHaldenSymbol"), mode);
      FAIL() << "no exception";
    } catch (const PosixError& e) {
      EXPECT_NE(std::string(e.what()).find("NoSuchHaldenSymbol"), std::string::npos) << e.what();
      EXPECT_EQ(e.GetLine(), 489);
      EXPECT_STREQ(e.GetFile(), "SharedLibrary");
      EXPECT_EQ(e.GetOSErrorCode(), 0);
    }
  }
}

TEST_F(SharedLibraryTest, CopiesHoldTheirOwnReference) {
  {
    auto* original = new SharedLibrary(Wide(TestLibrary()), true, true);
    SharedLibrary copy(*original);
    EXPECT_TRUE(copy.IsLoaded());
    EXPECT_EQ(Narrow(copy.GetLibraryPath()), TestLibrary());
    delete original;
    EXPECT_TRUE(IsResident());
    EXPECT_EQ(CallValue(copy.GetSymbol(LocaleString("HaldenTestValue"), 0)), 42);
  }
  {
    SharedLibrary unloaded(Wide(TestLibrary()), true, false);
    EXPECT_EQ(unloaded.Unload(), 0);
    SharedLibrary copy(unloaded);  // a copy of an unloaded object loads nothing
    EXPECT_FALSE(copy.IsLoaded());
    EXPECT_EQ(Narrow(copy.GetLibraryPath()), TestLibrary());
  }
}

TEST_F(SharedLibraryTest, UnloadKeepsThePath) {
  SharedLibrary library(Wide(TestLibrary()), true, false);
  EXPECT_EQ(library.Unload(), 0);
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_FALSE(IsResident());
  EXPECT_EQ(Narrow(library.GetLibraryPath()), TestLibrary());
  EXPECT_EQ(library.Unload(), 0);
  EXPECT_EQ(library.GetSymbol(LocaleString("HaldenTestValue"), 2), nullptr);
  EXPECT_THROW(library.GetSymbol(LocaleString("HaldenTestValue"), 0), PosixError);
  library.Load();  // the owner may load again
  EXPECT_TRUE(library.IsLoaded());
}

TEST_F(SharedLibraryTest, ClearedUnloadOnDestroyLeavesLibraryLoaded) {
  { SharedLibrary library(Wide(TestLibrary()), false, false); }
  EXPECT_TRUE(IsResident());
  // Release the reference that the object left behind.
  void* handle = ::dlopen(TestLibrary().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  ::dlclose(handle);
  ::dlclose(handle);
}

TEST_F(SharedLibraryTest, OpenNamesOnce) {
  SharedLibrary library;
  EXPECT_TRUE(library.GetLibraryPath().Empty());
  EXPECT_EQ(library.GetSymbol(LocaleString("HaldenTestValue"), 1), nullptr);
  library.Open(BareName());
  EXPECT_TRUE(library.IsLoaded());
  try {
    library.Open(Wide(TestLibrary()));
    FAIL() << "no exception";
  } catch (const exception::InvalidOperation& e) {
    EXPECT_EQ(e.GetLine(), 761);
    EXPECT_STREQ(e.GetFile(), "SharedLibrary");
  }
  SharedLibrary failed;
  failed.Open(Wide("/nonexistent-halden/x.so"));
  EXPECT_FALSE(failed.IsLoaded());
  EXPECT_THROW(failed.Open(Wide(TestLibrary())), exception::InvalidOperation);
}

TEST_F(SharedLibraryTest, AssignmentReplacesTheWholeState) {
  SharedLibrary source(Wide(TestLibrary()), true, false);
  SharedLibrary target;
  target = source;
  EXPECT_TRUE(target.IsLoaded());
  EXPECT_EQ(Narrow(target.GetLibraryPath()), TestLibrary());
  source = source;
  EXPECT_TRUE(source.IsLoaded());
  EXPECT_EQ(source.Unload(), 0);
  EXPECT_TRUE(IsResident()) << "the assigned object holds its own reference";
  target = SharedLibrary();
  EXPECT_TRUE(target.GetLibraryPath().Empty());
  EXPECT_FALSE(target.IsLoaded());
  EXPECT_FALSE(IsResident()) << "assignment released the former library";

  // Filled from a temporary: exactly one reference is left.
  target = SharedLibrary(Wide(TestLibrary()), true, false);
  EXPECT_TRUE(target.IsLoaded());
  EXPECT_EQ(target.Unload(), 0);
  EXPECT_FALSE(IsResident());
}

TEST_F(SharedLibraryTest, SwapExchangesEverything) {
  SharedLibrary loaded(Wide(TestLibrary()), false, true);
  SharedLibrary empty;
  loaded.Swap(empty);
  EXPECT_FALSE(loaded.IsLoaded());
  EXPECT_TRUE(loaded.GetUnloadOnDestroy());
  EXPECT_TRUE(empty.IsLoaded());
  EXPECT_FALSE(empty.GetUnloadOnDestroy());
  EXPECT_EQ(empty.Unload(), 0);
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
