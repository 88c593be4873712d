// The authentication library's one C entry and the interface versions it offers.
//
// The service opens libhaldenauth.so at run time and looks the entry up by its
// unmangled name, kGetInterfaceSymbol, so the entry has C linkage. The object
// it returns carries no reference for the caller (take one at once); it is
// null when the version is not offered. The entry may also throw
// halden::kel::exception::WrongLibraryVersion.
#ifndef HALDEN_AUTHSVC_AUTHLIB_GETINTERFACE_H_
#define HALDEN_AUTHSVC_AUTHLIB_GETINTERFACE_H_

#include "foundation/Export.h"

namespace authlib {

class AuthObject;

// Interface versions and the type that each one answers.
constexpr int kAuthServiceVersion = 1234;      // AuthService
constexpr int kAuthXmlParserVersion = 1236;    // AuthXmlParser
constexpr int kAuthServiceV2Version = 1238;    // AuthServiceV2
constexpr int kAuthXmlParserV2Version = 1239;  // AuthXmlParserV2
constexpr int kAccountServiceVersion = 1242;   // AccountService

// The symbol name under which the library exports its entry.
constexpr char kGetInterfaceSymbol[] = "GetInterface";

// The entry's function type: one int, the interface version.
extern "C" {
typedef AuthObject* GetInterfaceFunction(int version);
}

}  // namespace authlib

// Defined by the authentication library (exported with default visibility).
extern "C" HALDEN_KEL_EXPORT authlib::AuthObject* GetInterface(int version);

#endif  // HALDEN_AUTHSVC_AUTHLIB_GETINTERFACE_H_
