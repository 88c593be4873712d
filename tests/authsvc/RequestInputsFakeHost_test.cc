// Request inputs and the permission check against a host whose every answer
// the test sets: this program defines the host functions that they call, in
// place of the host runtime's.
#include "authsvc/RequestInputs.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "authsvc/HostRuntime.h"
#include "foundation/StringBase.h"

namespace {

using halden::kel::LocaleString;

// How the host answers the two calls of one read.
struct ReadScript {
  int firstResult;
  // Announced size in bytes with the NUL counted: 4 for "abc", 1 for an empty value, 0 for no
  // value.
  unsigned firstSize;
  int secondResult;
  std::string value;  // written by the second call, with a NUL
};

// Holds the scripted answers of one host and records what the code under test asked of it. The
// handle is the object's own address, so the C functions below find their host without any global
// state, and each test can use a fresh one.
struct FakeHost {
  std::map<std::string, ReadScript> formFields;
  std::map<std::string, ReadScript> variables;
  int reads = 0;
  // Size passed in with the filling call, kept so that a test can compare it with the announced
  // one.
  unsigned secondCallSize = 0;

  // GetAuthDetails: what it hands out (malloc blocks) and reports.
  int authResult = 0;
  const char* user = nullptr;
  std::vector<std::string> permissions;
  // Hands out a null array instead of an allocated one, which differs from an allocated array with
  // no names.
  bool nullArray = false;
  // Set apart from permissions.size(), so the host can hand out more names than it reports.
  unsigned reportedCount = 0;
  bool askedForSecret = false;
  std::vector<char*> unreported;  // handed out beyond the reported count

  // Valid only while this object lives and stays in place, because From casts the handle straight
  // back.
  HostRequestHandle Handle() { return reinterpret_cast<HostRequestHandle>(this); }
  static FakeHost& From(HostRequestHandle handle) { return *reinterpret_cast<FakeHost*>(handle); }

  // Plays both calls of the protocol. A null buffer is the size query and gets firstSize with
  // firstResult; any other buffer is filled and gets secondResult. An unknown name gives size 0
  // with a nonzero result. The filling call needs a size of at least 1, as the last byte is kept
  // for the NUL.
  int Read(std::map<std::string, ReadScript>& values, const char* name, char* buffer,
           unsigned* size) {
    ++reads;
    auto it = values.find(name);
    if (it == values.end()) {
      *size = 0;
      return 2;
    }
    const ReadScript& script = it->second;
    if (buffer == nullptr) {
      *size = script.firstSize;
      return script.firstResult;
    }
    secondCallSize = *size;
    // Exactly the announced bytes: a smaller buffer shows under ASan.
    const size_t n = std::min<size_t>(script.value.size(), *size - 1);
    std::memcpy(buffer, script.value.data(), n);
    // Zeroes the rest of the buffer, which also ends the value: "abc" with size 4 copies 3 bytes
    // and sets one zero.
    std::memset(buffer + n, 0, *size - n);
    return script.secondResult;
  }
};

// Uses malloc because the receiver gives the block back with free. The size includes the NUL.
char* Copy(const std::string& s) {
  char* block = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(block, s.c_str(), s.size() + 1);
  return block;
}

}  // namespace

extern "C" {

// C linkage and this exact signature let the linker bind the calls of the code under test to these
// definitions.
int ReadFormData_C_REST_HALDEN_VELO_(HostRequestHandle handle, const char* name, char* buffer,
                                     unsigned* size) {
  FakeHost& host = FakeHost::From(handle);
  return host.Read(host.formFields, name, buffer, size);
}

int ReadRequestVariable_C_REST_HALDEN_VELO_(HostRequestHandle handle, const char* name,
                                            char* buffer, unsigned* size) {
  FakeHost& host = FakeHost::From(handle);
  return host.Read(host.variables, name, buffer, size);
}

int GetAuthDetails_C_REST_HALDEN_VELO_(HostRequestHandle handle, char** userName, void*, void*,
                                       char*** permissions, unsigned* permissionCount,
                                       char** sessionSecret, int* sessionSecretLength) {
  FakeHost& host = FakeHost::From(handle);
  // Asking for either the secret or its length counts as asking.
  host.askedForSecret = sessionSecret != nullptr || sessionSecretLength != nullptr;
  // Handed out also on failure: whatever comes back is the caller's to free.
  if (userName != nullptr) *userName = host.user != nullptr ? Copy(host.user) : nullptr;
  if (permissions != nullptr) {
    if (host.nullArray) {
      *permissions = nullptr;
    } else {
      // The extra element keeps the request above zero bytes, where malloc may return null. An
      // empty list thus stays distinct from the null array.
      char** array =
          static_cast<char**>(std::malloc((host.permissions.size() + 1) * sizeof(char*)));
      for (size_t i = 0; i < host.permissions.size(); ++i) array[i] = Copy(host.permissions[i]);
      *permissions = array;
      // With three names and a reported count of 2, only the name at index 2 is noted here. The
      // caller can't know of it, so the test has to free it.
      for (size_t i = host.reportedCount; i < host.permissions.size(); ++i) {
        host.unreported.push_back(array[i]);
      }
    }
  }
  if (permissionCount != nullptr) *permissionCount = host.reportedCount;
  return host.authResult;
}

}  // extern "C"

