// The eight read methods: users, groups, permissions and whole databases
// answered as XML.
//
// Every object that the library returns is held in a RefPtr until the handler
// ends; the whole-database outputs arrive with a reference each and are
// released directly. Answers go encrypted where the session allows it, except
// GetAggregateUserPermissions and GetUserGroups, which always go in the clear,
// and the whole databases, which over plain HTTP go encrypted or not at all.
#include <cstdint>
#include <cstring>

#include "authsvc/HandlerSupport.h"
#include "authsvc/Handlers.h"
#include "authsvc/RefPtr.h"
#include "authsvc/RequestInputs.h"
#include "authsvc/ServiceState.h"
#include "authsvc/SessionCredentials.h"
#include "authsvc/XmlResponse.h"
#include "authsvc/authlib/AuthGroup.h"
#include "authsvc/authlib/AuthLists.h"
#include "authsvc/authlib/AuthUser.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "authsvc/authlib/UserDatabase.h"
#include "authsvc/authlib/UserDatabaseV2.h"
#include "foundation/SafeInteger.h"
#include "foundation/Status.h"
#include "foundation/StringBase.h"

namespace authsvc {

using internal::Database;
using internal::DatabaseV2;
using internal::kForbidden;
using internal::kInternalError;
using internal::kNotFound;
using internal::kOk;

namespace {

// Reading another user's record, or the whole database, takes "getdb".
constexpr const char* kMethodPermission = "getdb";

// An empty group list, the start of the answer for a caller without a name.
constexpr char kEmptyGroups[] = "<Groups></Groups>";
constexpr uint32_t kEmptyGroupsLength = sizeof(kEmptyGroups) - 1;
static_assert(kEmptyGroupsLength == 17, "the empty group list is 17 bytes");

// Writes `object` with the declaration as the whole answer: 200, or 500 when
// there is no object or it could not be written or sent.
int Answer(HostRequestHandle handle, authlib::AuthObject* object, bool mayEncrypt) {
  if (object == nullptr) return kInternalError;
  return WriteObject(handle, object, mayEncrypt) == 0 ? kOk : kInternalError;
}

// The three outputs of a whole-database read; each one that is set carries a
// reference, given back in the order first, second, third.
struct DatabaseParts {
  DatabaseParts(const DatabaseParts&) = delete;
  DatabaseParts& operator=(const DatabaseParts&) = delete;
  DatabaseParts() = default;
  ~DatabaseParts() {
    for (authlib::AuthObject* part : parts) {
      if (part != nullptr) part->Release();
    }
  }
  authlib::AuthObject* parts[3] = {nullptr, nullptr, nullptr};
};

// The answer of GetAuthDB and GetAuthDB2: the declaration, `open`, the XML of
// the three parts with nothing between them, and `close`, in one block sized
// before anything is written. 400 when the request is not over HTTPS and the
// session cannot encrypt it.
int SendDatabase(HostRequestHandle handle, const DatabaseParts& db, const char* open,
                 const char* close) {
  for (authlib::AuthObject* part : db.parts) {
    if (part == nullptr) return kInternalError;
  }
  const uint32_t openLength = static_cast<uint32_t>(std::strlen(open));
  const uint32_t closeLength = static_cast<uint32_t>(std::strlen(close));

  halden::kel::LocaleString body;
  try {
    uint32_t total = halden::kel::SafeInteger::Add(kXmlDeclarationLength, openLength);
    for (authlib::AuthObject* part : db.parts) {
      char* query = nullptr;
      total = halden::kel::SafeInteger::Add(total, part->Serialize(&query, nullptr));
    }
    total = halden::kel::SafeInteger::Add(total, closeLength);
    body.Reserve(total);
  } catch (...) {
    // A part that cannot tell its size cannot be written either.
    return kInternalError;
  }
  body.Append(kXmlDeclaration, kXmlDeclarationLength);
  body.Append(open, openLength);
  for (authlib::AuthObject* part : db.parts) {
    if (WriteXml(part, body, false) != 0) return kInternalError;
  }
  body.Append(close, closeLength);
  // Every stored credential is in it: over plain HTTP it goes encrypted or
  // not at all.
  const int sent = SendConfidentialResponse(handle, body);
  if (sent == kNoKeyMaterial) return internal::kBadRequest;
  return sent == 0 ? kOk : kInternalError;
}

}  // namespace

int HandleGetUser(HostRequestHandle handle, halden::kel::Status& status) {
  halden::kel::LocaleString name;
  if (ReadRequestVariableString(handle, "username", name) != 0) return internal::kBadRequest;
  const int refused = internal::CheckAccess(handle, name.CStr(), kMethodPermission);
  if (refused != 0) return refused;
  authlib::UserDatabase* const db = Database();
  if (db == nullptr) return kInternalError;
  // Only the object counts: the status is not looked at.
  RefPtr<authlib::AuthUser> user(db->GetUser(name.CStr(), status));
  return Answer(handle, user.Get(), true);
}

int HandleGetUsers(HostRequestHandle handle, halden::kel::Status& status) {
  authlib::UserDatabase* const db = Database();
  if (db == nullptr) return kInternalError;
  RefPtr<authlib::AuthUserList> list(db->GetUsers(status));
  return Answer(handle, list.Get(), true);
}

int HandleGetGroups(HostRequestHandle handle, halden::kel::Status& status) {
  authlib::UserDatabase* const db = Database();
  if (db == nullptr) return kInternalError;
  RefPtr<authlib::AuthGroupList> list(db->GetGroups(status));
  return Answer(handle, list.Get(), true);
}

int HandleGetPermissions(HostRequestHandle handle, halden::kel::Status& status) {
  authlib::UserDatabase* const db = Database();
  if (db == nullptr) return kInternalError;
  RefPtr<authlib::AuthPermissionList> list(db->GetPermissions(status));
  return Answer(handle, list.Get(), true);
}

int HandleGetAggregateUserPermissions(HostRequestHandle handle, halden::kel::Status& status) {
  halden::kel::LocaleString name;
  if (ReadRequestVariableString(handle, "username", name) != 0) return internal::kBadRequest;
  if (!name.Empty()) {
    const int refused = internal::CheckAccess(handle, name.CStr(), kMethodPermission);
    if (refused != 0) return refused;
  }
  authlib::UserDatabase* const db = Database();
  if (db == nullptr) return kInternalError;
  RefPtr<authlib::AuthPermissionList> list(db->GetAggregateUserPermissions(name.CStr(), status));
  return Answer(handle, list.Get(), false);
}

int HandleGetAuthDB(HostRequestHandle handle) {
  // The whole database carries every user's stored credential.
  const int refused = internal::CheckGrant(handle, kMethodPermission);
  if (refused != 0) return refused;
  authlib::UserDatabase* const database = Database();
  if (database == nullptr) return kInternalError;
  halden::kel::Status status;
  DatabaseParts db;
  database->GetAuthDB(&db.parts[0], &db.parts[1], &db.parts[2], status);
  if (status.Failed()) return kInternalError;
  return SendDatabase(handle, db, "<AuthDB>", "</AuthDB>");
}

int HandleGetAuthDB2(HostRequestHandle handle) {
  if (!IsAuthServiceV2Loaded()) return kNotFound;
  const int refused = internal::CheckGrant(handle, kMethodPermission);
  if (refused != 0) return refused;
  authlib::UserDatabaseV2* const database = DatabaseV2();
  if (database == nullptr) return kInternalError;
  halden::kel::Status status;
  DatabaseParts db;
  database->GetAuthDB2(&db.parts[0], &db.parts[1], &db.parts[2], status);
  if (status.Failed()) return kInternalError;
  return SendDatabase(handle, db, "<AuthDB2>", "</AuthDB2>");
}

int HandleGetUserGroups(HostRequestHandle handle) {
  halden::kel::LocaleString name;
  // A field that cannot be read counts as what it delivered.
  (void)ReadFormDataString(handle, "user", name);
  if (name.Empty()) {
    // No name asked for: the caller's own groups, which need no check.
    internal::HostBlock user;
    GetSessionCredentials(handle, &user.p, nullptr, nullptr, nullptr, nullptr);
    if (user.p != nullptr) name.Assign(user.p);
  } else {
    const int refused = internal::CheckAccess(handle, name.CStr(), kMethodPermission);
    if (refused != 0) return refused;
  }

  authlib::UserDatabase* const db = Database();
  if (db == nullptr) return kInternalError;
  halden::kel::Status status;
  RefPtr<authlib::AuthGroupList> list;
  if (name.Empty()) {
    // Nobody at all: the list of the group that everyone belongs to.
    if (g_XmlParser.pointer.IsNull()) return kNotFound;
    list = g_XmlParser.pointer->ParseGroups(kEmptyGroups, kEmptyGroups + kEmptyGroupsLength);
    if (list.IsNull()) return kInternalError;
    RefPtr<authlib::AuthGroup> group(db->GetGroup("everyone", status));
    if (status.Succeeded()) {
      // Never hand the list a group that is not there.
      if (group.IsNull()) return kInternalError;
      list->Append(group);
    }
  } else {
    list = db->GetUserGroups(name.CStr(), status);
  }
  if (status.Failed()) return kInternalError;
  return Answer(handle, list.Get(), false);
}

}  // namespace authsvc
