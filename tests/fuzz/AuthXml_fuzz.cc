// Our authentication library's XML parsers on arbitrary text: the
// first-generation parser (interface 1236: one user, users, groups,
// permissions), the second-generation one (1239: permissions, groups,
// users), both reached through GetInterface as the service reaches them,
// and the reader of the store file. The text is a heap block of exactly its
// length (the parsers take no NUL). What a parse accepts must write back
// with the exact size it announces, and that text must parse again to the
// same text.
//
// Input: a byte that picks the parser, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "authsvc/authlib/AuthLists.h"
#include "authsvc/authlib/AuthObject.h"
#include "authsvc/authlib/AuthUser.h"
#include "authsvc/authlib/AuthXmlParser.h"
#include "authsvc/authlib/AuthXmlParserV2.h"
#include "authsvc/authlib/GetInterface.h"
#include "platform/haldenauth/Records.h"
#include "platform/haldenauth/Vocabulary.h"
#include "tests/fuzz/FuzzDirectory.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

authlib::AuthXmlParser* g_Parser = nullptr;
authlib::AuthXmlParserV2* g_ParserV2 = nullptr;

// The object's XML through the two Serialize calls, into a block of exactly
// the announced size.
std::string Written(authlib::AuthObject* object) {
  char* none = nullptr;
  const uint32_t size = object->Serialize(&none, nullptr);
  FUZZ_CHECK(none == nullptr);
  std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
  char* cursor = block.get();
  FUZZ_CHECK(object->Serialize(&cursor, block.get() + size) == size);
  FUZZ_CHECK(cursor == block.get() + size);
  return std::string(block.get(), size);
}

// A parse of [begin, end) by `which`, written back; false when refused.
bool ParseAndWrite(int which, const char* begin, const char* end, std::string* xml) {
  authlib::AuthObject* object = nullptr;
  switch (which) {
    case 0:
      object = g_Parser->ParseUser(begin, end);
      break;
    case 1:
      object = g_Parser->ParseUsers(begin, end);
      break;
    case 2:
      object = g_Parser->ParseGroups(begin, end);
      break;
    case 3:
      object = g_Parser->ParsePermissions(begin, end);
      break;
    case 4:
      object = g_ParserV2->ParsePermissions(begin, end);
      break;
    case 5:
      object = g_ParserV2->ParseGroups(begin, end);
      break;
    default:
      object = g_ParserV2->ParseUsers(begin, end);
      break;
  }
  if (object == nullptr) return false;
  FUZZ_CHECK(object->AddRef() == 1);
  *xml = Written(object);
  FUZZ_CHECK(object->Release() == 0);
  return true;
}

void CheckParser(int which, const char* begin, const char* end) {
  std::string xml;
  if (!ParseAndWrite(which, begin, end, &xml)) return;
  std::string again;
  FUZZ_CHECK(ParseAndWrite(which, xml.data(), xml.data() + xml.size(), &again));
  FUZZ_CHECK(again == xml);
}

void CheckStore(const std::string& text) {
  haldenauth::Database db;
  std::string error;
  if (!haldenauth::ParseStore(text, &db, &error)) return;
  if (!haldenauth::Normalize(&db).empty()) return;
  const haldenauth::SecretString stored = haldenauth::StoreText(db);
  haldenauth::Database again;
  FUZZ_CHECK(haldenauth::ParseStore(stored, &again, &error));
  FUZZ_CHECK(haldenauth::Normalize(&again).empty());
  FUZZ_CHECK(haldenauth::StoreText(again) == stored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A store of its own on tmpfs; new credentials at the lowest iteration
  // count, so that password attributes stay cheap.
  setenv("HALDENAUTH_STORE", (fuzz::ScratchDirectory() + "/store.xml").c_str(), 1);
  setenv("HALDENAUTH_ADMIN_PASSWORD", "fuzz-admin-password", 1);
  setenv("HALDENAUTH_PBKDF2_ITERATIONS", "1000", 1);
  authlib::AuthObject* v1 = GetInterface(authlib::kAuthXmlParserVersion);
  authlib::AuthObject* v2 = GetInterface(authlib::kAuthXmlParserV2Version);
  FUZZ_CHECK(v1 != nullptr && v2 != nullptr);
  g_Parser = static_cast<authlib::AuthXmlParser*>(v1);
  g_ParserV2 = static_cast<authlib::AuthXmlParserV2*>(v2);
  g_Parser->AddRef();
  g_ParserV2->AddRef();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10000) return 0;
  const int which = data[0] % 8;
  const size_t n = size - 1;
  std::unique_ptr<char[]> text(new char[n == 0 ? 1 : n]);
  std::memcpy(text.get(), data + 1, n);
  if (which == 7) {
    CheckStore(std::string(text.get(), n));
  } else {
    CheckParser(which, text.get(), text.get() + n);
  }
  return 0;
}
