// The four write methods: replacing a whole database generation, storing one
// user and setting the password of the account "admin". None writes a body.
//
// XML form fields are prepared for the parsers in two steps: decrypted when
// the request did not come over HTTPS, then stepped past their XML
// declaration; the parser reads from there to the field's end. Over plain
// HTTP a field is taken only encrypted: a session without key material, or a
// request without a usable "x", is refused, since the session id alone would
// otherwise let anyone who sees it write. The fields of one request share
// one derivation of key and IV. Its "x" must be neither the nonce of one of
// the service's answers (an answer's ciphertext sent back as a field) nor one
// that a write of the session has used (a write sent again); once every
// field has decrypted and shown its declaration, the nonce is recorded.
// Every object that a parser or a lookup returns is held in a RefPtr, every
// host block in a HostBlock, so each is given back on every path, exceptions
// included.
#include "authsvc/HandlerSupport.h"
#include "authsvc/Handlers.h"
#include "authsvc/RefPtr.h"
#include "authsvc/RequestInputs.h"
#include "authsvc/SecureBlock.h"
#include "authsvc/ServiceState.h"
#include "authsvc/SessionCredentials.h"
#include "authsvc/authlib/AccountService.h"
#include "authsvc/authlib/AccountStore.h"
#include "authsvc/authlib/AccountUser.h"
#include "authsvc/authlib/AuthCredential.h"
#include "authsvc/authlib/AuthLists.h"
#include "authsvc/authlib/AuthUser.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "authsvc/authlib/AuthXmlParserV2.h"
#include "authsvc/authlib/UserDatabase.h"
#include "authsvc/authlib/UserDatabaseV2.h"
#include "foundation/Status.h"
#include "foundation/StringBase.h"

namespace authsvc {

using internal::kBadRequest;
using internal::kForbidden;
using internal::kInternalError;
using internal::kNotFound;
using internal::kOk;

namespace {

// Changing the database, or another user's record, takes "setdb".
constexpr const char* kMethodPermission = "setdb";

// One XML form field on its way to a parser.
class XmlField {
 public:
  XmlField(const XmlField&) = delete;
  XmlField& operator=(const XmlField&) = delete;
  XmlField() = default;
  // The text may be a plaintext (a user record can carry a password).
  ~XmlField() { internal::WipeStorage(text_); }

  // Reads the form field `name`; a field the host does not report reads as
  // empty. Returns false when the host reported the field but did not
  // deliver it.
  bool Read(HostRequestHandle handle, const char* name) {
    return ReadFormDataString(handle, name, text_) == 0;
  }
  // Replaces the text by its plaintext with the request's decryption; null
  // (over HTTPS) leaves it as sent. Returns false when the field is not
  // encrypted or does not decrypt.
  bool Decrypt(FieldDecryption* decryption) {
    return decryption == nullptr || decryption->Decrypt(text_) == FieldDecryption::kDecrypted;
  }
  // Steps past white space and the XML declaration. Returns false when the
  // text has no declaration (an empty text included).
  bool SkipDeclaration() {
    char* cursor = text_.Begin();
    if (SkipXmlDeclaration(&cursor, text_.End()) != 0) return false;
    begin_ = cursor;
    return true;
  }

  bool Empty() const { return text_.Empty(); }
  // The parse range, after SkipDeclaration succeeded: from just after the
  // declaration to the end of the text.
  const char* Begin() const { return begin_; }
  const char* End() const { return text_.End(); }

 private:
  halden::kel::LocaleString text_;
  const char* begin_ = nullptr;
};

// The three fields of a whole-database replacement.
struct DatabaseFields {
  XmlField users;
  XmlField groups;
  XmlField permissions;

  // Reads "users", "permissions" and "groups", in this order, then decrypts
  // and steps past the declarations of users, groups and permissions, each
  // step for all three before the next, and records the request's nonce.
  // Returns 0, or 400 at the first field that cannot be delivered, decrypted
  // or has no declaration, or when the nonce is refused.
  int Prepare(HostRequestHandle handle) {
    if (!users.Read(handle, "users") || !permissions.Read(handle, "permissions") ||
        !groups.Read(handle, "groups")) {
      return kBadRequest;
    }
    FieldDecryption decryption(handle);
    FieldDecryption* const plainHttp = IsHttpsRequest(handle) ? nullptr : &decryption;
    if (!users.Decrypt(plainHttp) || !groups.Decrypt(plainHttp) ||
        !permissions.Decrypt(plainHttp)) {
      return kBadRequest;
    }
    if (!users.SkipDeclaration() || !groups.SkipDeclaration() || !permissions.SkipDeclaration()) {
      return kBadRequest;
    }
    return decryption.RecordNonce() ? 0 : kBadRequest;
  }
};

// Wipes a string's bytes when it goes (a password read from the request).
class WipedOnExit {
 public:
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  explicit WipedOnExit(halden::kel::LocaleString& text) : text_(text) {}
  ~WipedOnExit() { internal::WipeStorage(text_); }

