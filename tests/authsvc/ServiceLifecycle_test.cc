// The service library loaded with dlopen as a host loads it, driven through its
// five entry points: the three states, what each outcome of the binding leaves,
// the release order, the dispatcher's answers for names it does not know, and
// requests running beside initialisation and finalisation.
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "authsvc/HostRuntime.h"
#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "foundation/osdep/OSException.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/authsvc/ServiceHost.h"
#include "tests/authsvc/doubles/DoubleLog.h"

namespace {

using authsvc::testing::DoublePath;
using authsvc::testing::Service;
using authsvc::testing::SharedDirectory;
using quillon::ScriptedRequest;
using Kind = ScriptedRequest::CallKind;

const int kVersions[] = {1234, 1236, 1238, 1239, 1242};

int Count(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

// The versions that GetInterface was asked for, in order.
std::vector<int> Asked(const std::vector<std::string>& events) {
  std::vector<int> asked;
  for (const std::string& e : events) {
    if (e.rfind("GetInterface ", 0) == 0) asked.push_back(std::stoi(e.substr(13)));
  }
  return asked;
}

// The versions whose interface object holds a reference.
std::vector<int> Bound() {
  std::vector<int> bound;
  for (int v : kVersions) {
    const int32_t refs = authdouble::References(v);
    EXPECT_TRUE(refs == 0 || refs == 1) << v << ": " << refs;
    if (refs != 0) bound.push_back(v);
  }
  return bound;
}

// A request-information object that counts the reads of the method name and,
// when asked to, throws from it as a failing host would.
class CountingInfo final : public HostRequestInfo {
 public:
  explicit CountingInfo(const wchar_t* name, bool throws = false) : name_(name), throws_(throws) {}
  const halden::kel::WideString& GetMethodName() const override {
    ++reads;
    if (throws_) throw std::runtime_error("host failure");
    return name_;
  }
  mutable int reads = 0;

 private:
  halden::kel::WideString name_;
  bool throws_;
};

// Runs a request for a method that does not exist and returns its status:
// 200 when the service is initialised, 500 when not. Either way the status is
// the request's only response call.
int Probe(Service& service) {
  ScriptedRequest request;
  request.SetMethodName(L"NoSuchMethod");
  service.Run(request);
  EXPECT_EQ(request.ResponseOrder(), std::vector<Kind>{Kind::kSetStatusCode});
  EXPECT_EQ(request.Body(), "");
  return request.StatusCode();
}

// Probe from a thread of its own: the thread that holds the write side passes
// the read side at once, so only another thread shows a write hold left behind
// (it would wait for ever).
int ProbeFromAnotherThread(Service& service) {
  int status = 0;
  std::thread thread([&] { status = Probe(service); });
  thread.join();
  return status;
}

class ServiceLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { authdouble::Clear(); }
  // No test leaves the service initialised, nor a double loaded.
  void TearDown() override { service.Finalize(); }

  Service& service = Service::Get();
  SharedDirectory shared;
};

TEST_F(ServiceLifecycle, FinalizeBeforeInitDoesNothing) {
  shared.InstallAuthLibrary(DoublePath("full"));
  service.Finalize();
  EXPECT_TRUE(authdouble::Events().empty());
  EXPECT_EQ(Probe(service), 500);
}

TEST_F(ServiceLifecycle, RequestWhenNotInitialisedAnswers500WithoutReadingTheName) {
  shared.InstallAuthLibrary(DoublePath("full"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before Init" : "after Finalize");
    CountingInfo info(L"GetUser");
    ScriptedRequest request;
    service.Run(&info, request.Handle());
    EXPECT_EQ(info.reads, 0);
    ASSERT_EQ(request.Calls().size(), 1u);
    EXPECT_EQ(request.StatusCode(), 500);
    service.Init();
    service.Finalize();
  }
}

TEST_F(ServiceLifecycle, InitTwiceBindsOnceAndFinalizeReleasesInOrder) {
  shared.InstallAuthLibrary(DoublePath("full"));
  service.Init();
  std::vector<std::string> events = authdouble::Events();
  EXPECT_EQ(Count(events, "load"), 1);
  EXPECT_EQ(Asked(events), (std::vector<int>{1234, 1236, 1238, 1239, 1242}));
  EXPECT_EQ(Bound(), (std::vector<int>{1234, 1236, 1238, 1239, 1242}));
  EXPECT_EQ(Probe(service), 200);

  authdouble::ClearEvents();
  service.Init();
  EXPECT_TRUE(authdouble::Events().empty());
  EXPECT_EQ(Bound().size(), 5u);

  authdouble::ClearEvents();
  service.Finalize();
  // Each interface is released before its handle is closed; the library
  // unloads with the last handle, so no open was left over.
  EXPECT_EQ(authdouble::Events(),
            (std::vector<std::string>{"Release 1242", "Release 1239", "Release 1238",
                                      "Release 1236", "Release 1234", "unload"}));
  EXPECT_TRUE(Bound().empty());
  EXPECT_EQ(Probe(service), 500);
}

TEST_F(ServiceLifecycle, InitAfterFinalizeBindsEverythingAgain) {
  shared.InstallAuthLibrary(DoublePath("full"));
  service.Init();
  service.Finalize();
  authdouble::ClearEvents();
  service.Init();
  const std::vector<std::string> events = authdouble::Events();
  EXPECT_EQ(Count(events, "load"), 1);
  EXPECT_EQ(Asked(events), (std::vector<int>{1234, 1236, 1238, 1239, 1242}));
  EXPECT_EQ(Bound().size(), 5u);
  EXPECT_EQ(Probe(service), 200);
}

TEST_F(ServiceLifecycle, PauseAndResumeHaveNoEffect) {
  shared.InstallAuthLibrary(DoublePath("full"));
  service.Pause();
  service.Resume();
  EXPECT_TRUE(authdouble::Events().empty());
  EXPECT_EQ(Probe(service), 500);
  service.Init();
  authdouble::ClearEvents();
  service.Pause();
  EXPECT_EQ(Probe(service), 200);
  service.Resume();
  EXPECT_EQ(Probe(service), 200);
  EXPECT_TRUE(authdouble::Events().empty());
  service.Finalize();
  service.Pause();
  service.Resume();
  EXPECT_EQ(Probe(service), 500);
}

enum class Leaves { kNothing, kPosixError, kPlainException, kRuntimeError };

struct InitRow {
  const char* plan;  // null: no library file
  Leaves leaves;
  std::vector<int> asked;
  std::vector<int> bound;
};

TEST_F(ServiceLifecycle, WhatEachBindingOutcomeLeaves) {
  const InitRow rows[] = {
      {"full", Leaves::kNothing, {1234, 1236, 1238, 1239, 1242}, {1234, 1236, 1238, 1239, 1242}},
      // A version the library does not offer: quietly partly initialised.
      {"null1238", Leaves::kNothing, {1234, 1236, 1238}, {1234, 1236}},
      {"wrongversion1239", Leaves::kNothing, {1234, 1236, 1238, 1239}, {1234, 1236, 1238}},
      // Another failure after 1234: partly initialised, and the host hears of it.
      {"foundation1236", Leaves::kPlainException, {1234, 1236}, {1234}},
      // A failure of the first load: not initialised.
      {"other1234", Leaves::kRuntimeError, {1234}, {}},
      {"noentry", Leaves::kPosixError, {}, {}},
      {nullptr, Leaves::kPosixError, {}, {}},
  };
  for (const InitRow& row : rows) {
    SCOPED_TRACE(row.plan != nullptr ? row.plan : "(missing)");
    SharedDirectory dir;
    if (row.plan != nullptr) dir.InstallAuthLibrary(DoublePath(row.plan));
    authdouble::Clear();

    Leaves left = Leaves::kNothing;
    try {
      service.Init();
    } catch (const halden::kel::osdep::PosixError&) {
      left = Leaves::kPosixError;
    } catch (const halden::kel::exception::Exception& e) {
      left = Leaves::kPlainException;
      EXPECT_TRUE(typeid(e) == typeid(halden::kel::exception::Exception)) << typeid(e).name();
      EXPECT_EQ(e.GetLine(), 214);
      EXPECT_STREQ(e.GetFile(), "LoadSharedLibrary");
    } catch (const std::runtime_error& e) {
      left = Leaves::kRuntimeError;
      EXPECT_STREQ(e.what(), "double failure");
    }
    EXPECT_EQ(left, row.leaves);
    EXPECT_EQ(Asked(authdouble::Events()), row.asked);
    EXPECT_EQ(Bound(), row.bound);
    // Initialised (fully or partly) exactly when 1234 is bound; the lock was
    // released on the way out.
    const bool initialised = !row.bound.empty();
    EXPECT_EQ(ProbeFromAnotherThread(service), initialised ? 200 : 500);

    if (initialised) {
      // A further Init does nothing: the missing interfaces stay missing.
      authdouble::ClearEvents();
      service.Init();
      EXPECT_TRUE(authdouble::Events().empty());
      EXPECT_EQ(Bound(), row.bound);
    }
    service.Finalize();
    EXPECT_TRUE(Bound().empty());
    if (row.plan != nullptr) {
      // Every handle opened along the way was closed.
      const std::vector<std::string> events = authdouble::Events();
      EXPECT_EQ(events.back(), "unload");
    }
    EXPECT_EQ(Probe(service), 500);
  }
}

TEST_F(ServiceLifecycle, UnknownMethodNamesAnswer200WithoutBody) {
  shared.InstallAuthLibrary(DoublePath("full"));
  service.Init();
  const wchar_t* const names[] = {L"",          L"NoSuchMethod", L"GetUserX",   L"GetUser ",
                                  L" GetUser",  L"GetUse",       L"SetAuthDB3", L"getauthdb2x",
                                  L"GetUsers2", L"Get User"};
  for (const wchar_t* name : names) {
    SCOPED_TRACE(halden::kel::LocaleString(halden::kel::WideString(name)).CStr());
    CountingInfo info(name);
    ScriptedRequest request;
    service.Run(&info, request.Handle());
    EXPECT_EQ(info.reads, 1);
    // Nothing looked up, nothing written: only the status.
    ASSERT_EQ(request.Calls().size(), 1u);
    EXPECT_EQ(request.StatusCode(), 200);
  }
}

TEST_F(ServiceLifecycle, RequestThatThrowsLeavesTheLockFree) {
  shared.InstallAuthLibrary(DoublePath("full"));
  service.Init();
  CountingInfo info(L"GetUser", true);
  ScriptedRequest request;
  EXPECT_THROW(service.Run(&info, request.Handle()), std::runtime_error);
  EXPECT_TRUE(request.Calls().empty());
  // Finalize takes the lock exclusively: it would wait forever for a shared
  // hold that the failed request kept.
  service.Finalize();
  EXPECT_EQ(Probe(service), 500);
}

TEST_F(ServiceLifecycle, RequestsRunBesideInitAndFinalize) {
  shared.InstallAuthLibrary(DoublePath("full"));
  constexpr int kRequestThreads = 4;
  constexpr int kRequests = 150;
  constexpr int kCycles = 15;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kRequestThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRequests; ++i) {
        ScriptedRequest request;
        request.SetMethodName(L"NoSuchMethod");
        service.Run(request);
        const int code = request.StatusCode();
        if ((code != 200 && code != 500) || request.Calls().size() != 1) ++wrong;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCycles; ++i) {
        service.Init();
        service.Finalize();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  service.Finalize();
  EXPECT_TRUE(Bound().empty());
  EXPECT_EQ(authdouble::Events().back(), "unload");
}

// Our authentication library in place of a double: the service initialises
// and finalises, twice, unloading the library in between (the leak check of
// the sanitizer build sees anything an unload leaves behind). Its store is
// created beside it, in the test's directory.
TEST_F(ServiceLifecycle, BindsOurAuthenticationLibrary) {
  shared.InstallAuthLibrary(authsvc::testing::RealAuthLibraryPath());
  setenv("HALDENAUTH_PBKDF2_ITERATIONS", "1000", 1);
  setenv("HALDENAUTH_ADMIN_PASSWORD", "lifecycle test", 1);
  for (int round = 0; round < 2; ++round) {
    service.Init();
    EXPECT_EQ(Probe(service), 200);
    service.Finalize();
    EXPECT_EQ(Probe(service), 500);
  }
  unsetenv("HALDENAUTH_PBKDF2_ITERATIONS");
  unsetenv("HALDENAUTH_ADMIN_PASSWORD");
}

// A copy of the service library of its own, so that it can be unloaded.
TEST(ServiceUnload, ReleasesTheHoldersInReverseOrderOfConstruction) {
  authdouble::Clear();
  SharedDirectory shared;
  shared.InstallAuthLibrary(DoublePath("full"));
  const std::string copy = shared.Path() + "/libhaldenauthsvc.so.13";
  {
    FILE* in = std::fopen(HALDEN_SERVICE_LIBRARY, "rb");
    FILE* out = std::fopen(copy.c_str(), "wb");
    ASSERT_TRUE(in != nullptr && out != nullptr);
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    ASSERT_EQ(std::fclose(out), 0);
  }
  Service service(copy);
  service.Init();
  authdouble::ClearEvents();
  // Never finalised: the unload releases what is bound.
  EXPECT_EQ(service.Close(), 0);
  EXPECT_EQ(authdouble::Events(),
            (std::vector<std::string>{"Release 1239", "Release 1236", "Release 1242",
                                      "Release 1238", "Release 1234", "unload"}));
  EXPECT_TRUE(Bound().empty());
}

}  // namespace
