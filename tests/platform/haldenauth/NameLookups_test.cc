// The lookups by name (GetUser, GetGroup, GetUserGroups, the host's lookup)
// after each kind of write, against a walk over the whole database as
// GetAuthDB hands it out; and the credentials that a whole-database
// replacement carries over by name.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "tests/platform/haldenauth/AuthLibraryFixture.h"
#include "tests/platform/haldenauth/SwapCase.h"

namespace haldenauth_test {
namespace {

using authsvc::RefPtr;
using halden::kel::Status;

// The walk's comparison: equal ignoring ASCII letter case.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

struct Group {
  std::string name;
  std::vector<std::string> members;
  std::vector<std::string> grants;
};

// The first-generation dump, read back.
struct Dump {
  std::vector<std::string> permissions;
  std::vector<std::string> users;
  std::vector<Group> groups;
};

Dump ReadDump(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_fragment));
  Dump dump;
  for (pugi::xml_node p : doc.child("Permissions").children("Permission")) {
    dump.permissions.push_back(p.attribute("name").value());
  }
  for (pugi::xml_node u : doc.child("Users").children("User")) {
    dump.users.push_back(u.attribute("name").value());
  }
  for (pugi::xml_node g : doc.child("Groups").children("Group")) {
    Group group{g.attribute("name").value(), {}, {}};
    for (pugi::xml_node m : g.children("Member"))
      group.members.push_back(m.attribute("name").value());
    for (pugi::xml_node p : g.children("Permission")) {
      group.grants.push_back(p.attribute("name").value());
    }
    dump.groups.push_back(group);
  }
  return dump;
}

// The group names of a group list's XML.
std::vector<std::string> GroupNames(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size()));
  std::vector<std::string> names;
  for (pugi::xml_node g : doc.child("Groups").children("Group")) {
    names.push_back(g.attribute("name").value());
  }
  return names;
}

class NameLookups : public StoreTest {
 protected:
  int32_t Set(const std::string& permissions, const std::string& users, const std::string& groups) {
    return SetAuthDb("<Permissions>" + permissions + "</Permissions>",
                     "<Users>" + users + "</Users>", "<Groups>" + groups + "</Groups>");
  }

  // A credential made by the parser from a password.
  std::string CredentialOf(const std::string& password) {
    const std::string xml = "<User name=\"any\" password=\"" + password + "\"/>";
    const RefPtr<authlib::AuthUser> user(Parser()->ParseUser(xml.data(), xml.data() + xml.size()));
    return user.IsNull() ? std::string() : user->GetCredentialText()->CStr();
  }

  // Stores the parsed <User> record with SetUser.
  void SetUserRecord(const std::string& xml) {
    const RefPtr<authlib::AuthUser> user(Parser()->ParseUser(xml.data(), xml.data() + xml.size()));
    ASSERT_FALSE(user.IsNull()) << xml;
    Status status;
    Db()->SetUser(user.Get(), status);
    ASSERT_TRUE(status.Succeeded()) << MessageOf(status);
  }

