// The library's C entries: GetInterface for the service, and
// HaldenAuthHostVerify, HaldenAuthHostLookup and HaldenAuthHostTakeWriteFailure
// for hosts.
#include "authsvc/authlib/GetInterface.h"

#include <crypto++/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/haldenauth/Credential.h"
#include "platform/haldenauth/HaldenAuthHost.h"
#include "platform/haldenauth/Records.h"
#include "platform/haldenauth/Services.h"
#include "platform/haldenauth/Store.h"

namespace {

char* CopyText(std::string_view text) {
  char* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (block != nullptr) {
    if (!text.empty()) std::memcpy(block, text.data(), text.size());
    block[text.size()] = '\0';
  }
  return block;
}

// Fills the name, the permissions and the credential digest of *user from
// `record` and `permissions`, and, when `parts` is given, the credential, the
// salt and the iterations; false (with *user released) when memory runs out.
bool FillUser(const haldenauth::UserRecord& record,
              const std::vector<haldenauth::PermissionRecord>& permissions,
              const haldenauth::CredentialParts* parts, HaldenAuthHostUser* user) {
  static_assert(CryptoPP::SHA256::DIGESTSIZE == sizeof user->credentialDigest,
                "the digest fills the field");
  CryptoPP::SHA256().CalculateDigest(
      user->credentialDigest, reinterpret_cast<const CryptoPP::byte*>(record.credential.data()),
      record.credential.size());
  user->name = CopyText(record.name);
  bool ok = user->name != nullptr;
  if (parts != nullptr) {
    user->credential = CopyText(record.credential);
    user->salt = CopyText(haldenauth::Base64Encode(parts->salt));
    user->iterations = parts->iterations;
    ok = ok && user->credential != nullptr && user->salt != nullptr;
  }
  if (ok && !permissions.empty()) {
    user->permissions = static_cast<char**>(std::calloc(permissions.size(), sizeof(char*)));
    ok = user->permissions != nullptr;
    for (size_t i = 0; ok && i < permissions.size(); ++i) {
      user->permissions[i] = CopyText(permissions[i].name);
      ok = user->permissions[i] != nullptr;
      user->permissionCount = static_cast<unsigned>(i + 1);
    }
  }
  if (!ok) HaldenAuthHostUserRelease(user);
  return ok;
}

}  // namespace

extern "C" authlib::AuthObject* GetInterface(int version) {
  try {
    if (version != authlib::kAuthServiceVersion && version != authlib::kAuthXmlParserVersion &&
        version != authlib::kAuthServiceV2Version && version != authlib::kAuthXmlParserV2Version &&
        version != authlib::kAccountServiceVersion) {
      return nullptr;
    }
    std::string error;
    const std::shared_ptr<haldenauth::Store> store = haldenauth::Store::Acquire(&error);
    if (!store) {
      std::fprintf(stderr, "haldenauth: %s\n", error.c_str());
      return nullptr;
    }
    return haldenauth::CreateRoot(version, store);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "haldenauth: cannot open the store: %s\n", e.what());
    return nullptr;
  } catch (...) {
    std::fprintf(stderr, "haldenauth: cannot open the store\n");
    return nullptr;
  }
}

namespace {

// Answers a host entry from the store's current snapshot: a store that cannot
// be opened answers HALDENAUTH_HOST_UNAVAILABLE, and an exception releases
// what `user` holds.
template <typename Answer>
int AnswerFromStore(HaldenAuthHostUser* user, Answer answer) {
  try {
    std::string error;
    const std::shared_ptr<haldenauth::Store> store = haldenauth::Store::Acquire(&error);
    if (!store) {
      std::fprintf(stderr, "haldenauth: %s\n", error.c_str());
      return HALDENAUTH_HOST_UNAVAILABLE;
    }
    const std::shared_ptr<const haldenauth::Database> db = store->Snapshot();
    return answer(*store, *db);
  } catch (const std::bad_alloc&) {
    HaldenAuthHostUserRelease(user);
    return HALDENAUTH_HOST_NO_MEMORY;
  } catch (...) {
    HaldenAuthHostUserRelease(user);
    return HALDENAUTH_HOST_UNAVAILABLE;
  }
}

}  // namespace

extern "C" int HaldenAuthHostVerify(const char* userName, const char* password,
                                    HaldenAuthHostUser* user) {
  if (user == nullptr) return HALDENAUTH_HOST_BAD_ARGUMENT;
  std::memset(user, 0, sizeof *user);
  if (userName == nullptr || password == nullptr) return HALDENAUTH_HOST_BAD_ARGUMENT;
  return AnswerFromStore(user, [&](const haldenauth::Store& store, const haldenauth::Database& db) {
    const haldenauth::UserRecord* record = haldenauth::FindUser(db, userName);
    haldenauth::CredentialParts parts;
    if (record == nullptr || !haldenauth::ParseCredential(record->credential, &parts)) {
      haldenauth::SpendVerifyTime(password, store.Iterations());
      return HALDENAUTH_HOST_DENIED;
    }
    if (!haldenauth::VerifyPassword(record->credential, password)) return HALDENAUTH_HOST_DENIED;
    const std::vector<haldenauth::PermissionRecord> permissions =
        haldenauth::PermissionsOf(db, haldenauth::GroupsOf(db, record->name));
    return FillUser(*record, permissions, &parts, user) ? HALDENAUTH_HOST_OK
                                                        : HALDENAUTH_HOST_NO_MEMORY;
  });
}

extern "C" int HaldenAuthHostLookup(const char* userName, HaldenAuthHostUser* user) {
  if (user == nullptr) return HALDENAUTH_HOST_BAD_ARGUMENT;
  std::memset(user, 0, sizeof *user);
  if (userName == nullptr) return HALDENAUTH_HOST_BAD_ARGUMENT;
  return AnswerFromStore(user, [&](const haldenauth::Store&, const haldenauth::Database& db) {
    const haldenauth::UserRecord* record = haldenauth::FindUser(db, userName);
    if (record == nullptr) return HALDENAUTH_HOST_UNKNOWN_USER;
    const std::vector<haldenauth::PermissionRecord> permissions =
        haldenauth::PermissionsOf(db, haldenauth::GroupsOf(db, record->name));
    return FillUser(*record, permissions, nullptr, user) ? HALDENAUTH_HOST_OK
                                                         : HALDENAUTH_HOST_NO_MEMORY;
  });
}

extern "C" char* HaldenAuthHostTakeWriteFailure(void) {
  try {
    const std::string reason = haldenauth::Store::TakeWriteFailure();
    return reason.empty() ? nullptr : CopyText(reason);
  } catch (...) {
    return nullptr;
  }
}
