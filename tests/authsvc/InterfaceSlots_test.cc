// Pins the virtual-table slot of every operation that the service calls on the
// authentication library's objects and on the host's request information.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

#include "authsvc/HostRuntime.h"
#include "authsvc/authlib/AuthLib.h"

namespace {

// A pointer to member function in the Itanium C++ ABI: {ptr, adj}. For a
// virtual function ptr is 1 + the slot's byte offset in the virtual table;
// the ARM C++ ABI keeps the byte offset in ptr and marks "virtual" in adj's
// lowest bit instead, since code addresses may be odd there.
struct MemberFunctionPointer {
  uintptr_t ptr;
  ptrdiff_t adj;
};

// The virtual slot that f names, or -1 when f is not virtual (or the offset
// is not a whole slot).
template <typename F>
long SlotOf(F f) {
  static_assert(sizeof(F) == sizeof(MemberFunctionPointer), "Itanium member pointer");
  MemberFunctionPointer m;
  std::memcpy(&m, &f, sizeof m);
#if defined(__arm__)
  if ((m.adj & 1) == 0) return -1;
  const uintptr_t offset = m.ptr;
#else
  if ((m.ptr & 1) == 0 || m.adj != 0) return -1;
  const uintptr_t offset = m.ptr - 1;
#endif
  if (offset % sizeof(void*) != 0) return -1;
  return static_cast<long>(offset / sizeof(void*));
}

struct SlotRow {
  const char* operation;
  long expected;
  long actual;
};

#define ROW(Class, Operation, slot) \
  SlotRow { #Class "::" #Operation, slot, SlotOf(&Class::Operation) }

TEST(InterfaceSlots, EveryOperationSitsAtItsSlot) {
  using namespace authlib;  // NOLINT: keeps the table readable
  const SlotRow rows[] = {
      ROW(AuthObject, AddRef, 0),
      ROW(AuthObject, Release, 1),
      ROW(AuthObject, Serialize, 2),
      // The roots and their accessors.
      ROW(AuthService, GetUserDatabase, 4),
      ROW(AuthServiceV2, GetUserDatabase, 6),
      ROW(AccountService, GetAccountStore, 7),
      // Databases.
      ROW(UserDatabase, GetUser, 4),
      ROW(UserDatabase, GetGroup, 5),
      ROW(UserDatabase, GetUsers, 7),
      ROW(UserDatabase, GetGroups, 8),
      ROW(UserDatabase, GetPermissions, 9),
      ROW(UserDatabase, GetAggregateUserPermissions, 10),
      ROW(UserDatabase, GetUserGroups, 11),
      ROW(UserDatabase, GetAuthDB, 12),
      ROW(UserDatabase, SetUser, 15),
      ROW(UserDatabase, SetAuthDB, 16),
      ROW(UserDatabaseV2, GetAuthDB2, 28),
      ROW(UserDatabaseV2, SetAuthDB2, 29),
      // Parsers.
      ROW(AuthXmlParser, ParseUser, 4),
      ROW(AuthXmlParser, ParseUsers, 7),
      ROW(AuthXmlParser, ParseGroups, 8),
      ROW(AuthXmlParser, ParsePermissions, 9),
      ROW(AuthXmlParserV2, ParsePermissions, 11),
      ROW(AuthXmlParserV2, ParseGroups, 13),
      ROW(AuthXmlParserV2, ParseUsers, 15),
      // Accounts.
      ROW(AccountStore, FindUser, 21),
      ROW(AccountStore, SaveUser, 34),
      ROW(AccountUser, GetCredential, 14),
      ROW(AuthCredential, SetPassword, 6),
      // Data objects.
      ROW(AuthUser, GetName, 7),
      ROW(AuthUser, GetCredentialText, 10),
      ROW(AuthGroupList, Append, 9),
      ROW(AuthGroup, Serialize, 2),
      ROW(AuthUserList, Serialize, 2),
      ROW(AuthGroupList, Serialize, 2),
      ROW(AuthPermissionList, Serialize, 2),
      ROW(AuthUserListV2, Serialize, 2),
      ROW(AuthGroupListV2, Serialize, 2),
      ROW(AuthPermissionListV2, Serialize, 2),
      ROW(UserDatabaseV2, Release, 1),
      // The host's request information.
      ROW(HostRequestInfo, GetMethodName, 3),
  };
  for (const SlotRow& row : rows) {
    SCOPED_TRACE(row.operation);
    EXPECT_EQ(row.actual, row.expected);
  }
}

#undef ROW

// Every interface begins with AuthObject at offset 0, so a pointer to it is a
// pointer to its AuthObject and one virtual-table pointer leads the object.
template <typename T>
constexpr bool IsInterface() {
  return std::is_base_of<authlib::AuthObject, T>::value && std::is_abstract<T>::value &&
         !std::has_virtual_destructor<T>::value && !std::is_copy_constructible<T>::value;
}
static_assert(IsInterface<authlib::AuthService>() && IsInterface<authlib::AuthServiceV2>() &&
                  IsInterface<authlib::AccountService>() && IsInterface<authlib::AuthXmlParser>() &&
                  IsInterface<authlib::AuthXmlParserV2>() && IsInterface<authlib::UserDatabase>() &&
                  IsInterface<authlib::UserDatabaseV2>() && IsInterface<authlib::AccountStore>() &&
                  IsInterface<authlib::AccountUser>() && IsInterface<authlib::AuthCredential>() &&
                  IsInterface<authlib::AuthUser>() && IsInterface<authlib::AuthGroup>() &&
                  IsInterface<authlib::AuthUserList>() && IsInterface<authlib::AuthGroupList>() &&
                  IsInterface<authlib::AuthPermissionList>() &&
                  IsInterface<authlib::AuthUserListV2>() &&
                  IsInterface<authlib::AuthGroupListV2>() &&
                  IsInterface<authlib::AuthPermissionListV2>(),
              "library interfaces");
static_assert(sizeof(authlib::AuthGroupList) == sizeof(void*), "one vptr, no data");

// The loader calls the entry through this type.
static_assert(std::is_same<decltype(&GetInterface), authlib::GetInterfaceFunction*>::value,
              "GetInterface type");

}  // namespace
