#include "authsvc/ServiceState.h"

#include "authsvc/SessionCredentials.h"
#include "foundation/osdep/path.h"

namespace authsvc {

// Built when the library is loaded, in the order of definition (the lock, then
// the holders 1234, 1238, 1242, 1236, 1239), and destroyed in reverse order at
// unload, whether or not the service was finalised.
halden::kel::osdep::ReadWriteLock g_ServiceLock;
LoadedInterface<authlib::AuthService> g_AuthService;
LoadedInterface<authlib::AuthServiceV2> g_AuthServiceV2;
LoadedInterface<authlib::AccountService> g_AccountService;
LoadedInterface<authlib::AuthXmlParser> g_XmlParser;
LoadedInterface<authlib::AuthXmlParserV2> g_XmlParserV2;

halden::kel::WideString GetAuthLibraryDirectory() {
  return halden::kel::osdep::JoinPath(halden::kel::osdep::GetSharedDirectory(),
                                      halden::kel::WideString(L"HaldenAuth"));
}

authlib::AuthService* BoundAuthService() { return g_AuthService.pointer.Get(); }

}  // namespace authsvc
