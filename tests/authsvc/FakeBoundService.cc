// Stands in for the service's global interface holders in these tests.
#include "authsvc/SessionCredentials.h"
#include "tests/authsvc/AuthLibFakes.h"

namespace authsvc {
namespace testing {
FakeAuthService* g_BoundService = nullptr;
}  // namespace testing

authlib::AuthService* BoundAuthService() { return testing::g_BoundService; }

}  // namespace authsvc
