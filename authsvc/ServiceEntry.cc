#include "authsvc/ServiceEntry.h"

#include "authsvc/AnswerNonces.h"
#include "authsvc/LoadSharedLibrary.h"
#include "authsvc/ServiceState.h"
#include "authsvc/authlib/GetInterface.h"
#include "foundation/Exception.h"
#include "foundation/osdep/path.h"

namespace authsvc {
namespace {

// The library's base name; SharedLibrary makes it libhaldenauth.so.
halden::kel::WideString AuthLibraryPath() {
  return halden::kel::osdep::JoinPath(GetAuthLibraryDirectory(),
                                      halden::kel::WideString(L"haldenauth"));
}

// Gives the interface back, then closes the handle; the path stays.
template <typename T>
void Release(LoadedInterface<T>& holder) {
  holder.pointer = static_cast<T*>(nullptr);
  static_cast<void>(holder.library.Unload());
}

}  // namespace
}  // namespace authsvc

void VELOAuthSvcInit() {
  using namespace authsvc;
  WriteLockGuard guard(g_ServiceLock);
  if (IsAuthServiceLoaded()) return;
  StartAnswerNonces();
  try {
    LoadLibraryInterface<authlib::AuthService, authlib::kAuthServiceVersion>(AuthLibraryPath(),
                                                                             g_AuthService);
    LoadLibraryInterface<authlib::AuthXmlParser, authlib::kAuthXmlParserVersion>(AuthLibraryPath(),
                                                                                 g_XmlParser);
    LoadLibraryInterface<authlib::AuthServiceV2, authlib::kAuthServiceV2Version>(AuthLibraryPath(),
                                                                                 g_AuthServiceV2);
    LoadLibraryInterface<authlib::AuthXmlParserV2, authlib::kAuthXmlParserV2Version>(
        AuthLibraryPath(), g_XmlParserV2);
    LoadLibraryInterface<authlib::AccountService, authlib::kAccountServiceVersion>(
        AuthLibraryPath(), g_AccountService);
  } catch (const halden::kel::exception::WrongLibraryVersion&) {
    // An older library: serve with the interfaces bound so far.
  }
}

void VELOAuthSvcFinalize() {
  using namespace authsvc;
  WriteLockGuard guard(g_ServiceLock);
  Release(g_AccountService);
  Release(g_XmlParserV2);
  Release(g_AuthServiceV2);
  Release(g_XmlParser);
  Release(g_AuthService);
  StopAnswerNonces();
}

void VELOAuthSvcPause() {}

void VELOAuthSvcResume() {}
