// The host runtime through the functions that libquillon.so.13 exports, over
// a scripted request.
#include "authsvc/HostRuntime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/quillon/ScriptedRequest.h"

namespace {

using quillon::ScriptedRequest;
using CallKind = quillon::ScriptedRequest::CallKind;
using ReadFunction = int (*)(HostRequestHandle, const char*, char*, unsigned*);

// Fills buffers before a call; a byte that still holds it afterwards was not written. No value
// read in these tests contains it.
constexpr char kSentinel = '\x5A';

// Pairs an exported read function with the setter that scripts its values, so one test body covers
// both sources. A further reader with the same size protocol needs only another row in kReaders.
struct Reader {
  const char* what;
  ReadFunction read;
  void (ScriptedRequest::*set)(const std::string&, const std::string&);
};

const Reader kReaders[] = {
    {"form data", &ReadFormData_C_REST_HALDEN_VELO_, &ScriptedRequest::SetFormField},
    {"request variable", &ReadRequestVariable_C_REST_HALDEN_VELO_,
     &ScriptedRequest::SetRequestVariable},
};

TEST(HostRuntime, IsLoadedUnderItsSonameAndExportsTheSevenFunctions) {
  // RTLD_NOLOAD returns a handle only if the library is already in the process under this soname.
  // A null result means that the test was not linked to it, and no second copy is loaded to hide
  // that.
  void* library = dlopen("libquillon.so.13", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  const struct {
    const char* name;
    void* address;
  } rows[] = {
      {"ReadFormData_C_REST_HALDEN_VELO_",
       reinterpret_cast<void*>(&ReadFormData_C_REST_HALDEN_VELO_)},
      {"ReadRequestVariable_C_REST_HALDEN_VELO_",
       reinterpret_cast<void*>(&ReadRequestVariable_C_REST_HALDEN_VELO_)},
      {"GetAuthDetails_C_REST_HALDEN_VELO_",
       reinterpret_cast<void*>(&GetAuthDetails_C_REST_HALDEN_VELO_)},
      {"SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_",
       reinterpret_cast<void*>(&SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_)},
      {"SetHTTPResponseMimeType_C_REST_HALDEN_VELO_",
       reinterpret_cast<void*>(&SetHTTPResponseMimeType_C_REST_HALDEN_VELO_)},
      {"WriteOutput_C_REST_HALDEN_VELO_",
       reinterpret_cast<void*>(&WriteOutput_C_REST_HALDEN_VELO_)},
      {"SetHTTPResponseCode_HALDEN_VELO_",
       reinterpret_cast<void*>(&SetHTTPResponseCode_HALDEN_VELO_)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Equal addresses show that the functions the tests call directly are the library's exports
    // and not copies linked into the test.
    EXPECT_EQ(dlsym(library, row.name), row.address);
  }
  // Gives back the reference that dlopen added; the library stays loaded because the test program
  // itself depends on it.
  dlclose(library);
}

// The first call of the protocol: size 0, no buffer.
TEST(HostRuntime, SizeQueryTellsMissingEmptyAndNonEmptyValues) {
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.what);
    ScriptedRequest request;
    (request.*reader.set)("empty", "");
    (request.*reader.set)("name", "alice");
    unsigned size = 0;
    // All three queries return nonzero, so the return value alone cannot tell the cases apart; the
    // size does. A missing value leaves it at 0.
    EXPECT_NE(reader.read(request.Handle(), "missing", nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    size = 0;
    EXPECT_NE(reader.read(request.Handle(), "empty", nullptr, &size), 0);
    // An empty value still needs its NUL, which is what separates it from a missing one.
    EXPECT_EQ(size, 1u);
    size = 0;
    EXPECT_NE(reader.read(request.Handle(), "name", nullptr, &size), 0);
    // Five characters of "alice" and the NUL.
    EXPECT_EQ(size, 6u);
  }
}

TEST(HostRuntime, SecondCallWritesTheValueAndANulWithinTheSizeGiven) {
  // The second value has a NUL in the middle, so its size must come from the stored length: 3 + 1
  // = 4, where strlen would lead to 2. The last one is long enough to show a small fixed buffer.
  const std::string values[] = {"alice", std::string("a\0b", 3), "x", std::string(300, 'v')};
  for (const Reader& reader : kReaders) {
    for (const std::string& value : values) {
      SCOPED_TRACE(std::string(reader.what) + ", " + std::to_string(value.size()) + " bytes");
      ScriptedRequest request;
      (request.*reader.set)("field", value);
      unsigned size = 0;
      ASSERT_NE(reader.read(request.Handle(), "field", nullptr, &size), 0);
      ASSERT_EQ(size, value.size() + 1);
      // One byte short: no room, nothing written, the needed size given back.
      std::vector<char> buffer(size + 8, kSentinel);
      // For "alice" the query gives 6, the buffer has 14 bytes and the call is told 5. It must
      // refuse, put 6 back into shortSize and leave all 14 bytes as they were, with no cut-off
      // value.
      unsigned shortSize = size - 1;
      EXPECT_EQ(reader.read(request.Handle(), "field", buffer.data(), &shortSize),
                quillon::kNoRoom);
      EXPECT_EQ(shortSize, size);
      EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), kSentinel));
      // Exactly the size: the value and its NUL, nothing after.
      unsigned exactSize = size;
      EXPECT_EQ(reader.read(request.Handle(), "field", buffer.data(), &exactSize), 0);
      // Compared by length, since a comparison as a C string would end at the NUL inside the
      // second value.
      EXPECT_EQ(std::string(buffer.data(), value.size()), value);
      EXPECT_EQ(buffer[value.size()], '\0');
      // The eight spare bytes lie inside the vector, so a write past the given size shows up here
      // as a changed byte.
      for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kSentinel);
    }
  }
}

