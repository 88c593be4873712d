#include "platform/haldenauth/Records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/haldenauth/Credential.h"

namespace haldenauth {
namespace {

constexpr size_t kMaxNameBytes = 256;
constexpr size_t kMaxDescriptionBytes = 4096;

unsigned char Upper(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// True when `text` is valid UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF) and every control character in it is allowed.
bool IsCleanUtf8(std::string_view text, bool allowLineControls) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool lineControl = c == '\t' || c == '\n' || c == '\r';
      if ((c < 0x20 && !(allowLineControls && lineControl)) || c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t extra;
    uint32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = (value << 6) | (d & 0x3F);
    }
    if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF) || (value >= 0x80 && value < 0xA0)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The name with ASCII letters upper-cased: equal keys name one record.
std::string NameKey(std::string_view name) {
  std::string key(name.size(), '\0');
  for (size_t i = 0; i < name.size(); ++i) key[i] = static_cast<char>(Upper(name[i]));
  return key;
}

template <typename Record>
using NameIndex = std::unordered_map<std::string, const Record*>;

// Fills `index` with the records by name key; a name that occurs twice
// (ignoring case) is an error.
template <typename Record>
std::string IndexUnique(const std::vector<Record>& records, const char* what,
                        NameIndex<Record>* index) {
  index->reserve(records.size());
  for (const Record& record : records) {
    if (!index->emplace(NameKey(record.name), &record).second) {
      return std::string(what) + " \"" + record.name + "\" occurs twice";
    }
  }
  return std::string();
}

// Replaces each name in `names` by the spelling of the record it names.
template <typename Record>
std::string ResolveReferences(std::vector<std::string>* names, const NameIndex<Record>& index,
                              const std::string& group, const char* what) {
  std::unordered_set<std::string> seen;
  seen.reserve(names->size());
  for (std::string& name : *names) {
    std::string key = NameKey(name);
    const auto found = index.find(key);
    if (found == index.end()) {
      return "group \"" + group + "\" names the unknown " + what + " \"" + name + "\"";
    }
    if (!seen.insert(std::move(key)).second) {
      return "group \"" + group + "\" names the " + what + " \"" + name + "\" twice";
    }
    name = found->second->name;
  }
  return std::string();
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string CheckName(std::string_view name) {
  if (name.empty()) return "a name is empty";
  if (name.size() > kMaxNameBytes) return "a name is longer than 256 bytes";
  if (!IsCleanUtf8(name, false)) {
    return "a name is not valid UTF-8 or holds control characters";
  }
  return std::string();
}

std::string CheckDescription(std::string_view description) {
  if (description.size() > kMaxDescriptionBytes) return "a description is longer than 4096 bytes";
  if (!IsCleanUtf8(description, true)) {
    return "a description is not valid UTF-8 or holds control characters";
  }
  return std::string();
}

std::string CheckCredential(std::string_view credential) {
  CredentialParts parts;
  if (!credential.empty() && !ParseCredential(credential, &parts)) {
    return "a credential is not of the form $pbkdf2-sha256$<key>$<salt>$<iterations>";
  }
  return std::string();
}

std::string Normalize(Database* db) {
  std::string error;
  for (const PermissionRecord& p : db->permissions) {
    if (!(error = CheckName(p.name)).empty()) return error;
    if (!(error = CheckDescription(p.description)).empty()) return error;
  }
  for (const UserRecord& u : db->users) {
    if (!(error = CheckName(u.name)).empty()) return error;
    if (!(error = CheckCredential(u.credential)).empty())
      return "user \"" + u.name + "\": " + error;
  }
  for (const GroupRecord& g : db->groups) {
    if (!(error = CheckName(g.name)).empty()) return error;
  }
  NameIndex<PermissionRecord> permissions;
  NameIndex<UserRecord> users;
  NameIndex<GroupRecord> groups;
  if (!(error = IndexUnique(db->permissions, "permission", &permissions)).empty()) return error;
  if (!(error = IndexUnique(db->users, "user", &users)).empty()) return error;
  if (!(error = IndexUnique(db->groups, "group", &groups)).empty()) return error;
  for (GroupRecord& g : db->groups) {
    if (!(error = ResolveReferences(&g.members, users, g.name, "user")).empty()) return error;
    if (!(error = ResolveReferences(&g.permissions, permissions, g.name, "permission")).empty()) {
      return error;
    }
  }
  if (FindGroup(*db, kEveryoneGroup) == nullptr) {
    db->groups.push_back(GroupRecord{kEveryoneGroup, {}, {}});
  }
  return std::string();
}

const UserRecord* FindUser(const Database& db, std::string_view name) {
  for (const UserRecord& u : db.users) {
    if (EqualsNoCase(u.name, name)) return &u;
  }
  return nullptr;
}

UserRecord* FindUser(Database* db, std::string_view name) {
  for (UserRecord& u : db->users) {
    if (EqualsNoCase(u.name, name)) return &u;
  }
  return nullptr;
}

const GroupRecord* FindGroup(const Database& db, std::string_view name) {
  for (const GroupRecord& g : db.groups) {
    if (EqualsNoCase(g.name, name)) return &g;
  }
  return nullptr;
}

std::vector<const GroupRecord*> GroupsOf(const Database& db, std::string_view name) {
  std::vector<const GroupRecord*> out;
  for (const GroupRecord& g : db.groups) {
    bool holds = EqualsNoCase(g.name, kEveryoneGroup);
    for (size_t i = 0; !holds && i < g.members.size(); ++i) {
      holds = EqualsNoCase(g.members[i], name);
    }
    if (holds) out.push_back(&g);
  }
  return out;
}

std::vector<PermissionRecord> PermissionsOf(const Database& db,
                                            const std::vector<const GroupRecord*>& groups) {
  std::vector<PermissionRecord> out;
  for (const PermissionRecord& p : db.permissions) {
    bool granted = false;
    for (size_t i = 0; !granted && i < groups.size(); ++i) {
      for (const std::string& grant : groups[i]->permissions) {
        if (EqualsNoCase(grant, p.name)) {
          granted = true;
          break;
        }
      }
    }
    if (granted) out.push_back(p);
  }
  return out;
}

Database InitialDatabase(const std::string& adminCredential) {
  Database db;
  db.permissions.push_back({"getdb", "Read the authentication database"});
  db.permissions.push_back({"setdb", "Change the authentication database"});
  db.users.push_back({kAdminName, adminCredential});
  db.groups.push_back({kAdminName, {kAdminName}, {"getdb", "setdb"}});
  db.groups.push_back({kEveryoneGroup, {}, {}});
  return db;
}

}  // namespace haldenauth
