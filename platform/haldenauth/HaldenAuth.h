// libhaldenauth.so: the user database of users, groups and permissions that
// the authentication service reaches through GetInterface, plus C entries
// for hosts (HaldenAuthHost.h). Internal header: settings and status codes.
//
// Every object the library hands out counts its references atomically and is
// safe to call from parallel threads. The database itself is one store file
// (store_format.md), loaded when the first interface is created and written
// after every change (temporary file, fsync, rename); opening it removes the
// temporary files that an interrupted write left.
//
// Entities
//   permission: name, description
//   user:       name, stored credential ("" = none: the user cannot log in)
//   group:      name, member user names, granted permission names
// Names are compared ignoring ASCII letter case (as the service compares user
// and permission names); the stored spelling is kept. A user's groups and
// permissions live on the groups only, so storing a user record never grants
// anything. The group "everyone" always exists and holds every user; a user's
// aggregate permissions are the union over its groups, "everyone" included.
//
// Stored credential: "$pbkdf2-sha256$<key>$<salt>$<iterations>", key and salt
// in standard base64 with padding; key = PBKDF2-HMAC-SHA256(password, salt,
// iterations), 32 bytes; salt 16 random bytes. The second "$"-token (the key)
// is the credential the service's payload encryption uses.
//
// First-generation XML (interfaces 1234 and 1236):
//   <Permissions><Permission name="getdb" description="..."/>...</Permissions>
//   <Users><User name="admin" credential="$pbkdf2-sha256$..."/>...</Users>
//   <Groups><Group name="admin"><Member name="admin"/><Permission name="getdb"/>
//     </Group>...</Groups>
//   one user: <User name="..." credential="..."/>
// The parser also takes password="..." on a single <User> (never with
// credential=): the password is turned into a new credential at once and
// never kept or written.
//
// Second-generation XML (interfaces 1238 and 1239), element text only:
//   <PermissionList2><Permission><Name>getdb</Name>
//     <Description>...</Description></Permission>...</PermissionList2>
//   <UserList2><User><Name>admin</Name><Credential>$pbkdf2-sha256$...</Credential>
//     </User>...</UserList2>
//   <GroupList2><Group><Name>admin</Name><Member>admin</Member><Grant>getdb</Grant>
//     </Group>...</GroupList2>
// Description and Credential are optional; Member and Grant repeat.
//
// Credentials appear only in whole-database answers (GetAuthDB, GetAuthDB2) and
// in parsed objects that carried them; GetUser and GetUsers never write them
// (GetCredentialText still answers the user's credential). A record stored
// without a credential keeps the credential its name already had.
//
// Settings (environment, read when a store is opened):
//   HALDENAUTH_STORE               path of the store file; default:
//                                  haldenauth-store.xml beside the library
//   HALDENAUTH_ADMIN_PASSWORD      initial password of "admin" on first start;
//                                  unset or empty: one is generated and written
//                                  to "<store>.admin-password" (mode 0600)
//   HALDENAUTH_PBKDF2_ITERATIONS   iterations of new credentials (1000 to
//                                  10000000; default 100000)
#ifndef HALDEN_PLATFORM_HALDENAUTH_HALDENAUTH_H_
#define HALDEN_PLATFORM_HALDENAUTH_HALDENAUTH_H_

#include <cstdint>

namespace haldenauth {

// Failure codes set in a halden::kel::Status, each with a message.
constexpr int32_t kNotFound = -2;     // no user or group of that name
constexpr int32_t kInvalid = -3;      // invalid argument, record or reference
constexpr int32_t kStoreFailed = -4;  // the store file could not be written
constexpr int32_t kOutOfMemory = -5;  // memory ran out; nothing was changed

constexpr char kStoreSetting[] = "HALDENAUTH_STORE";
constexpr char kAdminPasswordSetting[] = "HALDENAUTH_ADMIN_PASSWORD";
constexpr char kIterationsSetting[] = "HALDENAUTH_PBKDF2_ITERATIONS";
constexpr char kDefaultStoreName[] = "haldenauth-store.xml";
constexpr char kAdminPasswordSuffix[] = ".admin-password";

constexpr uint32_t kDefaultIterations = 100000;
constexpr uint32_t kMinIterations = 1000;
constexpr uint32_t kMaxIterations = 10000000;

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_HALDENAUTH_H_