 private:
  halden::kel::LocaleString& text_;
};

}  // namespace

namespace {

template <typename T>
RefPtr<T> Hold(T* object) {
  return RefPtr<T>(object);
}

// Replaces a whole database generation from the fields "users", "groups" and
// "permissions". Replacing the whole database takes the permission, which is
// checked before anything is read; the lists are parsed users, groups,
// permissions and handed over permissions, users, groups.
template <typename Database, typename Parser, typename Replace>
int ReplaceDatabase(HostRequestHandle handle, Database* db, Parser* parser, Replace replace) {
  const int refused = internal::CheckGrant(handle, kMethodPermission);
  if (refused != 0) return refused;
  if (db == nullptr) return kInternalError;

  DatabaseFields fields;
  const int prepared = fields.Prepare(handle);
  if (prepared != 0) return prepared;

  const auto users = Hold(parser->ParseUsers(fields.users.Begin(), fields.users.End()));
  const auto groups = Hold(parser->ParseGroups(fields.groups.Begin(), fields.groups.End()));
  const auto permissions =
      Hold(parser->ParsePermissions(fields.permissions.Begin(), fields.permissions.End()));
  if (users.IsNull() || groups.IsNull() || permissions.IsNull()) return kBadRequest;

  halden::kel::Status status;
  replace(db, permissions.Get(), users.Get(), groups.Get(), status);
  return status.Failed() ? kInternalError : kOk;
}

}  // namespace

int HandleSetAuthDB(HostRequestHandle handle) {
  if (g_XmlParser.pointer.IsNull()) return kNotFound;
  return ReplaceDatabase(
      handle, internal::Database(), g_XmlParser.pointer.Get(),
      [](authlib::UserDatabase* db, authlib::AuthPermissionList* permissions,
         authlib::AuthUserList* users, authlib::AuthGroupList* groups,
         halden::kel::Status& status) { db->SetAuthDB(permissions, users, groups, status); });
}

int HandleSetAuthDB2(HostRequestHandle handle) {
  if (!IsAuthServiceV2Loaded() || g_XmlParserV2.pointer.IsNull()) return kNotFound;
  return ReplaceDatabase(
      handle, internal::DatabaseV2(), g_XmlParserV2.pointer.Get(),
      [](authlib::UserDatabaseV2* db, authlib::AuthPermissionListV2* permissions,
         authlib::AuthUserListV2* users, authlib::AuthGroupListV2* groups,
         halden::kel::Status& status) { db->SetAuthDB2(permissions, users, groups, status); });
}

int HandleSetUser(HostRequestHandle handle, halden::kel::Status& status) {
  if (g_XmlParser.pointer.IsNull()) return kNotFound;

  XmlField field;
  if (!field.Read(handle, "user") || field.Empty()) return kBadRequest;
  FieldDecryption decryption(handle);
  if (!field.Decrypt(IsHttpsRequest(handle) ? nullptr : &decryption) || !field.SkipDeclaration() ||
      !decryption.RecordNonce()) {
    return kBadRequest;
  }
  const RefPtr<authlib::AuthUser> user(g_XmlParser.pointer->ParseUser(field.Begin(), field.End()));
  if (user.IsNull()) return kInternalError;

  // "setdb" stores any record; without it an authenticated caller may store
  // only the record that bears its own name.
  internal::HostBlock caller;
  GetSessionCredentials(handle, &caller.p, nullptr, nullptr, nullptr, nullptr);
  bool isSelf = false;
  bool hasPermission = false;
  if (CheckPermission(handle, nullptr, kMethodPermission, &isSelf, &hasPermission) != 0) {
    return kInternalError;
  }
  if (!hasPermission) {
    if (caller.p == nullptr) return kForbidden;
    const halden::kel::LocaleString* const name = user->GetName();
    if (name == nullptr || !name->EqualsNoCase(caller.p)) return kForbidden;
  }

  authlib::UserDatabase* const db = internal::Database();
  if (db == nullptr) return kInternalError;
  db->SetUser(user.Get(), status);
  return status.Failed() ? kBadRequest : kOk;
}

int HandleSetAdminPassword(HostRequestHandle handle, halden::kel::Status& status) {
  if (g_AccountService.pointer.IsNull()) return kNotFound;

  // Never decrypted: the password is accepted only over HTTPS.
  halden::kel::LocaleString password;
  const WipedOnExit wipe(password);
  bool present = false;
  if (ReadFormDataString(handle, "pw", password, &present) != 0) return kInternalError;
  if (!IsHttpsRequest(handle)) return kBadRequest;

  {
    // Only the permission counts; being the named user does not.
    internal::HostBlock caller;
    GetSessionCredentials(handle, &caller.p, nullptr, nullptr, nullptr, nullptr);
    bool isSelf = false;
    bool hasPermission = false;
    if (CheckPermission(handle, caller.p, kMethodPermission, &isSelf, &hasPermission) != 0) {
      return kInternalError;
    }
    if (!hasPermission) return kForbidden;
  }
  // No "pw" at all (an empty body, a stray form) is no password; "pw=" is
  // the empty one. The library takes the password up to its first NUL: one
  // holding a NUL would be stored cut short.
  if (!present || password.ContainsNul()) return kBadRequest;

  authlib::AccountStore* store = g_AccountService.pointer->GetAccountStore();
  if (store == nullptr) return kInternalError;
  const RefPtr<authlib::AccountUser> account(store->FindUser("admin", status));
  if (status.Succeeded()) {
    if (account.IsNull()) return kInternalError;
    authlib::AuthCredential* const credential = account->GetCredential();
    if (credential == nullptr) return kInternalError;
    credential->SetPassword(password.CStr(), status);
    // Saved also when the password was refused; the status reports it.
    store = g_AccountService.pointer->GetAccountStore();
    if (store == nullptr) return kInternalError;
    store->SaveUser(account.Get(), status);
  }
  return status.Failed() ? kInternalError : kOk;
}

}  // namespace authsvc
