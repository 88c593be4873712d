// A double of the authentication library, libhaldenauth.so: GetInterface
// answers one object per interface version, each counting its references in
// the double log. The test build makes one library per plan; a plan is a
// compile definition that changes the answer for one version:
//   DOUBLE_NULL_AT=v              answers null for v
//   DOUBLE_WRONG_VERSION_AT=v     throws WrongLibraryVersion for v
//   DOUBLE_FOUNDATION_ERROR_AT=v  throws InvalidArgument for v
//   DOUBLE_OTHER_ERROR_AT=v       throws std::runtime_error for v
// The interfaces' own operations are not called by the service yet: they
// record "unexpected" and abort.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "authsvc/authlib/AccountService.h"
#include "authsvc/authlib/AuthService.h"
#include "authsvc/authlib/AuthServiceV2.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "authsvc/authlib/AuthXmlParserV2.h"
#include "authsvc/authlib/GetInterface.h"
#include "foundation/Exception.h"
#include "tests/authsvc/doubles/DoubleLog.h"

namespace {

// Since it never returns, the overrides that call it need no return value. The event is recorded
// first, because nothing runs after the abort.
[[noreturn]] void Unexpected() {
  authdouble::Record("unexpected");
  std::abort();
}

// Reference counting into the log, for the interface object of kVersion.
#define DOUBLE_COUNTED(kVersion)                                              \
  uint32_t AddRef() override {                                                \
    authdouble::Record("AddRef " + std::to_string(kVersion));                 \
    return static_cast<uint32_t>(authdouble::AdjustReferences(kVersion, 1));  \
  }                                                                           \
  uint32_t Release() override {                                               \
    authdouble::Record("Release " + std::to_string(kVersion));                \
    return static_cast<uint32_t>(authdouble::AdjustReferences(kVersion, -1)); \
  }                                                                           \
  uint32_t Serialize(char**, char*) override { return 0; }                    \
  void Reserved3() override { Unexpected(); }

// The counting macro keys everything by version and keeps no count in the object, so the counts
// remain readable after this library is unloaded. Release never deletes, as the objects are
// statics. A release too many takes the stored count to -1, which the caller sees as 4294967295.
class DoubleAuthService final : public authlib::AuthService {
 public:
  DoubleAuthService() = default;
  DOUBLE_COUNTED(authlib::kAuthServiceVersion)
  authlib::UserDatabase* GetUserDatabase() override { Unexpected(); }
};

// The base class fixes the place of each virtual slot, so the order of the overrides here has no
// effect on the layout.
class DoubleXmlParser final : public authlib::AuthXmlParser {
 public:
  DoubleXmlParser() = default;
  DOUBLE_COUNTED(authlib::kAuthXmlParserVersion)
  authlib::AuthUser* ParseUser(const char*, const char*) override { Unexpected(); }
  void Reserved5() override { Unexpected(); }
  void Reserved6() override { Unexpected(); }
  authlib::AuthUserList* ParseUsers(const char*, const char*) override { Unexpected(); }
  authlib::AuthGroupList* ParseGroups(const char*, const char*) override { Unexpected(); }
  authlib::AuthPermissionList* ParsePermissions(const char*, const char*) override { Unexpected(); }
};

// Reserved3 comes from the counting macro, so the list goes on with 4.
class DoubleAuthServiceV2 final : public authlib::AuthServiceV2 {
 public:
  DoubleAuthServiceV2() = default;
  DOUBLE_COUNTED(authlib::kAuthServiceV2Version)
  void Reserved4() override { Unexpected(); }
  void Reserved5() override { Unexpected(); }
  authlib::UserDatabaseV2* GetUserDatabase() override { Unexpected(); }
};

// The numbers missing from the Reserved names, 11 and 13, are where the named parse operations
// stand. The three parses come in the reverse order of the first-generation parser.
class DoubleXmlParserV2 final : public authlib::AuthXmlParserV2 {
 public:
  DoubleXmlParserV2() = default;
  DOUBLE_COUNTED(authlib::kAuthXmlParserV2Version)
  void Reserved4() override { Unexpected(); }
  void Reserved5() override { Unexpected(); }
  void Reserved6() override { Unexpected(); }
  void Reserved7() override { Unexpected(); }
  void Reserved8() override { Unexpected(); }
  void Reserved9() override { Unexpected(); }
  void Reserved10() override { Unexpected(); }
  authlib::AuthPermissionListV2* ParsePermissions(const char*, const char*) override {
    Unexpected();
  }
  void Reserved12() override { Unexpected(); }
  authlib::AuthGroupListV2* ParseGroups(const char*, const char*) override { Unexpected(); }
  void Reserved14() override { Unexpected(); }
  authlib::AuthUserListV2* ParseUsers(const char*, const char*) override { Unexpected(); }
};

// Like the others, it answers only the counting calls and Serialize; asking it for a store ends
// the process.
class DoubleAccountService final : public authlib::AccountService {
 public:
  DoubleAccountService() = default;
  DOUBLE_COUNTED(authlib::kAccountServiceVersion)
  void Reserved4() override { Unexpected(); }
  void Reserved5() override { Unexpected(); }
  void Reserved6() override { Unexpected(); }
  authlib::AccountStore* GetAccountStore() override { Unexpected(); }
};

#undef DOUBLE_COUNTED

// Records the library's load and unload (the constructor and destructor of
// the library's statics).
struct LoadRecorder {
  // Runs while the library is being loaded, so the event precedes any GetInterface event of that
  // load.
  LoadRecorder() { authdouble::Record("load"); }
  // Runs when the library is really unloaded or the process exits. Closing one of several open
  // handles does not record it.
  ~LoadRecorder() { authdouble::Record("unload"); }
};

// Defined ahead of the interface objects, so it is constructed first and destroyed last among
// these statics.
LoadRecorder g_LoadRecorder;
// One object serves each version for as long as the library is loaded, so repeated requests get
// the same pointer. After an unload these pointers dangle, while their counts stay in the log.
DoubleAuthService g_AuthService;
DoubleXmlParser g_XmlParser;
DoubleAuthServiceV2 g_AuthServiceV2;
DoubleXmlParserV2 g_XmlParserV2;
DoubleAccountService g_AccountService;

}  // namespace

