// The request inputs that handlers read before anything else: the XML
// declaration skipped in front of a posted XML field (the field in a block
// of exactly its length and the string's NUL, as handlers pass it), and the
// permission check over a fuzzed session user and granted names, read
// through the host runtime from a scripted request.
//
// Input: a mode byte, then the pieces (FuzzInput.h) field text, user name
// asked about, session user, required permission, and the granted names
// (the rest, one piece each).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authsvc/RequestInputs.h"
#include "foundation/StringBase.h"
#include "foundation/StringCompare.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

void CheckDeclaration(const std::string& text) {
  const size_t n = text.size();
  std::unique_ptr<char[]> block(new char[n + 1]);
  std::memcpy(block.get(), text.data(), n);
  block[n] = '\0';
  char* begin = block.get();
  char* end = begin + n;
  char* cursor = begin;
  const int result = authsvc::SkipXmlDeclaration(&cursor, end);
  FUZZ_CHECK(result == 0 || result == -1);
  if (result != 0) return;
  // On the byte after "?>", past "<?xml", with no NUL skipped on the way.
  FUZZ_CHECK(cursor >= begin + 7 && cursor <= end);
  FUZZ_CHECK(cursor[-2] == '?' && cursor[-1] == '>');
  FUZZ_CHECK(std::memchr(begin, '\0', static_cast<size_t>(cursor - begin)) == nullptr);
  const char* open = static_cast<const char*>(std::memchr(begin, '<', n));
  FUZZ_CHECK(open != nullptr && std::memcmp(open, "<?xml", 5) == 0);
  // The first '?' after "<?xml" is the one of "?>".
  FUZZ_CHECK(std::memchr(open + 5, '?', static_cast<size_t>(cursor - open) - 5) == cursor - 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x4000) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.Byte();
  CheckDeclaration(input.Piece());

  const std::string userName = input.Piece();
  const std::string user = input.Piece();
  const std::string permission = input.Piece();
  std::vector<std::string> granted;
  while (!input.Empty() && granted.size() < 64) granted.push_back(input.Piece());

  quillon::ScriptedRequest request;
  if (mode & 1) request.SetUser(user);
  request.SetPermissions(granted);
  if (mode & 2) request.FailAuthDetails(5);
  bool isSelf = true;
  bool hasPermission = true;
  const char* const required = permission.c_str();
  const int result = authsvc::CheckPermission(
      request.Handle(), (mode & 4) ? nullptr : userName.c_str(), required, &isSelf, &hasPermission);
  if (result != 0) {
    FUZZ_CHECK(!isSelf && !hasPermission);
    return 0;
  }
  // Names are compared as C text, ignoring case.
  FUZZ_CHECK(isSelf == ((mode & 1) && !(mode & 4) &&
                        halden::kel::CompareNoCase(user.c_str(), userName.c_str()) == 0));
  bool expected = false;
  for (const std::string& name : granted) {
    expected = expected || halden::kel::CompareNoCase(required, name.c_str()) == 0;
  }
  FUZZ_CHECK(hasPermission == expected);
  return 0;
}
