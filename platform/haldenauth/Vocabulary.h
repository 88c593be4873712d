// The XML vocabularies of the two generations and of the store file
// (HaldenAuth.h, store_format.md): writers over an XmlSink and parsers over
// pugixml. Internal to the library; stateless and thread-safe.
//
// The parsers answer false (outputs unspecified) for text that is not
// well-formed XML, whose root or child elements are not the expected ones,
// whose required names are missing or doubled, or whose names, descriptions
// or credentials break the text rules of Records.h. Unknown attributes are
// ignored; white space between elements is allowed.
#ifndef HALDEN_PLATFORM_HALDENAUTH_VOCABULARY_H_
#define HALDEN_PLATFORM_HALDENAUTH_VOCABULARY_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/haldenauth/Records.h"
#include "platform/haldenauth/SecretString.h"
#include "platform/haldenauth/XmlSink.h"

namespace haldenauth {

enum class Generation { kFirst, kSecond };

void WritePermissions(XmlSink& sink, Generation generation,
                      const std::vector<PermissionRecord>& permissions);
// withCredentials false leaves every credential out.
void WriteUsers(XmlSink& sink, Generation generation, const std::vector<UserRecord>& users,
                bool withCredentials);
void WriteGroups(XmlSink& sink, Generation generation, const std::vector<GroupRecord>& groups);
// Single first-generation records.
void WriteUser(XmlSink& sink, const UserRecord& user, bool withCredential);
void WriteGroup(XmlSink& sink, const GroupRecord& group);

bool ParsePermissions(const char* begin, const char* end, Generation generation,
                      std::vector<PermissionRecord>* permissions);
bool ParseUsers(const char* begin, const char* end, Generation generation,
                std::vector<UserRecord>* users);
bool ParseGroups(const char* begin, const char* end, Generation generation,
                 std::vector<GroupRecord>* groups);
// One first-generation <User>; *password gets the password attribute and
// *hasPassword tells whether there was one (then user->credential is "").
bool ParseUser(const char* begin, const char* end, UserRecord* user, std::string* password,
               bool* hasPassword);

// The whole store file, XML declaration and final line break included,
// written into one block of its exact size.
SecretString StoreText(const Database& db);
// Reads a store file; false with the reason in *error when it cannot.
// The database is not normalized yet.
bool ParseStore(std::string_view text, Database* db, std::string* error);

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_VOCABULARY_H_