// C linkage keeps the symbol name plain, so that it can be looked up by name. The answer carries
// no reference: the count stays 0 until the caller's AddRef makes it 1, and the matching Release
// brings it back to 0.
extern "C" authlib::AuthObject* GetInterface(int version) {
  // Recorded ahead of the faults below, so a request that is refused or throws still shows in the
  // log.
  authdouble::Record("GetInterface " + std::to_string(version));
#ifdef DOUBLE_NULL_AT
  // Only the chosen version is refused; the other versions still get their objects, which lets a
  // test stop a start partway.
  if (version == DOUBLE_NULL_AT) return nullptr;
#endif
#ifdef DOUBLE_WRONG_VERSION_AT
  if (version == DOUBLE_WRONG_VERSION_AT) {
    // Raise throws, so control does not reach the switch for this version.
    halden::kel::Raise(halden::kel::exception::WrongLibraryVersion(), __LINE__, "AuthLibDouble.cc");
  }
#endif
#ifdef DOUBLE_FOUNDATION_ERROR_AT
  if (version == DOUBLE_FOUNDATION_ERROR_AT) {
    // Comes from the same foundation family as the wrong-version error but is a different type, so
    // a caller that treats that one specially can be told apart.
    halden::kel::Raise(halden::kel::exception::InvalidArgument(), __LINE__, "AuthLibDouble.cc");
  }
#endif
#ifdef DOUBLE_OTHER_ERROR_AT
  // A standard exception thrown directly, without Raise, for handlers that must also cope with
  // errors from outside the foundation.
  if (version == DOUBLE_OTHER_ERROR_AT) throw std::runtime_error("double failure");
#endif
  switch (version) {
    case authlib::kAuthServiceVersion:
      return &g_AuthService;
    case authlib::kAuthXmlParserVersion:
      return &g_XmlParser;
    case authlib::kAuthServiceV2Version:
      return &g_AuthServiceV2;
    case authlib::kAuthXmlParserV2Version:
      return &g_XmlParserV2;
    case authlib::kAccountServiceVersion:
      return &g_AccountService;
    // An unknown version gets null and no exception, just as under DOUBLE_NULL_AT.
    default:
      return nullptr;
  }
}