namespace {

// --- The two-call read. ---

struct ReadRow {
  const char* name;
  ReadScript script;
  bool scripted;  // false: the host does not know the name
  int result;
  const char* out;  // what out holds afterwards (null: unspecified)
  // Expected host calls: 1 when the size query settles the result, 2 when the value was fetched.
  int reads;
  bool present;  // the host reported a value (an empty one included)
};

TEST(RequestInputs, TwoCallReadOfFieldsAndVariables) {
  const std::string value200(200, 'v');
  // The rows fix when a second call is made: only after a nonzero first result with a size above
  // 1. Size 1 is an empty value under either first result and clears out without fetching. Size 0,
  // or a zero result with a larger size such as 6, leaves out as it was and still returns 0.
  const ReadRow rows[] = {
      {"value", {1, 4, 0, "abc"}, true, 0, "abc", 2, true},
      {"long value", {1, 201, 0, value200}, true, 0, value200.c_str(), 2, true},
      {"empty value", {1, 1, 0, ""}, true, 0, "", 1, true},
      {"empty value, success first", {0, 1, 0, ""}, true, 0, "", 1, true},
      {"unknown to the host", {}, false, 0, "previous text", 1, false},
      {"no value", {1, 0, 0, ""}, true, 0, "previous text", 1, false},
      {"success first with a size", {0, 6, 0, "ignored"}, true, 0, "previous text", 1, false},
      {"success first without a size", {0, 0, 0, ""}, true, 0, "previous text", 1, false},
      {"second call fails", {1, 4, 7, "abc"}, true, 7, nullptr, 2, true},
  };
  // Runs the whole table twice, since form fields and request variables must follow the same
  // rules.
  for (int variable = 0; variable < 2; ++variable) {
    for (const ReadRow& row : rows) {
      SCOPED_TRACE(std::string(variable ? "variable: " : "form field: ") + row.name);
      FakeHost host;
      if (row.scripted) (variable ? host.variables : host.formFields)["f"] = row.script;
      LocaleString out("previous text");
      const int result = variable ? authsvc::ReadRequestVariableString(host.Handle(), "f", out)
                                  : authsvc::ReadFormDataString(host.Handle(), "f", out);
      EXPECT_EQ(result, row.result);
      EXPECT_EQ(host.reads, row.reads);
      if (row.reads == 2) {
        EXPECT_EQ(host.secondCallSize, row.script.firstSize);
      }
      if (row.out != nullptr) {
        EXPECT_STREQ(out.CStr(), row.out);
        EXPECT_EQ(out.Length(), std::strlen(row.out));
        EXPECT_EQ(out.CStr()[out.Length()], '\0');
      } else {
        // After a failed fetch out already has its new length, 3 for an announced 4, while its
        // content is left open.
        EXPECT_EQ(out.Length(), row.script.firstSize - 1);
      }
      if (!variable) {
        // The same read, telling a missing field from an empty one.
        FakeHost again;
        if (row.scripted) again.formFields["f"] = row.script;
        LocaleString text("previous text");
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // it unset.
        bool present = !row.present;
        EXPECT_EQ(authsvc::ReadFormDataString(again.Handle(), "f", text, &present), row.result);
        EXPECT_EQ(present, row.present);
        if (row.out != nullptr) {
          EXPECT_STREQ(text.CStr(), row.out);
        }
      }
    }
  }
}

TEST(RequestInputs, ValueWithNulKeepsItsAnnouncedLength) {
  FakeHost host;
  // The explicit 5 keeps the bytes after the NUL, which a string built from the bare literal would
  // lose. The announced size is 5 + 1.
  host.formFields["f"] = {1, 6, 0, std::string("ab\0cd", 5)};
  LocaleString out;
  ASSERT_EQ(authsvc::ReadFormDataString(host.Handle(), "f", out), 0);
  EXPECT_EQ(out.Length(), 5u);
  EXPECT_EQ(std::string(out.CStr(), out.Length()), std::string("ab\0cd", 5));
}

// --- HTTPS. ---

TEST(RequestInputs, IsHttpsRequest) {
  struct Row {
    const char* transport;  // null: no variable
    // Result of the fetch. With 3 the host still writes "https" into the buffer, yet the answer
    // must be false.
    int secondResult;
    bool https;
  };
  const Row rows[] = {
      {"https", 0, true},   {"HTTPS", 0, true},   {"hTtPs", 0, true}, {"http", 0, false},
      {"https ", 0, false}, {" https", 0, false}, {"", 0, false},     {nullptr, 0, false},
      {"httpsx", 0, false}, {"https", 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.transport != nullptr ? row.transport : "(none)");
    FakeHost host;
    if (row.transport != nullptr) {
      const std::string value = row.transport;
      // The size counts the NUL, so the empty transport announces 1: a variable that is present
      // but empty. The null row sets no variable at all.
      host.variables["REQUEST_TRANSPORT"] = {1, static_cast<unsigned>(value.size() + 1),
                                             row.secondResult, value};
    }
    EXPECT_EQ(authsvc::IsHttpsRequest(host.Handle()), row.https);
  }
}

// --- The XML declaration. ---

TEST(RequestInputs, SkipXmlDeclaration) {
  struct Row {
    std::string text;
    int result;
    size_t after;  // cursor offset on success
  };
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // Leading blanks are skipped and counted in the offset. The first '?' after "<?xml" must be
  // followed directly by '>', so "<?xml ? >" fails, and so does a '?' inside a quoted value. In
  // "<?xml?>>" the cursor stops at 7, before the second '>'.
  const Row rows[] = {
      {declaration + "<users/>", 0, declaration.size()},
      {" \t\r\n" + declaration + "<users/>", 0, declaration.size() + 4},
      {"<?xml?>", 0, 7},  // nothing between: the cursor ends at end
      {"<?xml?>>", 0, 7},
      {"<?xml", -1, 0},   // nothing after "<?xml"
      {"<?xml ", -1, 0},  // reaches end before any '?'
      {"<?xml version=\"1.0\"", -1, 0},
      {"<?xml ?", -1, 0},  // '?' is the last byte
      {"<?xml ? >", -1, 0},
      {"<?xml a='?'?><users/>", -1, 0},  // a '?' inside the values
      {std::string("<?xml \0?>", 9), -1, 0},
      {std::string("  \0<?xml?>", 10), -1, 0},
      {"<users/>", -1, 0},
      {"x<?xml?>", -1, 0},
      {"<?XML?>", -1, 0},
      {"", -1, 0},
      {"   ", -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Passing the length keeps the NUL bytes that two of the rows contain; both must be refused.
    LocaleString field(row.text.data(), static_cast<uint32_t>(row.text.size()));
    char* cursor = field.Begin();
    const int result = authsvc::SkipXmlDeclaration(&cursor, field.Begin() + field.Length());
    EXPECT_EQ(result, row.result);
    // The cursor is compared only on success, so its position after a failure is left open here.
    if (row.result == 0) {
      EXPECT_EQ(static_cast<size_t>(cursor - field.Begin()), row.after);
    }
  }
}

// --- The permission check. ---

struct PermissionRow {
  const char* name;
  int authResult;
  // The name the host reports as authenticated, null for nobody. The next field is the name the
  // caller asks about, which may also be null.
  const char* user;
  const char* userName;
  std::vector<std::string> permissions;
  bool nullArray;
  unsigned reportedCount;
  const char* permission;
  bool isSelf;
  bool hasPermission;
};

TEST(RequestInputs, CheckPermission) {
  // Both names are compared whole and without regard to case: "Alice" is "alice", but "bobby" is
  // not "bob" and "getdbx" does not grant "getdb". The two answers are independent, so bob can
  // hold a permission while asking about alice.
  const PermissionRow rows[] = {
      {"self and granted", 0, "Alice", "alice", {"getdb"}, false, 1, "getdb", true, true},
      {"granted in capitals", 0, "bob", "alice", {"GETDB"}, false, 1, "getdb", false, true},
      {"second of three", 0, "bob", "bob", {"x", "SetDb", "y"}, false, 3, "setdb", true, true},
      {"other permission", 0, "bob", "bob", {"getdb"}, false, 1, "setdb", true, false},
      {"prefix only", 0, "bob", "bob", {"getdbx", "get"}, false, 2, "getdb", true, false},
      {"no user name asked", 0, "bob", nullptr, {"getdb"}, false, 1, "getdb", false, true},
      {"nobody authenticated", 0, nullptr, "bob", {}, false, 0, "getdb", false, false},
      {"user name prefix", 0, "bobby", "bob", {}, false, 0, "getdb", false, false},
      {"empty list", 0, "bob", "bob", {}, false, 0, "getdb", true, false},
      {"null list", 0, "bob", "bob", {}, true, 0, "getdb", true, false},
      // Only the reported names count (and are freed): the third is not.
      {"beyond the count", 0, "bob", "bob", {"a", "b", "getdb"}, false, 2, "getdb", true, false},
      {"host fails", 5, "bob", "bob", {"getdb"}, false, 1, "getdb", false, false},
  };
  for (const PermissionRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeHost host;
    host.authResult = row.authResult;
    host.user = row.user;
    host.permissions = row.permissions;
    host.nullArray = row.nullArray;
    host.reportedCount = row.reportedCount;
    // Both start true, so each false in the table must have been written by the call, also in the
    // row where the host fails.
    bool isSelf = true;
    bool hasPermission = true;
    const char* const permission = row.permission;
    EXPECT_EQ(
        authsvc::CheckPermission(host.Handle(), row.userName, permission, &isSelf, &hasPermission),
        row.authResult);
    EXPECT_EQ(isSelf, row.isSelf);
    EXPECT_EQ(hasPermission, row.hasPermission);
    // The check must get by without the session secret, whatever the row.
    EXPECT_FALSE(host.askedForSecret);
    // The names beyond the count are still ours (the leak check sees them).
    for (char* name : host.unreported) std::free(name);
  }
}

}  // namespace
