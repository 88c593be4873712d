// The ground of an end-to-end test of haldenauth-devhost: a temporary
// directory with a shared data directory that holds our authentication
// library, the path of the store, the host's arguments and environment, and
// a self-signed certificate for 127.0.0.1 on request. One test, one thread.
#ifndef HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTFIXTURE_H_
#define HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTFIXTURE_H_

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/platform/devhost/DevHostProcess.h"

#ifndef HALDEN_SERVICE_LIBRARY
#error "HALDEN_SERVICE_LIBRARY: the path of libhaldenauthsvc.so.13"
#endif
#ifndef HALDEN_AUTH_LIBRARY
#error "HALDEN_AUTH_LIBRARY: the path of libhaldenauth.so"
#endif

namespace devhost {
namespace testing {

// The password of "admin" in every store that the host makes for a test.
constexpr char kAdminPassword[] = "first-admin-pw";

class DevHostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    share_ = dir_.Path() + "/share";
    store_ = dir_.Path() + "/store.xml";
    ASSERT_EQ(mkdir(share_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((share_ + "/HaldenAuth").c_str(), 0700), 0);
    ASSERT_EQ(symlink(HALDEN_AUTH_LIBRARY, (share_ + "/HaldenAuth/libhaldenauth.so").c_str()), 0);
  }

  // The host's arguments: the shared data directory, the service, the store
  // and a free port, then `extra`.
  std::vector<std::string> Args(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"--share-dir", share_, "--service", HALDEN_SERVICE_LIBRARY,
                                     "--store",     store_, "--port",    "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // The host's environment: a cheap credential derivation, admin's password,
  // and nothing of the caller's shared data directory or store.
  std::map<std::string, std::string> Env() const {
    return {{"HALDENAUTH_PBKDF2_ITERATIONS", "1000"},
            {"HALDENAUTH_ADMIN_PASSWORD", kAdminPassword},
            {"HALDENSHAREDDIR", ""},
            {"HALDENAUTH_STORE", ""}};
  }

  // A self-signed certificate for 127.0.0.1 in cert_ and key_.
  void MakeCertificate() {
    cert_ = dir_.Path() + "/cert.pem";
    key_ = dir_.Path() + "/key.pem";
    ASSERT_EQ(RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                          key_, "-out", cert_}),
              0);
  }

  TempDirectory dir_;
  std::string share_;
  std::string store_;
  std::string cert_;
  std::string key_;
};

}  // namespace testing
}  // namespace devhost

#endif  // HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTFIXTURE_H_