TEST(HostRuntime, EmptyValueReadsAsJustTheNul) {
  ScriptedRequest request;
  request.SetFormField("empty", "");
  char buffer[2] = {kSentinel, kSentinel};
  // One byte is exactly enough for an empty value, so this is a successful read and not a size
  // query.
  unsigned size = 1;
  EXPECT_EQ(ReadFormData_C_REST_HALDEN_VELO_(request.Handle(), "empty", buffer, &size), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], kSentinel);
  unsigned none = 0;
  // Here a buffer is given but its size is 0. The outcome is that of a size query: no room, and
  // the needed size of 1 handed back.
  EXPECT_EQ(ReadFormData_C_REST_HALDEN_VELO_(request.Handle(), "empty", buffer, &none),
            quillon::kNoRoom);
  EXPECT_EQ(none, 1u);
}

TEST(HostRuntime, ReadRefusesMissingArgumentsAndPassesHostFailuresOn) {
  ScriptedRequest request;
  request.SetFormField("user", "bob");
  // The field reports its size once and then fails with 77. That imitates a host that breaks
  // between the two calls of the protocol, after the caller has already made its buffer.
  request.FailFormField("user", 77, 1);  // reported once, then not delivered
  char buffer[8];
  unsigned size = 0;
  // The handle, the name and the size pointer are left out in turn. Only the value buffer may be
  // null, because that is how the size is asked for.
  EXPECT_EQ(ReadFormData_C_REST_HALDEN_VELO_(nullptr, "user", nullptr, &size),
            quillon::kBadArgument);
  EXPECT_EQ(ReadFormData_C_REST_HALDEN_VELO_(request.Handle(), nullptr, nullptr, &size),
            quillon::kBadArgument);
  EXPECT_EQ(ReadFormData_C_REST_HALDEN_VELO_(request.Handle(), "user", nullptr, nullptr),
            quillon::kBadArgument);
  EXPECT_EQ(ReadFormData_C_REST_HALDEN_VELO_(request.Handle(), "user", nullptr, &size),
            quillon::kNoRoom);
  // "bob" and its NUL. The same variable then goes into the second call, as a caller would do it.
  EXPECT_EQ(size, 4u);
  // The host's own code comes through unchanged and is not turned into one of the runtime's codes.
  EXPECT_EQ(ReadFormData_C_REST_HALDEN_VELO_(request.Handle(), "user", buffer, &size), 77);
  // Only the two calls with all their arguments reached the request.
  EXPECT_EQ(request.Count(CallKind::kFindFormField), 2u);
}

