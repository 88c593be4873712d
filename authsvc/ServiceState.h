// The service's global state: the service lock and the five holders of the
// authentication library's interfaces, with the scoped guards and queries that
// every entry point uses.
//
// The holders change only while g_ServiceLock is held exclusively
// (initialisation, finalisation) and are read only while it is held shared (a
// request). The state lives as long as the loaded service library; at unload
// the holders go in the order 1239, 1236, 1242, 1238, 1234, then the lock.
#ifndef HALDEN_AUTHSVC_SERVICESTATE_H_
#define HALDEN_AUTHSVC_SERVICESTATE_H_

#include "authsvc/LoadSharedLibrary.h"
#include "authsvc/authlib/AccountService.h"
#include "authsvc/authlib/AuthService.h"
#include "authsvc/authlib/AuthServiceV2.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "authsvc/authlib/AuthXmlParserV2.h"
#include "foundation/StringBase.h"
#include "foundation/osdep/ReadWriteLock.h"

namespace authsvc {

// Shared by every request for its whole duration; exclusive for
// initialisation and finalisation.
extern halden::kel::osdep::ReadWriteLock g_ServiceLock;

// Interface version 1234: while its pointer is non-null the service counts as
// initialised.
extern LoadedInterface<authlib::AuthService> g_AuthService;
// 1236: the XML parser of SetAuthDB, SetUser and GetUserGroups.
extern LoadedInterface<authlib::AuthXmlParser> g_XmlParser;
// 1238: the root of the second-generation database.
extern LoadedInterface<authlib::AuthServiceV2> g_AuthServiceV2;
// 1239: the XML parser of SetAuthDB2.
extern LoadedInterface<authlib::AuthXmlParserV2> g_XmlParserV2;
// 1242: the account store of SetAdminPassword.
extern LoadedInterface<authlib::AccountService> g_AccountService;

// The exclusive hold of a lock for one scope.
class WriteLockGuard {
 public:
  WriteLockGuard(const WriteLockGuard&) = delete;
  WriteLockGuard& operator=(const WriteLockGuard&) = delete;
  WriteLockGuard(WriteLockGuard&&) = delete;
  WriteLockGuard& operator=(WriteLockGuard&&) = delete;

  explicit WriteLockGuard(halden::kel::osdep::ReadWriteLock& lock) : lock_(lock) {
    lock_.LockWrite();
  }
  ~WriteLockGuard() { lock_.UnlockWrite(); }

 private:
  halden::kel::osdep::ReadWriteLock& lock_;
};

// The shared hold of a lock for one scope.
class ReadLockGuard {
 public:
  ReadLockGuard(const ReadLockGuard&) = delete;
  ReadLockGuard& operator=(const ReadLockGuard&) = delete;
  ReadLockGuard(ReadLockGuard&&) = delete;
  ReadLockGuard& operator=(ReadLockGuard&&) = delete;

  explicit ReadLockGuard(halden::kel::osdep::ReadWriteLock& lock) : lock_(lock) {
    lock_.LockRead();
  }
  ~ReadLockGuard() { lock_.UnlockRead(); }

 private:
  halden::kel::osdep::ReadWriteLock& lock_;
};

// True when interface 1234 is held. REQUIRES: g_ServiceLock held.
inline bool IsAuthServiceLoaded() { return !g_AuthService.pointer.IsNull(); }
// True when interface 1238 is held. REQUIRES: g_ServiceLock held.
inline bool IsAuthServiceV2Loaded() { return !g_AuthServiceV2.pointer.IsNull(); }

// <shared data directory>/HaldenAuth, looked up anew at each call.
halden::kel::WideString GetAuthLibraryDirectory();

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_SERVICESTATE_H_
