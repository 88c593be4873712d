// The authentication library as the service sees it: opened once per
// process with dlopen, reached through GetInterface and the declared slots.
// Each test gets a store of its own in a fresh temporary directory (tests
// of several executables run in parallel), with a known admin password and
// cheap key derivation.
#ifndef HALDEN_TESTS_PLATFORM_HALDENAUTH_AUTHLIBRARYFIXTURE_H_
#define HALDEN_TESTS_PLATFORM_HALDENAUTH_AUTHLIBRARYFIXTURE_H_

#include <string>

#include <gtest/gtest.h>

#include "authsvc/RefPtr.h"
#include "authsvc/authlib/AuthLib.h"
#include "foundation/Status.h"
#include "platform/haldenauth/HaldenAuthHost.h"

namespace haldenauth_test {

constexpr char kAdminPassword[] = "first start secret";
constexpr unsigned kTestIterations = 1000;

// The library's entries (the test fails when they cannot be found).
authlib::GetInterfaceFunction* Entry();
HaldenAuthHostVerifyFunction* HostVerify();
HaldenAuthHostLookupFunction* HostLookup();
HaldenAuthHostTakeWriteFailureFunction* HostTakeWriteFailure();

// The whole file, or "<missing>".
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// The object's XML: a size query, then a write into a region of exactly that
// size followed by guard bytes, which must stay untouched.
std::string Xml(authlib::AuthObject* object);

// The UTF-8 form of a status message ("" without one).
std::string MessageOf(const halden::kel::Status& status);

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // GetInterface(version) as T, held; null when the library refuses.
  template <typename T>
  authsvc::RefPtr<T> Open(int version) {
    return authsvc::RefPtr<T>(static_cast<T*>(Entry()(version)));
  }

  // The five roots of the current store, taken once per test on first use.
  authlib::UserDatabase* Db();
  authlib::UserDatabaseV2* DbV2();
  authlib::AuthXmlParser* Parser();
  authlib::AuthXmlParserV2* ParserV2();
  authlib::AccountStore* Accounts();
  // Gives back every root taken, so that the store closes.
  void CloseAll();

  // GetAuthDB's text: the XML of its three objects, in order.
  std::string AuthDb();
  std::string AuthDb2();
  // SetAuthDB from the three first-generation texts; answers the status code.
  int32_t SetAuthDb(const std::string& permissions, const std::string& users,
                    const std::string& groups);
  // HaldenAuthHostVerify's result for the pair.
  int Verify(const std::string& user, const std::string& password);

  std::string dir_;
  std::string storePath_;

 private:
  authsvc::RefPtr<authlib::AuthService> service_;
  authsvc::RefPtr<authlib::AuthServiceV2> serviceV2_;
  authsvc::RefPtr<authlib::AuthXmlParser> parser_;
  authsvc::RefPtr<authlib::AuthXmlParserV2> parserV2_;
  authsvc::RefPtr<authlib::AccountService> accounts_;
};

}  // namespace haldenauth_test

#endif  // HALDEN_TESTS_PLATFORM_HALDENAUTH_AUTHLIBRARYFIXTURE_H_