  // Every lookup by name, for every stored name in its own spelling and with
  // its letter case swapped and for names stored nowhere, answers what a
  // walk over the dump finds: the first match, groups and permissions in
  // store order.
  void ExpectLookupsAnswerAsTheDump() {
    const Dump dump = ReadDump(AuthDb());
    ASSERT_FALSE(dump.users.empty());
    std::vector<std::string> probes = {"nobody", "x]", "X}", "\xC3\xA9"};
    for (const std::vector<std::string>* names : {&dump.users, &dump.permissions}) {
      for (const std::string& name : *names) {
        probes.push_back(name);
        probes.push_back(SwapCase(name));
      }
    }
    for (const Group& g : dump.groups) {
      probes.push_back(g.name);
      probes.push_back(SwapCase(g.name));
    }
    for (const std::string& probe : probes) {
      SCOPED_TRACE("probe \"" + probe + "\"");
      const std::string* user = nullptr;
      for (const std::string& u : dump.users) {
        if (user == nullptr && SameName(u, probe)) user = &u;
      }
      const Group* group = nullptr;
      std::vector<std::string> groupsOf;
      std::vector<std::string> permissions;
      for (const Group& g : dump.groups) {
        if (group == nullptr && SameName(g.name, probe)) group = &g;
        bool holds = SameName(g.name, "everyone");
        for (const std::string& m : g.members) holds = holds || SameName(m, probe);
        if (holds) groupsOf.push_back(g.name);
      }
      for (const std::string& p : dump.permissions) {
        bool granted = false;
        for (const Group& g : dump.groups) {
          bool holds = SameName(g.name, "everyone");
          for (const std::string& m : g.members) holds = holds || SameName(m, probe);
          for (const std::string& grant : g.grants) granted = granted || (holds && grant == p);
        }
        if (granted) permissions.push_back(p);
      }

      Status status;
      const RefPtr<authlib::AuthUser> found(Db()->GetUser(probe.c_str(), status));
      const RefPtr<authlib::AuthGroupList> groups(Db()->GetUserGroups(probe.c_str(), status));
      const RefPtr<authlib::AuthGroup> foundGroup(Db()->GetGroup(probe.c_str(), status));
      HaldenAuthHostUser host;
      const int lookup = HostLookup()(probe.c_str(), &host);
      std::vector<std::string> hostPermissions;
      for (unsigned i = 0; i < host.permissionCount; ++i) {
        hostPermissions.push_back(host.permissions[i]);
      }
      if (user == nullptr) {
        EXPECT_TRUE(found.IsNull());
        EXPECT_TRUE(groups.IsNull());
        EXPECT_EQ(lookup, HALDENAUTH_HOST_UNKNOWN_USER);
      } else {
        ASSERT_FALSE(found.IsNull());
        EXPECT_EQ(std::string(found->GetName()->CStr()), *user);
        ASSERT_FALSE(groups.IsNull());
        EXPECT_EQ(GroupNames(Xml(groups.Get())), groupsOf);
        ASSERT_EQ(lookup, HALDENAUTH_HOST_OK);
        EXPECT_EQ(std::string(host.name), *user);
        EXPECT_EQ(hostPermissions, permissions);
      }
      HaldenAuthHostUserRelease(&host);
      if (group == nullptr) {
        EXPECT_TRUE(foundGroup.IsNull());
      } else {
        ASSERT_FALSE(foundGroup.IsNull());
        EXPECT_EQ(GroupNames("<Groups>" + Xml(foundGroup.Get()) + "</Groups>"),
                  std::vector<std::string>{group->name});
      }
    }
  }
};

TEST_F(NameLookups, AfterEachKindOfWriteTheyAnswerAsAWalk) {
  {
    SCOPED_TRACE("SetAuthDB");
    ASSERT_EQ(
        Set("<Permission name=\"a\" description=\"\"/><Permission name=\"B\" description=\"\"/>"
            "<Permission name=\"setdb\" description=\"\"/>",
            "<User name=\"admin\"/><User name=\"Ann\"/><User name=\"bob\"/>"
            "<User name=\"CID\"/><User name=\"x[\"/><User name=\"X{\"/>",
            "<Group name=\"G1\"><Member name=\"ann\"/><Member name=\"X[\"/>"
            "<Permission name=\"a\"/></Group>"
            "<Group name=\"g2\"><Member name=\"bob\"/><Member name=\"cid\"/>"
            "<Member name=\"x{\"/><Permission name=\"b\"/></Group>"
            "<Group name=\"Everyone\"><Member name=\"ANN\"/></Group>"
            "<Group name=\"zz\"><Member name=\"x[\"/><Member name=\"Admin\"/>"
            "<Permission name=\"setdb\"/></Group>"),
        0);
    ExpectLookupsAnswerAsTheDump();
  }
  {
    SCOPED_TRACE("SetUser of a new user");
    SetUserRecord("<User name=\"Eve\" password=\"eve pw\"/>");
    EXPECT_EQ(Verify("EVE", "eve pw"), HALDENAUTH_HOST_OK);
    ExpectLookupsAnswerAsTheDump();
  }
  {
    SCOPED_TRACE("SetUser of an existing user");
    SetUserRecord("<User name=\"ANN\" password=\"new ann pw\"/>");
    EXPECT_EQ(Verify("ann", "new ann pw"), HALDENAUTH_HOST_OK);
    ExpectLookupsAnswerAsTheDump();
  }
  {
    SCOPED_TRACE("SetAuthDB replacing it");
    ASSERT_EQ(Set("<Permission name=\"setdb\" description=\"\"/><Permission name=\"b\" "
                  "description=\"\"/>",
                  "<User name=\"cid\"/><User name=\"aNN\"/><User name=\"Dan\"/>"
                  "<User name=\"ADMIN\"/>",
                  "<Group name=\"g2\"><Member name=\"ann\"/><Member name=\"dan\"/>"
                  "<Permission name=\"b\"/></Group>"
                  "<Group name=\"G3\"><Member name=\"CID\"/><Member name=\"admin\"/>"
                  "<Permission name=\"SETDB\"/></Group>"),
              0);
    EXPECT_EQ(Verify("Ann", "new ann pw"), HALDENAUTH_HOST_OK);
    ExpectLookupsAnswerAsTheDump();
  }
  {
    SCOPED_TRACE("SetAuthDB2");
    const std::string p =
        "<PermissionList2><Permission><Name>setdb</Name></Permission><Permission><Name>q</Name>"
        "</Permission></PermissionList2>";
    const std::string u =
        "<UserList2><User><Name>bob</Name></User><User><Name>ann</Name></User>"
        "<User><Name>Admin</Name></User></UserList2>";
    const std::string g =
        "<GroupList2><Group><Name>everyone</Name><Grant>Q</Grant></Group>"
        "<Group><Name>Q1</Name><Member>BOB</Member><Member>admin</Member><Grant>setdb</Grant>"
        "</Group></GroupList2>";
    const RefPtr<authlib::AuthPermissionListV2> pl(
        ParserV2()->ParsePermissions(p.data(), p.data() + p.size()));
    const RefPtr<authlib::AuthUserListV2> ul(ParserV2()->ParseUsers(u.data(), u.data() + u.size()));
    const RefPtr<authlib::AuthGroupListV2> gl(
        ParserV2()->ParseGroups(g.data(), g.data() + g.size()));
    ASSERT_FALSE(pl.IsNull() || ul.IsNull() || gl.IsNull());
    Status status;
    DbV2()->SetAuthDB2(pl.Get(), ul.Get(), gl.Get(), status);
    ASSERT_TRUE(status.Succeeded()) << MessageOf(status);
    EXPECT_EQ(Verify("ANN", "new ann pw"), HALDENAUTH_HOST_OK);
    ExpectLookupsAnswerAsTheDump();
  }
  {
    SCOPED_TRACE("the administrator's password");
    Status status;
    const RefPtr<authlib::AccountUser> admin(Accounts()->FindUser("ADMIN", status));
    ASSERT_FALSE(admin.IsNull()) << MessageOf(status);
    admin->GetCredential()->SetPassword("admin pw", status);
    Accounts()->SaveUser(admin.Get(), status);
    ASSERT_TRUE(status.Succeeded()) << MessageOf(status);
    EXPECT_EQ(Verify("admin", "admin pw"), HALDENAUTH_HOST_OK);
    ExpectLookupsAnswerAsTheDump();
  }
}

