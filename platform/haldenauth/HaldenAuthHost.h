/* The entries of libhaldenauth.so for hosts: check a user's password against
 * the store, answer what the host reports about an authenticated user (at the
 * login and again for each later request), and tell why a change could not
 * be written. The authentication service never calls them.
 *
 * Thread-safe; it works on the same store as the library's interfaces (the
 * one open in the process, else the configured one, opened for the call).
 * Every block it hands out comes from malloc and belongs to the caller, who
 * releases each with free: the name, each permission, the permission array,
 * the credential and the salt (HaldenAuthHostUserRelease does all of it,
 * wiping the credential first). */
#ifndef HALDEN_PLATFORM_HALDENAUTH_HALDENAUTHHOST_H_
#define HALDEN_PLATFORM_HALDENAUTH_HALDENAUTHHOST_H_

#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of HaldenAuthHostVerify and HaldenAuthHostLookup. */
#define HALDENAUTH_HOST_OK 0
#define HALDENAUTH_HOST_DENIED (-1)      /* Verify: unknown user or wrong password */
#define HALDENAUTH_HOST_UNAVAILABLE (-2) /* the store cannot be opened */
#define HALDENAUTH_HOST_BAD_ARGUMENT (-3)
#define HALDENAUTH_HOST_NO_MEMORY (-4)
#define HALDENAUTH_HOST_UNKNOWN_USER (-5) /* Lookup: the store holds no such user */

/* The length of HaldenAuthHostUser::credentialDigest. */
#define HALDENAUTH_HOST_DIGEST_LENGTH 32

/* What the host learns about a user whose password was right.
 *
 * Layout (C, natural alignment; the same on every target):
 *   char* name | char** permissions | unsigned permissionCount |
 *   char* credential | char* salt | unsigned iterations |
 *   unsigned char credentialDigest[32] */
typedef struct HaldenAuthHostUser {
  /* The user's name as the store spells it, NUL-terminated. */
  char* name;
  /* The user's aggregate permissions (the union over its groups, "everyone"
   * included): permissionCount NUL-terminated names, in the form that the
   * host's GetAuthDetails hands the service. Null when the count is 0. */
  char** permissions;
  unsigned permissionCount;
  /* The stored credential text "$pbkdf2-sha256$<key>$<salt>$<iterations>"
   * (key and salt in standard base64). Its second "$"-token, the key, is the
   * credential the service's payload encryption uses. */
  char* credential;
  /* What a client needs to derive that key from the password:
   * PBKDF2-HMAC-SHA256(password, salt, iterations), 32 bytes. The salt is
   * given in standard base64, NUL-terminated. */
  char* salt;
  unsigned iterations;
  /* SHA-256 of the stored credential text, filled by both entries: it
   * changes whenever the credential does (a password set anew, the user
   * removed and created again), so a host can tell that the account is no
   * longer the one a session logged in to, without holding the credential. */
  unsigned char credentialDigest[HALDENAUTH_HOST_DIGEST_LENGTH];
} HaldenAuthHostUser;

/* Checks `password` for `userName` (letter case of the name ignored).
 * Returns HALDENAUTH_HOST_OK and fills *user; otherwise one of the negative
 * results, with *user all null and zero. An unknown user takes as long as a
 * wrong password and gives the same result. REQUIRES: all three non-null
 * (else HALDENAUTH_HOST_BAD_ARGUMENT). */
__attribute__((visibility("default"))) int HaldenAuthHostVerify(const char* userName,
                                                                const char* password,
                                                                HaldenAuthHostUser* user);

/* Looks up the user `userName` (letter case of the name ignored) in the
 * store as it is now, for a request of a session whose password was checked
 * earlier: fills the name, the permissions and the credential digest of *user
 * as HaldenAuthHostVerify does, leaving the credential and the salt null and
 * the iterations 0. A user removed, or a permission granted or taken away, shows
 * in the next lookup. Returns HALDENAUTH_HOST_OK, HALDENAUTH_HOST_UNKNOWN_USER
 * when the store holds no user of that name, or another negative result;
 * *user is then all null and zero. REQUIRES: both non-null (else
 * HALDENAUTH_HOST_BAD_ARGUMENT). */
__attribute__((visibility("default"))) int HaldenAuthHostLookup(const char* userName,
                                                                HaldenAuthHostUser* user);

/* Why the last change that the calling thread made through the library could
 * not be written to the store file ("cannot create a file beside
 * /data/haldenauth-store.xml: No space left on device"), or null when none
 * failed since the previous call on this thread; taking it forgets it. The
 * text comes from malloc and belongs to the caller. A host calls it after a
 * request to say in its log why a write was refused. */
__attribute__((visibility("default"))) char* HaldenAuthHostTakeWriteFailure(void);

/* Frees every block of *user, wiping the credential text first, and sets it
 * all to null and zero. */
static inline void HaldenAuthHostUserRelease(HaldenAuthHostUser* user) {
  unsigned i;
  for (i = 0; i < user->permissionCount; ++i) free(user->permissions[i]);
  free(user->permissions);
  free(user->name);
  if (user->credential != NULL) {
    volatile char* wipe = user->credential;
    while (*wipe != '\0') *wipe++ = '\0';
  }
  free(user->credential);
  free(user->salt);
  user->name = NULL;
  user->permissions = NULL;
  user->permissionCount = 0;
  user->credential = NULL;
  user->salt = NULL;
  user->iterations = 0;
  memset(user->credentialDigest, 0, sizeof user->credentialDigest);
}

/* The functions' types and symbol names, for hosts that look them up. */
typedef int HaldenAuthHostVerifyFunction(const char* userName, const char* password,
                                         HaldenAuthHostUser* user);
#define HALDENAUTH_HOST_VERIFY_SYMBOL "HaldenAuthHostVerify"
typedef int HaldenAuthHostLookupFunction(const char* userName, HaldenAuthHostUser* user);
#define HALDENAUTH_HOST_LOOKUP_SYMBOL "HaldenAuthHostLookup"
typedef char* HaldenAuthHostTakeWriteFailureFunction(void);
#define HALDENAUTH_HOST_TAKE_WRITE_FAILURE_SYMBOL "HaldenAuthHostTakeWriteFailure"

#ifdef __cplusplus
}
#endif

#endif /* HALDEN_PLATFORM_HALDENAUTH_HALDENAUTHHOST_H_ */