// Frees what GetAuthDetails handed out, as a caller must: with free.
void FreeAuthDetails(char* user, char** permissions, unsigned count, char* secret) {
  std::free(user);
  // The strings go before the array that holds their pointers. The null test keeps the loop from
  // indexing an array that was not handed out; free itself accepts null.
  for (unsigned i = 0; permissions != nullptr && i < count; ++i) std::free(permissions[i]);
  std::free(permissions);
  std::free(secret);
}

TEST(HostRuntime, AuthDetailsHandsOutMallocBlocksForTheOutputsAsked) {
  ScriptedRequest request;
  request.SetUser("alice");
  request.SetPermissions({"getdb", "SetDB"});
  // The length is given because the secret starts with a NUL: two control bytes, six letters and
  // 0xFF make 9. Built from the literal alone, the string would be empty.
  const std::string secret("\x00\x01secret\xFF", 9);
  request.SetSecret(secret);

  char* user = nullptr;
  char** permissions = nullptr;
  unsigned count = 0;
  char* secretBlock = nullptr;
  int secretLength = 0;
  // The two outputs between the user and the permissions are passed as null here and in the other
  // calls, so these tests say nothing about them.
  ASSERT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(request.Handle(), &user, nullptr, nullptr,
                                               &permissions, &count, &secretBlock, &secretLength),
            0);
  ASSERT_NE(user, nullptr);
  EXPECT_STREQ(user, "alice");
  ASSERT_EQ(count, 2u);
  ASSERT_NE(permissions, nullptr);
  EXPECT_STREQ(permissions[0], "getdb");
  // The name keeps its capitals; the runtime hands permissions on as they were set and does not
  // fold their case.
  EXPECT_STREQ(permissions[1], "SetDB");
  // Checked with ASSERT because the next line reads nine bytes from the block.
  ASSERT_EQ(secretLength, 9);
  EXPECT_EQ(std::string(secretBlock, 9), secret);
  FreeAuthDetails(user, permissions, count, secretBlock);

  // Only the user: nothing else is allocated (the leak check would tell).
  user = nullptr;
  ASSERT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(request.Handle(), &user, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr),
            0);
  EXPECT_STREQ(user, "alice");
  std::free(user);

  // Only the secret.
  secretBlock = nullptr;
  // Cleared, so that the length checked below comes from this call and not from the first one.
  secretLength = 0;
  ASSERT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(request.Handle(), nullptr, nullptr, nullptr, nullptr,
                                               nullptr, &secretBlock, &secretLength),
            0);
  EXPECT_EQ(std::string(secretBlock, secretLength), secret);
  std::free(secretBlock);
  // Asking for fewer outputs still makes one call to the request each time, so the three calls
  // count as three.
  EXPECT_EQ(request.Count(CallKind::kGetAuthDetails), 3u);
}

TEST(HostRuntime, AuthDetailsOfAnAnonymousSessionAreNull) {
  ScriptedRequest request;
  // The outputs start with values that are neither null nor 0. Were they cleared beforehand, a
  // function that left them untouched would pass as well.
  char* user = reinterpret_cast<char*>(&request);  // preset: must be overwritten
  char** permissions = reinterpret_cast<char**>(&request);
  unsigned count = 9;
  char* secret = reinterpret_cast<char*>(&request);
  int secretLength = 9;
  // Having no user is a success with empty outputs, not an error, so callers have to look at the
  // user pointer as well as the return code.
  ASSERT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(request.Handle(), &user, nullptr, nullptr,
                                               &permissions, &count, &secret, &secretLength),
            0);
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(permissions, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(secret, nullptr);
  EXPECT_EQ(secretLength, 0);
}