// Old users with passwords; the new body names each in another letter case,
// every third with a credential of its own, and adds "U30" and "x{" beside
// them. A name that differs in a byte next to the letters is another name:
// "x{" takes nothing from "x[".
TEST_F(NameLookups, ReplacementKeepsCredentialsByNameWhateverItsCase) {
  constexpr int kUsers = 30;
  auto name = [](int i) { return std::string(i % 2 ? "u" : "User") + std::to_string(i); };
  auto old = [](int i) { return "old " + std::to_string(i); };
  auto fresh = [](int i) { return "new " + std::to_string(i); };
  std::string users = "<User name=\"x[\" credential=\"" + CredentialOf("x pw") + "\"/>";
  std::string groups = "<Group name=\"g\">";
  for (int i = 0; i < kUsers; ++i) {
    users += "<User name=\"" + name(i) + "\" credential=\"" + CredentialOf(old(i)) + "\"/>";
    groups += "<Member name=\"" + name(i) + "\"/>";
  }
  groups += "</Group>";
  ASSERT_EQ(Set("", users, groups), 0);

  std::string replacing = "<User name=\"x{\"/><User name=\"U30\"/>";
  for (int i = kUsers - 1; i >= 0; --i) {
    const std::string sent = i % 2 ? SwapCase(name(i)) : "USER" + std::to_string(i);
    replacing += "<User name=\"" + sent + "\"";
    if (i % 3 == 0) replacing += " credential=\"" + CredentialOf(fresh(i)) + "\"";
    replacing += "/>";
  }
  ASSERT_EQ(Set("", replacing, groups), 0);
  for (int i = 0; i < kUsers; ++i) {
    SCOPED_TRACE(name(i));
    EXPECT_EQ(Verify(name(i), i % 3 == 0 ? fresh(i) : old(i)), HALDENAUTH_HOST_OK);
    EXPECT_EQ(Verify(name(i), i % 3 == 0 ? old(i) : fresh(i)), HALDENAUTH_HOST_DENIED);
  }
  EXPECT_EQ(Verify("x{", "x pw"), HALDENAUTH_HOST_DENIED);
  EXPECT_EQ(Verify("x[", "x pw"), HALDENAUTH_HOST_DENIED) << "x[ is gone";
  ExpectLookupsAnswerAsTheDump();
}

}  // namespace
}  // namespace haldenauth_test
