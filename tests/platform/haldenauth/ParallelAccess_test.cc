// Parallel readers and writers on one store, and stores opened and closed
// from parallel threads; meant for the ThreadSanitizer build as much as for
// the results it checks.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/haldenauth/AuthLibraryFixture.h"

namespace haldenauth_test {
namespace {

using authsvc::RefPtr;
using halden::kel::Status;
using ParallelAccess = StoreTest;

constexpr int kWriters = 3;
constexpr int kReaders = 4;
constexpr int kChangesPerWriter = 12;

TEST_F(ParallelAccess, ReadersSeeWholeDatabasesWhileWritersChangeIt) {
  authlib::UserDatabase* db = Db();
  authlib::AuthXmlParser* parser = Parser();
  authlib::AccountStore* accounts = Accounts();
  ASSERT_TRUE(db != nullptr && parser != nullptr && accounts != nullptr);
  Status first;
  const RefPtr<authlib::AuthUser> shared(db->GetUser("admin", first));
  std::atomic<int> failures(0);
  std::atomic<bool> writing(true);

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kChangesPerWriter; ++i) {
        const std::string xml = "<User name=\"w" + std::to_string(w) + "-" + std::to_string(i) +
                                "\" password=\"pw" + std::to_string(i) + "\"/>";
        const RefPtr<authlib::AuthUser> user(
            parser->ParseUser(xml.data(), xml.data() + xml.size()));
        Status status;
        db->SetUser(user.Get(), status);
        if (status.Failed()) ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kChangesPerWriter; ++i) {
      Status status;
      const RefPtr<authlib::AccountUser> admin(accounts->FindUser("admin", status));
      if (admin.IsNull()) {
        ++failures;
        continue;
      }
      admin->GetCredential()->SetPassword(kAdminPassword, status);
      accounts->SaveUser(admin.Get(), status);
      if (status.Failed()) ++failures;
    }
  });
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      size_t lastUsers = 0;
      while (writing.load()) {
        for (int k = 0; k < 8; ++k) {
          shared->AddRef();
          shared->Release();
        }
        Status status;
        const RefPtr<authlib::AuthUserList> users(db->GetUsers(status));
        const std::string xml = Xml(users.Get());
        // Users only ever come, so each answer holds at least the last one's.
        size_t count = 0;
        for (size_t at = xml.find("<User "); at != std::string::npos;
             at = xml.find("<User ", at + 1)) {
          ++count;
        }
        if (count < lastUsers || xml.rfind("<Users>", 0) != 0) ++failures;
        lastUsers = count;
        const RefPtr<authlib::AuthPermissionList> granted(
            db->GetAggregateUserPermissions("admin", status));
        const RefPtr<authlib::AuthUser> admin(db->GetUser("admin", status));
        if (granted.IsNull() || admin.IsNull() || status.Failed()) ++failures;
        if (Verify("admin", kAdminPassword) != HALDENAUTH_HOST_OK) ++failures;
      }
    });
  }
  for (int w = 0; w <= kWriters; ++w) threads[w].join();
  writing = false;
  for (size_t t = kWriters + 1; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(failures.load(), 0);
  Status status;
  const RefPtr<authlib::AuthUserList> users(db->GetUsers(status));
  const std::string xml = Xml(users.Get());
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kChangesPerWriter; ++i) {
      const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
      EXPECT_NE(xml.find("\"" + name + "\""), std::string::npos) << name;
    }
  }
  const std::string dump = AuthDb();
  CloseAll();
  EXPECT_EQ(AuthDb(), dump) << "the file holds the last published database";
  EXPECT_EQ(Verify("w2-11", "pw11"), HALDENAUTH_HOST_OK);
}

TEST_F(ParallelAccess, StoresOpenAndCloseFromParallelThreads) {
  std::atomic<int> failures(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const int version =
            (t + i) % 2 == 0 ? authlib::kAuthServiceVersion : authlib::kAccountServiceVersion;
        const RefPtr<authlib::AuthObject> root(Entry()(version));
        if (root.IsNull()) {
          ++failures;
          continue;
        }
        Status status;
        if (version == authlib::kAuthServiceVersion) {
          auto* service = static_cast<authlib::AuthService*>(root.Get());
          const RefPtr<authlib::AuthUser> admin(
              service->GetUserDatabase()->GetUser("admin", status));
          if (admin.IsNull()) ++failures;
        } else {
          auto* service = static_cast<authlib::AccountService*>(root.Get());
          const RefPtr<authlib::AccountUser> admin(
              service->GetAccountStore()->FindUser("admin", status));
          if (admin.IsNull()) ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace haldenauth_test