TEST(HostRuntime, FailedAuthDetailsHandOutNothing) {
  ScriptedRequest request;
  request.SetUser("alice");
  request.SetPermissions({"getdb"});
  request.SetSecret("0123456789abcdef0123456789abcdef");
  // The user, permissions and secret are all set, so the empty outputs below are due to the
  // failure and not to a lack of data.
  request.FailAuthDetails(42);
  char* user = nullptr;
  char** permissions = nullptr;
  unsigned count = 0;
  char* secret = nullptr;
  int secretLength = 0;
  EXPECT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(request.Handle(), &user, nullptr, nullptr,
                                               &permissions, &count, &secret, &secretLength),
            42);
  // A caller that gives up on a nonzero code frees nothing, so any block handed out together with
  // a failure would leak.
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(permissions, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(secret, nullptr);
  EXPECT_EQ(GetAuthDetails_C_REST_HALDEN_VELO_(nullptr, &user, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr),
            quillon::kBadArgument);
}

TEST(HostRuntime, ResponseCallsAreRecordedInOrder) {
  ScriptedRequest request;
  const HostRequestHandle handle = request.Handle();
  // Starts with a NUL, so the write below keeps all three bytes only if the runtime goes by the
  // length it is given.
  const std::string cipher("\x00\x10\xFF", 3);
  EXPECT_EQ(SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_(handle, "X-HALDEN-AUTH-PARAMS", "x=AAAA"),
            0);
  EXPECT_EQ(WriteOutput_C_REST_HALDEN_VELO_(handle, cipher.data(), 3), 0);
  EXPECT_EQ(SetHTTPResponseMimeType_C_REST_HALDEN_VELO_(handle, "text/xml"), 0);
  EXPECT_EQ(WriteOutput_C_REST_HALDEN_VELO_(handle, "<a/>", 4), 0);
  EXPECT_EQ(SetHTTPResponseCode_HALDEN_VELO_(handle, 200), 0);

  // The order is the order of the calls, with nothing sorted or merged: the MIME type stays
  // between the two writes although output had already begun.
  EXPECT_EQ(
      request.ResponseOrder(),
      (std::vector<CallKind>{CallKind::kSetHeader, CallKind::kWriteOutput, CallKind::kSetMimeType,
                             CallKind::kWriteOutput, CallKind::kSetStatusCode}));
  const auto& calls = request.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].name, "X-HALDEN-AUTH-PARAMS");
  EXPECT_EQ(calls[0].value, "x=AAAA");
  EXPECT_EQ(calls[1].value, cipher);
  EXPECT_EQ(calls[2].value, "text/xml");
  EXPECT_EQ(calls[3].value, "<a/>");
  EXPECT_EQ(calls[4].code, 200);
  // The body is the two writes joined, 3 + 4 = 7 bytes, while the list of calls keeps them apart.
  EXPECT_EQ(request.Body(), cipher + "<a/>");
  EXPECT_EQ(request.Header("X-HALDEN-AUTH-PARAMS"), "x=AAAA");
  EXPECT_EQ(request.MimeType(), "text/xml");
  EXPECT_EQ(request.StatusCode(), 200);
  EXPECT_EQ(request.Count(CallKind::kWriteOutput), 2u);
  EXPECT_EQ(request.Count(CallKind::kSetStatusCode), 1u);

  // Missing arguments reach nothing.
  EXPECT_EQ(SetHTTPResponseCode_HALDEN_VELO_(nullptr, 500), quillon::kBadArgument);
  // A null pointer with a length of 1 is refused before the request sees it.
  EXPECT_EQ(WriteOutput_C_REST_HALDEN_VELO_(handle, nullptr, 1), quillon::kBadArgument);
  EXPECT_EQ(SetHTTPResponseMimeType_C_REST_HALDEN_VELO_(handle, nullptr), quillon::kBadArgument);
  EXPECT_EQ(SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_(handle, "X", nullptr),
            quillon::kBadArgument);
  // Still the five calls from above: a refused call is not recorded, so a test that counts calls
  // sees just those that got through.
  EXPECT_EQ(request.Calls().size(), 5u);
}

TEST(HostRuntime, ScriptedRequestReportsItsMethodName) {
  ScriptedRequest request;
  request.SetMethodName(L"GetUsers");
  const halden::kel::WideString& name = request.Info()->GetMethodName();
  // Compared by pointer and length together, so a wrong length in the wide string fails here even
  // if the characters are right.
  EXPECT_EQ(std::wstring(name.CStr(), name.Length()), L"GetUsers");
}

}  // namespace
