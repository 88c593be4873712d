// Every interface of the authentication library, for code that uses many.
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHLIB_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHLIB_H_

#include "authsvc/authlib/AccountService.h"
#include "authsvc/authlib/AccountStore.h"
#include "authsvc/authlib/AccountUser.h"
#include "authsvc/authlib/AuthCredential.h"
#include "authsvc/authlib/AuthGroup.h"
#include "authsvc/authlib/AuthLists.h"
#include "authsvc/authlib/AuthObject.h"
#include "authsvc/authlib/AuthService.h"
#include "authsvc/authlib/AuthServiceV2.h"
#include "authsvc/authlib/AuthUser.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "authsvc/authlib/AuthXmlParserV2.h"
#include "authsvc/authlib/GetInterface.h"
#include "authsvc/authlib/UserDatabase.h"
#include "authsvc/authlib/UserDatabaseV2.h"

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHLIB_H_
