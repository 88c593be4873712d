// Test helpers for the twelve methods: a service started over our
// authentication library (or the faulting double in front of it) with a store
// of known users, and checks of what a scripted request recorded.
//
//   authsvc::testing::RunningService service;             // fresh dir + store, Init
//   quillon::ScriptedRequest request;
//   request.SetMethodName(L"GetUsers");
//   authsvc::testing::OverHttps(request);
//   service.Run(request);
//   authsvc::testing::ExpectPlainAnswer(request, "<Users>...</Users>");
//                                                           // ~RunningService: Finalize
//
// One RunningService at a time per process (the service library's state is
// the process's); tests of different executables run in parallel, each with
// its own directories. Single-threaded setup and teardown.
#ifndef HALDEN_TESTS_AUTHSVC_METHODSFIXTURE_H_
#define HALDEN_TESTS_AUTHSVC_METHODSFIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/quillon/ScriptedRequest.h"
#include "tests/authsvc/ServiceHost.h"

#ifndef HALDEN_AUTH_LIBRARY
#error "HALDEN_AUTH_LIBRARY: the path of our libhaldenauth.so"
#endif
#ifndef HALDEN_FAULTING_AUTH_LIBRARY
#error "HALDEN_FAULTING_AUTH_LIBRARY: the path of the faulting double"
#endif

namespace authsvc {
namespace testing {

// The declaration that heads every XML answer.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A user of the store: its name and password. Its stored credential is
// PBKDF2-HMAC-SHA256(password, salt, 1000) with a salt made from the name.
struct Account {
  std::string name;
  std::string password;
};

// The users of the standard store: admin, alice and bob.
const std::vector<Account>& StandardAccounts();
// The stored credential text of `account`, and its credential bytes (what a
// client derives from the password; the key of the payload protection).
std::string CredentialText(const Account& account);
std::string CredentialBytes(const Account& account);
// The credential bytes of the standard account `name`.
std::string CredentialBytes(const std::string& name);
// True when `credentialText` ("$pbkdf2-sha256$key$salt$iterations") is the
// credential of `password`.
bool CredentialMatches(const std::string& credentialText, const std::string& password);

// The three lists of the standard store, first generation, as the library
// writes them (GetAuthDB: users with credentials; GetUsers: without).
//   permissions getdb, setdb, view
//   users       admin, alice, bob
//   groups      admin {admin; getdb, setdb}, staff {alice; view}, everyone
std::string StandardPermissionsXml();
std::string StandardUsersXml(bool withCredentials);
std::string StandardGroupsXml();
// The store file holding the three lists.
std::string StoreFileText(const std::string& permissions, const std::string& users,
                          const std::string& groups);

// A session secret of 32 bytes, and one too short to key the cipher.
std::string SessionSecret();
std::string ShortSecret();
// A nonce as a client draws it: a new one at each call (the service refuses
// a nonce that a write of the session has used before).
std::string ClientNonce();

// The service library initialised over a fresh shared data directory whose
// HaldenAuth/libhaldenauth.so is `library` (our library: a link to it, kept
// loaded for the whole process; a double: a copy, loaded afresh), with the store
// <dir>/store/store.xml holding `storeText` (HALDENAUTH_STORE) and `faults`
// in HALDEN_AUTHLIB_FAULTS for the faulting double. Finalises the service
// and removes everything when it goes.
class RunningService {
 public:
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  explicit RunningService(const std::string& library = HALDEN_AUTH_LIBRARY,
                          const std::string& faults = "",
                          const std::string& storeText = std::string());
  ~RunningService();

  void Run(quillon::ScriptedRequest& request) { Service::Get().Run(request); }

  // The store file as it is now ("<missing>" when there is none).
  std::string StoreText() const;
  // Takes the store's directory away, so that every change fails to be
  // written (the database in memory stays as it was); Repair brings it back.
  void BreakStore();
  void RepairStore();
  // The stored credential text of user `name` in the store file, or "".
  std::string StoredCredential(const std::string& name) const;
  // The number of objects of the faulting double that are still alive.
  int LiveDoubleObjects() const;
  // What the faulting double has logged so far (doubles/FaultingAuthLib.cc).
  std::string DoubleLog() const;

 private:
  std::unique_ptr<SharedDirectory> shared_;
  std::string storeDirectory_;
  std::string storePath_;
};

// Marks the request as one over HTTPS.
void OverHttps(quillon::ScriptedRequest& request);
// The caller: an authenticated user with `permissions`; over plain HTTP with
// `secret` as the session secret when it is not empty.
void AsUser(quillon::ScriptedRequest& request, const std::string& user,
            const std::vector<std::string>& permissions, const std::string& secret = "");

// Expectations on the recording. Each checks that the status code came once,
// after every other response call.
// No body, no MIME type, no header.
void ExpectNoAnswer(const quillon::ScriptedRequest& request, int status);
// 200 with "text/xml", no header, one output: the declaration and `xml`.
void ExpectPlainAnswer(const quillon::ScriptedRequest& request, const std::string& xml);
// 200 without a MIME type, the header first, then one output that decrypts
// with the client's derivation to the declaration and `xml`.
void ExpectEncryptedAnswer(const quillon::ScriptedRequest& request, const std::string& secret,
                           const std::string& credential, const std::string& xml);

}  // namespace testing
}  // namespace authsvc

#endif  // HALDEN_TESTS_AUTHSVC_METHODSFIXTURE_H_
