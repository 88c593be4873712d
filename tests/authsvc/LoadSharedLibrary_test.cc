// The interface loader against the doubles of the authentication library:
// what leaves a load, what the holder keeps, and that every handle and
// reference taken on the way is given back. The doubles link the foundation
// themselves, so these also show that its exceptions are caught by type
// across separately loaded libraries.
#include "authsvc/LoadSharedLibrary.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "authsvc/authlib/AccountService.h"
#include "authsvc/authlib/AuthService.h"
#include "authsvc/authlib/AuthServiceV2.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "authsvc/authlib/AuthXmlParserV2.h"
#include "foundation/Exception.h"
#include "foundation/osdep/OSException.h"
#include "tests/authsvc/ServiceHost.h"
#include "tests/authsvc/doubles/DoubleLog.h"

namespace {

using authsvc::LoadedInterface;
using authsvc::LoadLibraryInterface;
using authsvc::testing::DoublePath;
using authsvc::testing::SharedDirectory;
using halden::kel::WideString;

int Count(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

class LoadSharedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { authdouble::Clear(); }

  // <shared>/HaldenAuth/haldenauth, as the service names the library.
  WideString LibraryPath() const {
    return WideString((shared.AuthDirectory() + "/haldenauth").c_str());
  }

  SharedDirectory shared;
};

enum class Outcome { kBound, kWrongVersion, kPlainException, kRuntimeError, kPosixError };

struct LoadRow {
  const char* plan;  // null: no library file
  int version;
  Outcome outcome;
};

// Runs the load of version `version` into a fresh holder of type T and checks
// the outcome; an unbound holder must be as it was built.
template <typename T, int kVersion>
void CheckLoad(const WideString& path, Outcome outcome) {
  LoadedInterface<T> holder;
  try {
    LoadLibraryInterface<T, kVersion>(path, holder);
    EXPECT_EQ(outcome, Outcome::kBound);
    EXPECT_FALSE(holder.pointer.IsNull());
    EXPECT_TRUE(holder.library.IsLoaded());
    EXPECT_EQ(authdouble::References(kVersion), 1);
    return;
  } catch (const halden::kel::exception::WrongLibraryVersion& e) {
    EXPECT_EQ(outcome, Outcome::kWrongVersion);
    EXPECT_TRUE(typeid(e) == typeid(halden::kel::exception::WrongLibraryVersion));
    EXPECT_EQ(e.GetLine(), 218);
    EXPECT_STREQ(e.GetFile(), "LoadSharedLibrary");
  } catch (const halden::kel::osdep::PosixError& e) {
    EXPECT_EQ(outcome, Outcome::kPosixError);
    EXPECT_NE(std::string(e.what()), "");
  } catch (const halden::kel::exception::Exception& e) {
    EXPECT_EQ(outcome, Outcome::kPlainException);
    // Not the class that the library threw: a plain one, with the base's code.
    EXPECT_TRUE(typeid(e) == typeid(halden::kel::exception::Exception)) << typeid(e).name();
    EXPECT_EQ(e.GetErrorCode(), halden::kel::exception::kUnspecifiedCode);
    EXPECT_EQ(e.GetLine(), 214);
    EXPECT_STREQ(e.GetFile(), "LoadSharedLibrary");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(outcome, Outcome::kRuntimeError);
    EXPECT_STREQ(e.what(), "double failure");
  }
  EXPECT_TRUE(holder.pointer.IsNull());
  EXPECT_FALSE(holder.library.IsLoaded());
  EXPECT_TRUE(holder.library.GetLibraryPath().Empty());
  EXPECT_EQ(authdouble::References(kVersion), 0);
}

TEST_F(LoadSharedLibraryTest, OutcomeOfEachLoad) {
  const LoadRow rows[] = {
      {"full", 1234, Outcome::kBound},
      {"full", 1242, Outcome::kBound},
      {"null1238", 1238, Outcome::kWrongVersion},
      {"null1238", 1236, Outcome::kBound},
      {"wrongversion1239", 1239, Outcome::kWrongVersion},
      {"foundation1236", 1236, Outcome::kPlainException},
      {"other1234", 1234, Outcome::kRuntimeError},
      {"noentry", 1234, Outcome::kPosixError},
      {nullptr, 1234, Outcome::kPosixError},
  };
  for (const LoadRow& row : rows) {
    SCOPED_TRACE(std::string(row.plan != nullptr ? row.plan : "(missing)") + " " +
                 std::to_string(row.version));
    SharedDirectory dir;
    if (row.plan != nullptr) dir.InstallAuthLibrary(DoublePath(row.plan));
    const WideString path((dir.AuthDirectory() + "/haldenauth").c_str());
    authdouble::Clear();
    switch (row.version) {
      case 1234:
        CheckLoad<authlib::AuthService, 1234>(path, row.outcome);
        break;
      case 1236:
        CheckLoad<authlib::AuthXmlParser, 1236>(path, row.outcome);
        break;
      case 1238:
        CheckLoad<authlib::AuthServiceV2, 1238>(path, row.outcome);
        break;
      case 1239:
        CheckLoad<authlib::AuthXmlParserV2, 1239>(path, row.outcome);
        break;
      case 1242:
        CheckLoad<authlib::AccountService, 1242>(path, row.outcome);
        break;
      default:
        FAIL();
    }
    // Whatever happened, the holder went and took the last handle with it.
    const std::vector<std::string> events = authdouble::Events();
    EXPECT_EQ(Count(events, "load"), row.plan != nullptr ? 1 : 0);
    EXPECT_EQ(Count(events, "unload"), row.plan != nullptr ? 1 : 0);
    if (row.plan != nullptr) {
      EXPECT_EQ(events.back(), "unload");
    }
  }
}

TEST_F(LoadSharedLibraryTest, MissingLibraryAndMissingEntryReportTheLoadersText) {
  LoadedInterface<authlib::AuthService> holder;
  try {
    LoadLibraryInterface<authlib::AuthService, 1234>(LibraryPath(), holder);
    FAIL() << "no library, yet loaded";
  } catch (const halden::kel::osdep::PosixError& e) {
    EXPECT_NE(std::string(e.what()).find("libhaldenauth.so"), std::string::npos) << e.what();
  }
  shared.InstallAuthLibrary(DoublePath("noentry"));
  try {
    LoadLibraryInterface<authlib::AuthService, 1234>(LibraryPath(), holder);
    FAIL() << "no entry, yet loaded";
  } catch (const halden::kel::osdep::PosixError& e) {
    EXPECT_NE(std::string(e.what()).find("GetInterface"), std::string::npos) << e.what();
  }
}

TEST_F(LoadSharedLibraryTest, LoadingTwiceIntoOneHolderKeepsOneHandleAndOneReference) {
  shared.InstallAuthLibrary(DoublePath("full"));
  {
    LoadedInterface<authlib::AuthService> holder;
    LoadLibraryInterface<authlib::AuthService, 1234>(LibraryPath(), holder);
    LoadLibraryInterface<authlib::AuthService, 1234>(LibraryPath(), holder);
    EXPECT_EQ(authdouble::References(1234), 1);
    EXPECT_EQ(Count(authdouble::Events(), "unload"), 0);
    authdouble::ClearEvents();
  }
  // One release and one close: had the holder kept a second handle, the
  // library would stay loaded.
  EXPECT_EQ(authdouble::Events(), (std::vector<std::string>{"Release 1234", "unload"}));
  EXPECT_EQ(authdouble::References(1234), 0);
}

TEST_F(LoadSharedLibraryTest, HolderUnloadedButNamedIsLoadedAgain) {
  shared.InstallAuthLibrary(DoublePath("full"));
  LoadedInterface<authlib::AuthXmlParser> holder;
  LoadLibraryInterface<authlib::AuthXmlParser, 1236>(LibraryPath(), holder);
  // What finalisation leaves: no interface, no handle, the path kept.
  holder.pointer = static_cast<authlib::AuthXmlParser*>(nullptr);
  EXPECT_EQ(holder.library.Unload(), 0);
  EXPECT_FALSE(holder.library.GetLibraryPath().Empty());
  EXPECT_EQ(authdouble::Events().back(), "unload");

  authdouble::ClearEvents();
  LoadLibraryInterface<authlib::AuthXmlParser, 1236>(LibraryPath(), holder);
  EXPECT_TRUE(holder.library.IsLoaded());
  EXPECT_EQ(authdouble::References(1236), 1);
  const std::vector<std::string> events = authdouble::Events();
  EXPECT_EQ(Count(events, "load"), 1);
  EXPECT_EQ(Count(events, "unload"), 0);

  authdouble::ClearEvents();
  holder.pointer = static_cast<authlib::AuthXmlParser*>(nullptr);
  EXPECT_EQ(holder.library.Unload(), 0);
  EXPECT_EQ(authdouble::Events(), (std::vector<std::string>{"Release 1236", "unload"}));
}

}  // namespace
