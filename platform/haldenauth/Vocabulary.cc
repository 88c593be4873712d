/*
 * Converts permission, user and group records to XML and back in two vocabularies: the first keeps
 * values in attributes, the second in child elements. Writers push markup and values into the
 * caller's XmlSink. Parsers load the text into a WipedDocument, pick its single root by name and
 * pass the root's child elements to one reader per record type; the first refusal ends the parse
 * with false. The store text wraps the three first-generation lists in one versioned root, so it
 * shares those writers and readers.
 */
#include "platform/haldenauth/Vocabulary.h"

#include <cstring>
#include <string_view>

#include <crypto++/secblock.h>
#include <pugixml.hpp>

namespace haldenauth {
namespace {

// Element names of each generation.
struct Names {
  const char* permissions;
  const char* users;
  const char* groups;
};
// These names serve twice: as roots of separate lists and, in ParseStore, as the children of the
// store root.
constexpr Names kFirst = {"Permissions", "Users", "Groups"};
constexpr Names kSecond = {"PermissionList2", "UserList2", "GroupList2"};

const Names& NamesOf(Generation generation) {
  return generation == Generation::kFirst ? kFirst : kSecond;
}

constexpr char kStoreRoot[] = "HaldenAuthStore";
// Compared as a string, so "1.0" or "01" does not match.
constexpr char kStoreVersion[] = "1";

// No DOCTYPE, comment or processing-instruction nodes are kept; entities
// other than the five predefined ones and character references are not
// expanded. Attribute white space becomes blanks as XML prescribes (the
// writer sends tab, line feed and carriage return as references); an element
// whose only content is white space keeps it. Fragment mode keeps text
// outside the root, so that LoadRoot can refuse it.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_ws_pcdata_single |
                                   pugi::parse_fragment;

// True for the empty string too. Only the four white space characters of XML count; a no-break
// space, for instance, is content.
bool IsBlank(const char* text) {
  for (; *text != '\0'; ++text) {
    const char c = *text;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

bool IsText(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// A document parsed in place from a copy of its text that this object owns
// and wipes when it goes. pugixml's names and values point into that copy
// (escapes and line ends are decoded there), so the parse leaves no other
// copy of the text, a password or credential in it included; the node
// structures in pugixml's pages hold no text.
class WipedDocument {
 public:
  // Not copyable, because the nodes of doc_ point into this object's own text_.
  WipedDocument(const WipedDocument&) = delete;
  WipedDocument& operator=(const WipedDocument&) = delete;
  WipedDocument() = default;

  // Decoding changes the text in place, but only in text_; the caller's bytes stay as they are.
  // Nodes and values taken from Document() are valid only while this object lives and until the
  // next Load.
  pugi::xml_parse_result Load(const char* text, size_t size) {
    // Laid out as load_buffer lays out its own copy, with a NUL after the
    // text, so that results and error offsets are the same.
    text_.New(size + 1);
    // memcpy may not be given a null pointer even for zero bytes, and an empty text may come with
    // one.
    if (size != 0) std::memcpy(text_.data(), text, size);
    text_[size] = 0;
    return doc_.load_buffer_inplace(text_.data(), text_.size(), kParseOptions, pugi::encoding_utf8);
  }
  const pugi::xml_document& Document() const { return doc_; }

 private:
  CryptoPP::SecByteBlock text_;  // outlives doc_, which points into it
  pugi::xml_document doc_;
};

// The one root element of `doc` when it is named `name`, else an empty node.
pugi::xml_node RootOf(const pugi::xml_document& doc, const char* name) {
  pugi::xml_node root;
  for (pugi::xml_node child : doc.children()) {
    if (child.type() == pugi::node_element) {
      // A second element at the top level makes the document ambiguous, so neither is taken:
      // <Users/><Users/> gives an empty node.
      if (root) return pugi::xml_node();
      root = child;
    } else if (!IsText(child) || !IsBlank(child.value())) {
      return pugi::xml_node();
    }
  }
  // An empty or blank text parses without error in fragment mode and ends here with no root.
  if (!root || std::strcmp(root.name(), name) != 0) return pugi::xml_node();
  return root;
}

// The one root element of the document at [begin, end) when it is named
// `name`, else an empty node.
pugi::xml_node LoadRoot(WipedDocument* doc, const char* begin, const char* end, const char* name) {
  // The node returned points into *doc, so callers declare the document before the node and keep
  // it until reading is done. A parse error and a wrong root give the same empty node; ParseStore
  // does these steps itself because it reports them apart.
  if (begin == nullptr || end == nullptr || end < begin) return pugi::xml_node();
  if (!doc->Load(begin, static_cast<size_t>(end - begin))) return pugi::xml_node();
  return RootOf(doc->Document(), name);
}

// Calls f(element) for each child element of `parent`; false when a child is
// not an element (blank text aside) or f answers false.
template <typename F>
bool ForEachElement(const pugi::xml_node& parent, F f) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element) {
      // Stops at the first refusal, so whatever f stored for earlier elements stays in the
      // caller's output.
      if (!f(child)) return false;
    } else if (!IsText(child) || !IsBlank(child.value())) {
      return false;
    }
  }
  return true;
}

// Reads the attribute `name`: false when it occurs twice; *present tells
// whether it occurs at all. Text is std::string or SecretString.
template <typename Text>
bool ReadAttribute(const pugi::xml_node& node, const char* name, Text* value, bool* present) {
  *present = false;
  // Walks the whole list because pugixml keeps doubled attributes and its lookup by name would
  // return just the first. After a refusal *value holds that first one.
  for (pugi::xml_attribute a : node.attributes()) {
    if (std::strcmp(a.name(), name) != 0) continue;
    if (*present) return false;
    *present = true;
    value->assign(a.value());
  }
  // An absent attribute reads as empty, which lets optional ones go straight to their check and
  // leaves no earlier value behind.
  if (!*present) value->clear();
  return true;
}

bool ReadName(const pugi::xml_node& node, std::string* name) {
  bool present;
  // The order matters: present is set by ReadAttribute, and the name is checked only once it is
  // known to be there. An empty answer from CheckName means the name is accepted.
  return ReadAttribute(node, "name", name, &present) && present && CheckName(*name).empty();
}

// An element without child elements: its text, CDATA included.
template <typename Text>
bool ReadText(const pugi::xml_node& node, Text* text) {
  text->clear();
  // Text may arrive in several nodes, so the pieces are joined: a<![CDATA[<]]>b comes as "a", "<"
  // and "b" and yields "a<b". White space is kept, not trimmed.
  for (pugi::xml_node child : node.children()) {
    if (!IsText(child)) return false;
    text->append(child.value());
  }
  return true;
}

// One text element of a second-generation record, at most once; *seen is set.
template <typename Text>
bool ReadOnce(const pugi::xml_node& node, bool* seen, Text* text) {
  // Refuses the second occurrence before reading it, so the first value is not overwritten.
  if (*seen) return false;
  *seen = true;
  return ReadText(node, text);
}

bool IsNamed(const pugi::xml_node& node, const char* name) {
  return std::strcmp(node.name(), name) == 0;
}

// True when `node` holds nothing but white space.
bool IsEmptyElement(const pugi::xml_node& node) {
  // The callback refuses whatever element it is given, so ForEachElement succeeds only when there
  // is none and the text is blank.
  return ForEachElement(node, [](const pugi::xml_node&) { return false; });
}

// --- First generation. ---

bool ReadPermission1(const pugi::xml_node& node, PermissionRecord* p) {
  bool present;
  // The description is optional: present is not looked at, and a missing one is checked as an
  // empty string.
  return IsNamed(node, "Permission") && IsEmptyElement(node) && ReadName(node, &p->name) &&
         ReadAttribute(node, "description", &p->description, &present) &&
         CheckDescription(p->description).empty();
}

// Serves both lists and single records. A null password means the caller does not accept
// passwords; otherwise hasPassword must be non-null too.
bool ReadUser1(const pugi::xml_node& node, UserRecord* u, std::string* password,
               bool* hasPassword) {
  bool present;
  if (!IsNamed(node, "User") || !IsEmptyElement(node) || !ReadName(node, &u->name) ||
      !ReadAttribute(node, "credential", &u->credential, &present) ||
      !CheckCredential(u->credential).empty()) {
    return false;
  }
  // Here the mere presence of the attribute refuses the record, even with an empty value.
  if (password == nullptr) return !node.attribute("password");
  if (!ReadAttribute(node, "password", password, hasPassword)) return false;
  // present still tells about the credential, since ReadName uses a flag of its own. Password and
  // credential exclude each other by presence, not by content: credential="" beside password="x"
  // is refused.
  return !(*hasPassword && present);
}

// Member and Permission children may come in any order and mixture; each list keeps document
// order, and repeated names are kept.
bool ReadGroup1(const pugi::xml_node& node, GroupRecord* g) {
  if (!IsNamed(node, "Group") || !ReadName(node, &g->name)) return false;
  return ForEachElement(node, [g](const pugi::xml_node& child) {
    std::string name;
    if (!IsEmptyElement(child) || !ReadName(child, &name)) return false;
    if (IsNamed(child, "Member")) {
      g->members.push_back(name);
    } else if (IsNamed(child, "Permission")) {
      g->permissions.push_back(name);
    } else {
      return false;
    }
    return true;
  });
}

// --- Second generation. ---

bool ReadPermission2(const pugi::xml_node& node, PermissionRecord* p) {
  // Name and Description may come in either order, so the values are checked only after all
  // children are read. Without the name flag a missing Name could not be told from an empty one.
  bool name = false, description = false;
  if (!IsNamed(node, "Permission")) return false;
  const bool ok = ForEachElement(node, [&](const pugi::xml_node& child) {
    if (IsNamed(child, "Name")) return ReadOnce(child, &name, &p->name);
    if (IsNamed(child, "Description")) return ReadOnce(child, &description, &p->description);
    return false;
  });
  return ok && name && CheckName(p->name).empty() && CheckDescription(p->description).empty();
}

// A missing Credential leaves the record's field as the caller passed it; ReadList passes a new
// record, so nothing carries over from the user before.
bool ReadUser2(const pugi::xml_node& node, UserRecord* u) {
  bool name = false, credential = false;
  if (!IsNamed(node, "User")) return false;
  const bool ok = ForEachElement(node, [&](const pugi::xml_node& child) {
    if (IsNamed(child, "Name")) return ReadOnce(child, &name, &u->name);
    if (IsNamed(child, "Credential")) return ReadOnce(child, &credential, &u->credential);
    return false;
  });
  return ok && name && CheckName(u->name).empty() && CheckCredential(u->credential).empty();
}

// The group's own name is checked after the loop because Name may follow the members. Member and
// Grant texts are checked one by one as they come.
bool ReadGroup2(const pugi::xml_node& node, GroupRecord* g) {
  bool name = false;
  if (!IsNamed(node, "Group")) return false;
  const bool ok = ForEachElement(node, [&](const pugi::xml_node& child) {
    std::string text;
    // Must come before the general text read below, which would let a second Name go unnoticed by
    // the flag.
    if (IsNamed(child, "Name")) return ReadOnce(child, &name, &g->name);
    if (!ReadText(child, &text) || !CheckName(text).empty()) return false;
    if (IsNamed(child, "Member")) {
      g->members.push_back(text);
    } else if (IsNamed(child, "Grant")) {
      g->permissions.push_back(text);
    } else {
      return false;
    }
    return true;
  });
  return ok && name && CheckName(g->name).empty();
}

// The list elements of `root`'s children, read by `read`.
template <typename Record, typename Read>
bool ReadList(const pugi::xml_node& root, std::vector<Record>* out, Read read) {
  // Starts from an empty list, so a reused vector does not keep old records. A refused record is
  // not added, but the ones before it remain. Records with the same name are not detected here.
  out->clear();
  return ForEachElement(root, [&](const pugi::xml_node& child) {
    Record record;
    if (!read(child, &record)) return false;
    out->push_back(std::move(record));
    return true;
  });
}

bool ReadPermissionList(const pugi::xml_node& root, Generation generation,
                        std::vector<PermissionRecord>* out) {
  return generation == Generation::kFirst ? ReadList(root, out, ReadPermission1)
                                          : ReadList(root, out, ReadPermission2);
}

// User lists accept no password attribute: the null outputs make ReadUser1 refuse it.
bool ReadUserList(const pugi::xml_node& root, Generation generation, std::vector<UserRecord>* out) {
  if (generation == Generation::kSecond) return ReadList(root, out, ReadUser2);
  return ReadList(root, out, [](const pugi::xml_node& node, UserRecord* u) {
    return ReadUser1(node, u, nullptr, nullptr);
  });
}

bool ReadGroupList(const pugi::xml_node& root, Generation generation,
                   std::vector<GroupRecord>* out) {
  return generation == Generation::kFirst ? ReadList(root, out, ReadGroup1)
                                          : ReadList(root, out, ReadGroup2);
}

// The name goes out unescaped, so it must be a fixed element name and not data; values belong in
// Text or Attribute.
void Open(XmlSink& sink, const char* name) {
  sink.Markup("<");
  sink.Markup(name);
  sink.Markup(">");
}

void Close(XmlSink& sink, const char* name) {
  sink.Markup("</");
  sink.Markup(name);
  sink.Markup(">");
}

void TextElement(XmlSink& sink, const char* name, std::string_view text) {
  Open(sink, name);
  sink.Text(text);
  Close(sink, name);
}

}  // namespace

// An empty description is written as description="" in the first generation and left out in the
// second. Both read back as an empty string.
void WritePermissions(XmlSink& sink, Generation generation,
                      const std::vector<PermissionRecord>& permissions) {
  const char* list = NamesOf(generation).permissions;
  Open(sink, list);
  for (const PermissionRecord& p : permissions) {
    if (generation == Generation::kFirst) {
      sink.Markup("<Permission");
      sink.Attribute("name", p.name);
      sink.Attribute("description", p.description);
      sink.Markup("/>");
    } else {
      sink.Markup("<Permission>");
      TextElement(sink, "Name", p.name);
      if (!p.description.empty()) TextElement(sink, "Description", p.description);
      sink.Markup("</Permission>");
    }
  }
  Close(sink, list);
}

void WriteUser(XmlSink& sink, const UserRecord& user, bool withCredential) {
  sink.Markup("<User");
  sink.Attribute("name", user.name);
  // An empty credential is left out even when credentials are wanted; the reader turns the missing
  // attribute back into "".
  if (withCredential && !user.credential.empty()) sink.Attribute("credential", user.credential);
  sink.Markup("/>");
}

void WriteUsers(XmlSink& sink, Generation generation, const std::vector<UserRecord>& users,
                bool withCredentials) {
  const char* list = NamesOf(generation).users;
  Open(sink, list);
  for (const UserRecord& u : users) {
    if (generation == Generation::kFirst) {
      WriteUser(sink, u, withCredentials);
    } else {
      sink.Markup("<User>");
      TextElement(sink, "Name", u.name);
      // Same rule as in WriteUser: no element for an empty credential.
      if (withCredentials && !u.credential.empty()) TextElement(sink, "Credential", u.credential);
      sink.Markup("</User>");
    }
  }
  Close(sink, list);
}

void WriteGroup(XmlSink& sink, const GroupRecord& group) {
  sink.Markup("<Group");
  sink.Attribute("name", group.name);
  // A group without content becomes a single <Group name="x"/>, which ReadGroup1 reads as two
  // empty lists.
  if (group.members.empty() && group.permissions.empty()) {
    sink.Markup("/>");
    return;
  }
  sink.Markup(">");
  for (const std::string& m : group.members) {
    sink.Markup("<Member");
    sink.Attribute("name", m);
    sink.Markup("/>");
  }
  for (const std::string& p : group.permissions) {
    sink.Markup("<Permission");
    sink.Attribute("name", p);
    sink.Markup("/>");
  }
  sink.Markup("</Group>");
}

void WriteGroups(XmlSink& sink, Generation generation, const std::vector<GroupRecord>& groups) {
  const char* list = NamesOf(generation).groups;
  Open(sink, list);
  for (const GroupRecord& g : groups) {
    if (generation == Generation::kFirst) {
      WriteGroup(sink, g);
      continue;
    }
    sink.Markup("<Group>");
    TextElement(sink, "Name", g.name);
    for (const std::string& m : g.members) TextElement(sink, "Member", m);
    // A group's permissions are called Grant here but Permission in the first generation, and each
    // group reader refuses the other's word.
    for (const std::string& p : g.permissions) TextElement(sink, "Grant", p);
    sink.Markup("</Group>");
  }
  Close(sink, list);
}

bool ParsePermissions(const char* begin, const char* end, Generation generation,
                      std::vector<PermissionRecord>* permissions) {
  WipedDocument doc;
  // The root's name depends on the generation, so a list of the other generation is refused before
  // any record is read, with *permissions untouched.
  const pugi::xml_node root = LoadRoot(&doc, begin, end, NamesOf(generation).permissions);
  return root && ReadPermissionList(root, generation, permissions);
}

bool ParseUsers(const char* begin, const char* end, Generation generation,
                std::vector<UserRecord>* users) {
  WipedDocument doc;
  const pugi::xml_node root = LoadRoot(&doc, begin, end, NamesOf(generation).users);
  return root && ReadUserList(root, generation, users);
}

bool ParseGroups(const char* begin, const char* end, Generation generation,
                 std::vector<GroupRecord>* groups) {
  WipedDocument doc;
  const pugi::xml_node root = LoadRoot(&doc, begin, end, NamesOf(generation).groups);
  return root && ReadGroupList(root, generation, groups);
}

bool ParseUser(const char* begin, const char* end, UserRecord* user, std::string* password,
               bool* hasPassword) {
  WipedDocument doc;
  const pugi::xml_node root = LoadRoot(&doc, begin, end, "User");
  // The record is itself the root here, so no list is involved. With a non-null password this is
  // the path that accepts the password attribute.
  return root && ReadUser1(root, user, password, hasPassword);
}

// Runs one writer twice, first to count and then to fill. The block is allocated once at its final
// size, so growth leaves no partial copies of credentials behind. The count includes escapes: the
// value a&b takes 7 bytes. db must not change between the passes, or the text would overflow the
// block or end in NUL bytes.
SecretString StoreText(const Database& db) {
  XmlSink counter;
  const auto write = [&db](XmlSink& sink) {
    sink.Markup("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<");
    sink.Markup(kStoreRoot);
    sink.Attribute("version", kStoreVersion);
    // The line breaks between the lists are blank text to ForEachElement, so ParseStore skips
    // them.
    sink.Markup(">\n");
    WritePermissions(sink, Generation::kFirst, db.permissions);
    sink.Markup("\n");
    WriteUsers(sink, Generation::kFirst, db.users, true);
    sink.Markup("\n");
    WriteGroups(sink, Generation::kFirst, db.groups);
    sink.Markup("\n</");
    sink.Markup(kStoreRoot);
    sink.Markup(">\n");
  };
  write(counter);
  SecretString text(counter.Count(), '\0');
  XmlSink writer(&text[0], &text[0] + text.size());
  write(writer);
  return text;
}

// Fills *db list by list, so after a failure it may hold some lists or parts of them; use it only
// when the answer is true.
bool ParseStore(std::string_view text, Database* db, std::string* error) {
  WipedDocument doc;
  const pugi::xml_parse_result result = doc.Load(text.data(), text.size());
  if (!result) {
    *error = std::string("not well-formed XML (") + result.description() + " at byte " +
             std::to_string(result.offset) + ")";
    return false;
  }
  const pugi::xml_node root = RootOf(doc.Document(), kStoreRoot);
  if (!root) {
    *error = std::string("the document is not one <") + kStoreRoot + "> element";
    return false;
  }
  std::string version;
  bool present;
  // A missing version is reported as "", a doubled one with its first value.
  if (!ReadAttribute(root, "version", &version, &present) || version != kStoreVersion) {
    *error = "unknown store version \"" + version + "\"";
    return false;
  }
  bool permissions = false, users = false, groups = false;
  const bool ok = ForEachElement(root, [&](const pugi::xml_node& child) {
    // The flags allow the lists in any order but each only once: a second <Permissions> matches no
    // branch and reaches the final refusal.
    if (IsNamed(child, kFirst.permissions) && !permissions) {
      permissions = true;
      return ReadPermissionList(child, Generation::kFirst, &db->permissions);
    }
    if (IsNamed(child, kFirst.users) && !users) {
      users = true;
      return ReadUserList(child, Generation::kFirst, &db->users);
    }
    if (IsNamed(child, kFirst.groups) && !groups) {
      groups = true;
      return ReadGroupList(child, Generation::kFirst, &db->groups);
    }
    return false;
  });
  // A list without records must still be there as an element, as StoreText writes it:
  // <Users></Users>.
  if (!ok || !permissions || !users || !groups) {
    *error = "the store must hold one <Permissions>, <Users> and <Groups> list of valid records";
    return false;
  }
  return true;
}

}  // namespace haldenauth
