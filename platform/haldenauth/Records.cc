#include "platform/haldenauth/Records.h"

#include <cstddef>
#include <cstdint>
#include <string>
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

// Fills `table` with the records; a name that occurs twice (ignoring case)
// is an error.
template <typename Record>
std::string IndexUnique(const std::vector<Record>& records, const char* what, NameTable* table) {
  for (uint32_t i = 0; i < records.size(); ++i) {
    if (table->Insert(records, i) != NameTable::kNone) {
      return std::string(what) + " \"" + records[i].name + "\" occurs twice";
    }
  }
  return std::string();
}

// Replaces each name in `names` by the spelling of the record it names.
template <typename Record>
std::string ResolveReferences(std::vector<std::string>* names, const std::vector<Record>& records,
                              const NameTable& table, const std::string& group, const char* what) {
  std::unordered_set<uint32_t> seen;
  seen.reserve(names->size());
  for (std::string& name : *names) {
    const uint32_t found = table.Find(records, name);
    if (found == NameTable::kNone) {
      return "group \"" + group + "\" names the unknown " + what + " \"" + name + "\"";
    }
    if (!seen.insert(found).second) {
      return "group \"" + group + "\" names the " + what + " \"" + name + "\" twice";
    }
    name = records[found].name;
  }
  return std::string();
}

// Fills the memberships of db->index from the groups' members, each of which
// names a user once resolved (counting sort: the groups of each user come out
// in store order).
void IndexMemberships(Database* db) {
  DatabaseIndex& index = db->index;
  const uint32_t userCount = static_cast<uint32_t>(db->users.size());
  index.firstMembership.assign(userCount + 1, 0);
  std::vector<uint32_t> members;  // the user position of each member, group by group
  for (const GroupRecord& g : db->groups) {
    for (const std::string& member : g.members) {
      const uint32_t user = index.users.Find(db->users, member);
      members.push_back(user);
      ++index.firstMembership[user + 1];
    }
  }
  for (uint32_t u = 0; u < userCount; ++u) {
    index.firstMembership[u + 1] += index.firstMembership[u];
  }
  index.memberships.assign(members.size(), 0);
  std::vector<uint32_t> next(index.firstMembership.begin(), index.firstMembership.end() - 1);
  size_t at = 0;
  for (uint32_t g = 0; g < db->groups.size(); ++g) {
    for (size_t k = 0; k < db->groups[g].members.size(); ++k) {
      index.memberships[next[members[at++]]++] = g;
    }
  }
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

uint32_t HashNoCase(std::string_view name) {
  // FNV-1a over the bytes as Upper maps them, then a final mix so that the
  // low bits that pick a slot depend on every byte.
  uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ Upper(c)) * 16777619u;
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  return hash;
}

bool Indexed(const Database& db) {
  return db.index.built && db.index.users.Count() == db.users.size() &&
         db.index.groups.Count() == db.groups.size();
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
  db->index = DatabaseIndex();  // it describes the records before the change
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
  DatabaseIndex index;
  NameTable permissions;
  if (!(error = IndexUnique(db->permissions, "permission", &permissions)).empty()) return error;
  if (!(error = IndexUnique(db->users, "user", &index.users)).empty()) return error;
  if (!(error = IndexUnique(db->groups, "group", &index.groups)).empty()) return error;
  for (GroupRecord& g : db->groups) {
    if (!(error = ResolveReferences(&g.members, db->users, index.users, g.name, "user")).empty()) {
      return error;
    }
    if (!(error =
              ResolveReferences(&g.permissions, db->permissions, permissions, g.name, "permission"))
             .empty()) {
      return error;
    }
  }
  index.everyone = index.groups.Find(db->groups, kEveryoneGroup);
  if (index.everyone == NameTable::kNone) {
    db->groups.push_back(GroupRecord{kEveryoneGroup, {}, {}});
    index.everyone = static_cast<uint32_t>(db->groups.size() - 1);
    index.groups.Insert(db->groups, index.everyone);
  }
  db->index = std::move(index);
  IndexMemberships(db);
  db->index.built = true;
  return std::string();
}

const UserRecord* FindUser(const Database& db, std::string_view name) {
  if (Indexed(db)) {
    const uint32_t at = db.index.users.Find(db.users, name);
    return at == NameTable::kNone ? nullptr : &db.users[at];
  }
  for (const UserRecord& u : db.users) {
    if (EqualsNoCase(u.name, name)) return &u;
  }
  return nullptr;
}

UserRecord* FindUser(Database* db, std::string_view name) {
  return const_cast<UserRecord*>(FindUser(static_cast<const Database&>(*db), name));
}

const GroupRecord* FindGroup(const Database& db, std::string_view name) {
  if (Indexed(db)) {
    const uint32_t at = db.index.groups.Find(db.groups, name);
    return at == NameTable::kNone ? nullptr : &db.groups[at];
  }
  for (const GroupRecord& g : db.groups) {
    if (EqualsNoCase(g.name, name)) return &g;
  }
  return nullptr;
}

std::vector<const GroupRecord*> GroupsOf(const Database& db, std::string_view name) {
  std::vector<const GroupRecord*> out;
  if (!Indexed(db)) {
    for (const GroupRecord& g : db.groups) {
      bool holds = EqualsNoCase(g.name, kEveryoneGroup);
      for (size_t i = 0; !holds && i < g.members.size(); ++i) {
        holds = EqualsNoCase(g.members[i], name);
      }
      if (holds) out.push_back(&g);
    }
    return out;
  }
  // The user's groups in store order, with "everyone" merged in.
  const DatabaseIndex& index = db.index;
  const uint32_t user = index.users.Find(db.users, name);
  uint32_t i = user == NameTable::kNone ? 0 : index.firstMembership[user];
  const uint32_t end = user == NameTable::kNone ? 0 : index.firstMembership[user + 1];
  bool everyoneDone = false;
  for (; i < end; ++i) {
    const uint32_t group = index.memberships[i];
    if (!everyoneDone && index.everyone <= group) {
      out.push_back(&db.groups[index.everyone]);
      everyoneDone = true;
      if (index.everyone == group) continue;
    }
    out.push_back(&db.groups[group]);
  }
  if (!everyoneDone) out.push_back(&db.groups[index.everyone]);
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

Database InitialDatabase(const SecretString& adminCredential) {
  Database db;
  db.permissions.push_back({"getdb", "Read the authentication database"});
  db.permissions.push_back({"setdb", "Change the authentication database"});
  db.users.push_back({kAdminName, adminCredential});
  db.groups.push_back({kAdminName, {kAdminName}, {"getdb", "setdb"}});
  db.groups.push_back({kEveryoneGroup, {}, {}});
  Normalize(&db);
  return db;
}

}  // namespace haldenauth
