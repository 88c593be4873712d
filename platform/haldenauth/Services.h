// The interface roots of GetInterface and the databases, parsers and account
// store behind them. Internal to the library.
//
// Every root holds the store it works on, so the store stays open while any
// root (or a part of one, which counts as its root) has a reference. Every
// operation is safe from parallel threads and reports failures through its
// status; none lets an exception out except Serialize.
#ifndef HALDEN_PLATFORM_HALDENAUTH_SERVICES_H_
#define HALDEN_PLATFORM_HALDENAUTH_SERVICES_H_

#include <memory>

#include "authsvc/authlib/AuthObject.h"
#include "platform/haldenauth/Store.h"

namespace haldenauth {

// A new root of interface `version` on `store`, without a reference; null
// for a version that is not offered. May raise std::bad_alloc.
authlib::AuthObject* CreateRoot(int version, const std::shared_ptr<Store>& store);

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_SERVICES_H_
