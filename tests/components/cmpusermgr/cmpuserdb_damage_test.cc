// A damaged pair of user files can lose what they held, but never grants a right that the pair
// denied whole: a copy stopped half way, sectors lost at a power cut or a hand edit gone wrong
// may only take access away.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "components/cmpcryptmd5/cmpcryptmd5.h"
#include "components/cmpuserdb/cmpuserdb.h"
#include "support/text.h"
#include "tests/components/cmpusermgr/userdb.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::CrLf;
using test::ForEach;
using test::Group;
using test::kRights;
using test::kUsers;
using test::NameOf;
using test::Object;
using test::ReadFile;
using test::ScopedRuntime;
using test::User;
using test::WriteFile;

constexpr uint32_t kAskedRights[] = {1, 2, 4, 8, 0x10};
constexpr uint32_t kAllRights = 0xFFFFFFFF;
// Above the users in the users file.
constexpr size_t kHeadLines = 2;

void ReleaseAndLoad() {
  UserDBRightsRelease();
  UserDBRelease();
  UserDBLoad();
  UserDBRightsLoad();
}

// The files, with plain line feeds; without users there is no users file.
void LoadPair(const std::string& users, const std::string& rights) {
  std::remove(kUsers);
  if (!users.empty()) WriteFile(kUsers, CrLf(users));
  WriteFile(kRights, CrLf(rights));
  ReleaseAndLoad();
}

constexpr char kUserHead[] = "#User\n#Group,User(user=),MemberGroup(group=)\n";
constexpr char kRightsHead[] = "#Object,GroupRights(group=,rights=,deniedrights=)\n";
constexpr char kAnn[] = R"(<user name="ann" password="" property=0x0fffffff/>,<stored/>)";
// "Everyone" is denied 4 on "P" and 1 on "R"; "R.A" has no entries of its own.
constexpr char kDenyingTree[] =
    R"(<object name="P"/>,<stored depth=1/>,<group name="Everyone" rights=0x00000000 deniedrights=0x00000004/>
<object name="R"/>,<stored depth=1/>,<group name="Everyone" rights=0x00000000 deniedrights=0x00000001/>
<object name="R.A"/>,<stored depth=2/>
)";

std::string Users(std::string_view lines) { return kUserHead + std::string(lines); }
std::string Rights(std::string_view lines) {
  return kRightsHead + std::string(kDenyingTree) + std::string(lines);
}

struct DamagedPair {
  const char* name;
  std::string users;
  std::string rights;
  const char* user;
  const char* path;
  uint32_t asked;
};

// Each case asks for a right that the pair denies whole, and that its damage must not grant.
TEST(UserDBDamage, AMinimalDamageGrantsNothingThatThePairDenied) {
  const ScopedRuntime runtime;
  const std::string ann = kAnn;
  const std::string ann_in_g =
      Users(ann + "\n<group name=\"G\" property=0x0fffffff/>,<stored/>,<user name=\"ann\"/>\n");
  const std::string dee_in_owner_and_g = Users(
      "<user name=\"dee\" password=\"\" property=0x0fffffff/>,<stored/>\n"
      "<group name=\"Owner\" property=0xffffffef/>,<stored/>,<user name=\"dee\"/>\n"
      "<group name=\"G\" property=0x0fffffff/>,<stored/>,<user name=\"dee\"/>\n");
  // "G" is denied 1 on "T", and "T.K" has no entries of its own.
  const std::string g_denied =
      R"(<object name="T"/>,<stored depth=1/>,<group name="G" rights=0x00000000 deniedrights=0x00000001/>
<object name="T.K"/>,<stored depth=2/>
)";
  const DamagedPair cases[] = {
      {"a users file that ends after its users", Users(ann), Rights(""), "ann", "P", 4},
      {"the line of \"Everyone\" lost",
       Users(ann + "\n<group name=\"G\"/>,<stored/>,<user name=\"ann\"/>\n"), Rights(""), "ann",
       "P", 4},
      {"a changed byte in the line of \"Everyone\"",
       Users(ann + "\n<group name=\"Everyome\"/>,<stored/>,<user name=\"ann\"/>\n"), Rights(""),
       "ann", "P", 4},
      {"a user line whose word on \"Everyone\" was cut",
       Users(R"(<user name="ann" password="" property=0x0fffffff/>,<stored everyone=0)"),
       Rights(""), "ann", "P", 4},
      {"a mark that is not the second token of a user line",
       Users("<user name=\"ann\"/>,<x/>,<stored everyone=0/>\n"), Rights(""), "ann", "P", 4},
      {"a mark whose depth is letters", "",
       Rights("<object name=\"R.A.B\"/>,<stored depth=abc/>\n"), kEveryone, "R.A.B", 1},
      {"a mark whose depth is 0", "", Rights("<object name=\"R.A.B\"/>,<stored depth=0/>\n"),
       kEveryone, "R.A.B", 1},
      {"a mark whose depth is below 0", "", Rights("<object name=\"R.A.B\"/>,<stored depth=-1/>\n"),
       kEveryone, "R.A.B", 1},
      {"a mark whose depth does not fit", "",
       Rights("<object name=\"R.A.B\"/>,<stored depth=4/>\n"), kEveryone, "R.A.B", 1},
      {"a mark without a depth", "", Rights("<object name=\"R.A.B\"/>,<stored/>\n"), kEveryone,
       "R.A.B", 1},
      {"a father's line lost", "", Rights("<object name=\"R.A.B.C\"/>,<stored depth=4/>\n"),
       kEveryone, "R.A.B.C", 1},
      {"a mark lost", "",
       Rights("<object name=\"R.A.B\"/>\n<object name=\"Q\"/>,<stored depth=1/>\n"), kEveryone,
       "R.A.B", 1},
      {"a mark changed so that it is none", "",
       Rights(
           "<object name=\"R.A.B\"/>,<stoXed depth=3/>\n<object name=\"Q\"/>,<stored depth=1/>\n"),
       kEveryone, "R.A.B", 1},
      {"a mark lost, and its father's line too", "",
       Rights("<object name=\"R.A.B.C\"/>\n<object name=\"Q\"/>,<stored depth=1/>\n"), kEveryone,
       "R.A.B.C", 1},
      {"the line of a father below \"/\" lost", "",
       Rights("<object name=\"/\"/>,<stored depth=1/>,"
              "<group name=\"Everyone\" rights=0x00000000 deniedrights=0x00000001/>\n"
              "<object name=\"/a/b\"/>,<stored depth=3/>\n"),
       kEveryone, "/a", 1},
      {"a mark lost below an object that \"Owner\" may use", dee_in_owner_and_g,
       Rights(
           R"(<object name="T"/>,<stored depth=1/>,<group name="Owner" rights=0xffffffff deniedrights=0x00000000/>
<object name="T.F"/>,<stored depth=2/>,<group name="G" rights=0x00000000 deniedrights=0x00000001/>
<object name="T.F.K"/>
)"),
       "dee", "T.F.K", 1},
      {"a mark lost below an object that denies after \"Owner\"", dee_in_owner_and_g,
       Rights(
           R"(<object name="T"/>,<stored depth=1/>,<group name="Owner" rights=0xffffffff deniedrights=0x00000000/>,<group name="Everyone" rights=0x00000000 deniedrights=0x00000001/>
<object name="T.K"/>
)"),
       "dee", "T.K", 1},
      {"a denial with a digit for its \"x\"", ann_in_g,
       Rights("<object name=\"Q\"/>,<stored depth=1/>,"
              "<group name=\"G\" rights=0x00000004 deniedrights=0x00000000/>,"
              "<group name=\"Everyone\" rights=0x00000000 deniedrights=0100000004/>\n"),
       "ann", "Q", 4},
      {"a comma in the object's token of a line", ann_in_g,
       Rights(g_denied + "<objec,t name=\"T.K.L\"/>,<stored depth=3/>,"
                         "<group name=\"Everyone\" rights=0xffffffff deniedrights=0x00000000/>\n"),
       "ann", "T.K", 1},
      {"a changed byte in an object's token", "",
       Rights("<objeKt name=\"R.A.B\"/>,<stored depth=3/>,"
              "<group name=\"Everyone\" rights=0xffffffff deniedrights=0x00000000/>\n"),
       kEveryone, "R.A", 1},
      {"a rights file cut before the mark of its last line", "", Rights("<object name=\"R.A.B\"/>"),
       kEveryone, "R.A.B", 1},
      {"a rights file cut inside the mark of its last line", "",
       Rights("<object name=\"R.A.B\"/>,<sto"), kEveryone, "R.A.B", 1},
      {"a rights file cut inside its last entry", "",
       Rights("<object name=\"R.A.B\"/>,<stored depth=3/>,<group name=\"Everyone\" righ"),
       kEveryone, "R.A.B", 1},
      {"a rights file cut inside an entry of \"Owner\"", "",
       Rights("<object name=\"R.A.B\"/>,<stored depth=3/>,<group name=\"Owner\" rights=0xff"),
       kOwner, "R.A.B", 1},
      {"an entry whose rights can't be read", "",
       Rights("<object name=\"R.A.B\"/>,<stored depth=3/>,"
              "<group name=\"Everyone\" rights=0xfffffffg deniedrights=0x00000000/>\n"),
       kEveryone, "R.A.B", 1},
      {"a mark that is not the second token of a line", "",
       Rights("<object name=\"R.C\"/>,<group name=\"Everyone\" rights=1/>,<stored depth=2/>\n"),
       kEveryone, "R.C", 1},
      {"a TAB between the attributes of a line written by hand", "",
       kRightsHead + std::string("<object name=\"P\"/>,"
                                 "<group name=\"Everyone\" rights=0x0\tdeniedrights=0x4/>\n"),
       kEveryone, "P", 4},
  };
  // The pairs whole deny what their damaged ones are asked for.
  LoadPair(Users(ann + "\n<group name=\"Everyone\"/>,<stored/>,<user name=\"ann\"/>\n"),
           Rights(""));
  EXPECT_EQ(UserDBObjectHasRights("P", User("ann"), 4), ERR_NO_ACCESS);
  LoadPair("", Rights("<object name=\"R.A.B\"/>,<stored depth=3/>\n"
                      "<object name=\"R.A.B.C\"/>,<stored depth=4/>\n"
                      "<object name=\"/\"/>,<stored depth=1/>,"
                      "<group name=\"Everyone\" rights=0x00000000 deniedrights=0x00000001/>\n"
                      "<object name=\"/a\"/>,<stored depth=2/>\n"
                      "<object name=\"/a/b\"/>,<stored depth=3/>\n"));
  for (const char* user : {kEveryone, kOwner}) {
    for (const char* path : {"R.A.B.C", "/a"}) {
      EXPECT_EQ(UserDBObjectHasRights(path, User(user), 1), ERR_NO_ACCESS) << user << ' ' << path;
    }
  }

  for (const auto& [name, users, rights, user, path, asked] : cases) {
    LoadPair(users, rights);
    EXPECT_EQ(UserDBObjectHasRights(path, User(user), asked), ERR_NO_ACCESS) << name;
  }
}

// What the functions show of a database, by name, for a reading of the rights apart from the
// library's own.
struct Entry {
  bool operator==(const Entry&) const = default;

  std::string group;
  uint32_t granted;
  uint32_t denied;
};

struct World {
  std::map<std::string, std::set<std::string>> groups_of_users;
  // Each user's digest and property.
  std::map<std::string, std::string> logins;
  std::map<std::string, std::set<std::string>> users_of_groups;
  // By the names from the top down, each after a line feed, which no name holds. Newest first.
  std::map<std::string, std::vector<Entry>> objects;
  std::map<std::string, std::string> paths;
};

std::string KeyOf(Handle object) {
  std::string key;
  for (Handle at = object; IsValid(at); at = UserDBObjectGetFather(at, nullptr)) {
    key.insert(0, "\n" + NameOf(UserDBObjectGetName, at));
  }
  return key;
}

std::string FatherOf(std::string_view key) { return std::string(key.substr(0, key.rfind('\n'))); }

World Look() {
  World world;
  ForEach(UserDBGetFirst, UserDBGetNext, [&](Handle user) {
    const std::string name = NameOf(UserDBGetName, user);
    char digest[kMd5TextSize + 1] = {};
    int32_t length = kMd5TextSize;
    uint32_t property = 0;
    UserDBGetPasswordMD5(user, digest, &length);
    UserDBGetProperty(user, &property);
    world.logins[name] = Format("%s %x", digest, property);
    ForEach(
        UserDBGetFirstGroup, UserDBGetNextGroup,
        [&](Handle group) {
          world.groups_of_users[name].insert(NameOf(UserDBGroupGetName, group));
        },
        user);
  });
  ForEach(UserDBGroupGetFirst, UserDBGroupGetNext, [&](Handle group) {
    auto& users = world.users_of_groups[NameOf(UserDBGroupGetName, group)];
    ForEach(
        UserDBGroupGetFirstUser, UserDBGroupGetNextUser,
        [&](Handle user) { users.insert(NameOf(UserDBGetName, user)); }, group);
  });
  ForEach(UserDBObjectGetFirst, UserDBObjectGetNext, [&](Handle object) {
    const std::string key = KeyOf(object);
    world.paths[key] = NameOf(UserDBObjectGetPath, object);
    auto& entries = world.objects[key];
    ForEach(
        UserDBObjectGetFirstGroup, UserDBObjectGetNextGroup,
        [&](Handle group) {
          Entry entry{.group = NameOf(UserDBGroupGetName, group)};
          UserDBObjectGetGroupRights(object, group, &entry.granted, &entry.denied);
          entries.push_back(entry);
        },
        object);
  });
  return world;
}

// A decision as the rights of the groups that hold the user make it: newest entry first, "Owner"
// holding all, then the father, up to the top.
bool Denies(const World& world, const std::set<std::string>& groups, std::string key,
            uint32_t asked) {
  for (; !key.empty(); key = FatherOf(key)) {
    uint32_t granted = 0;
    uint32_t denied = 0;
    for (const Entry& entry : world.objects.at(key)) {
      if (!groups.contains(entry.group)) continue;
      if (entry.group == kOwner) {
        granted = kAllRights;
        break;
      }
      granted |= entry.granted;
      denied |= entry.denied;
    }
    if ((asked & denied) != 0) return true;
    if ((asked & granted) != 0) return false;
  }
  return false;
}

// What the whole pair and the damaged one share: the users, groups and objects of both, each entry
// with the rights that both give and the denials that both make. A user whose own line is left is
// in "Everyone" where the whole pair has it there, since nothing else can take it out.
World Shared(const World& whole, const World& damaged, const std::set<std::string>& asked_users) {
  World shared;
  for (const std::string& user : asked_users) {
    if (!damaged.logins.contains(user)) continue;
    auto& groups = shared.groups_of_users[user];
    for (const std::string& group : whole.groups_of_users.at(user)) {
      const auto held = damaged.groups_of_users.find(user);
      if (group == kEveryone ||
          (held != damaged.groups_of_users.end() && held->second.contains(group))) {
        groups.insert(group);
      }
    }
  }
  for (const auto& [key, entries] : whole.objects) {
    const auto left = damaged.objects.find(key);
    if (left == damaged.objects.end()) continue;
    auto& kept = shared.objects[key];
    shared.paths[key] = whole.paths.at(key);
    for (const Entry& entry : entries) {
      const auto also = std::ranges::find(left->second, entry.group, &Entry::group);
      if (also == left->second.end()) continue;
      kept.push_back({entry.group, entry.granted & also->granted, entry.denied & also->denied});
    }
  }
  return shared;
}

// What a map holds for a key, or an empty value.
template <typename Map>
typename Map::mapped_type Of(const Map& map, const typename Map::key_type& key) {
  const auto found = map.find(key);
  return found != map.end() ? found->second : typename Map::mapped_type();
}

// The lines of a stored file, each with its line end, and the name or path that each line gives.
struct StoredLine {
  size_t end;
  std::string name;
};

std::vector<StoredLine> LinesOf(const std::string& file) {
  std::vector<StoredLine> lines;
  for (size_t begin = 0; begin < file.size();) {
    const size_t end = file.find("\r\n", begin) + 2;
    const std::string line = file.substr(begin, end - begin);
    const size_t name = line.find("name=\"");
    lines.push_back({end, name == std::string::npos
                              ? ""
                              : line.substr(name + 6, line.find('"', name + 6) - name - 6)});
    begin = end;
  }
  return lines;
}

// A pair whose denials hang on every kind of line: "Everyone" is denied on a father whose children
// have no entries of their own, one user is kept out of "Everyone", and "Owner" stands behind a
// denial on one object.
void BuildThePair() {
  std::remove(kUsers);
  std::remove(kRights);
  ReleaseAndLoad();
  for (const char* user : {"Ann", "Bob", "Cy"}) UserDBAdd(user, nullptr);
  UserDBSetPassword(User("Ann"), "a");
  const Handle g = UserDBGroupAdd("G", nullptr);
  const Handle h = UserDBGroupAdd("H", nullptr);
  for (const char* user : {"Ann", "Bob"}) UserDBGroupAddUser(g, User(user));
  for (const char* user : {"Bob", "Cy"}) UserDBGroupAddUser(h, User(user));
  UserDBGroupRemoveUser(Group(kEveryone), User("Bob"));
  UserDBGroupAddMember(g, h);

  const Handle everyone = Group(kEveryone);
  const auto set = [](Handle object, Handle group, uint32_t granted, uint32_t denied) {
    UserDBObjectAddGroup(object, group);
    UserDBObjectSetGroupRights(object, group, granted);
    UserDBObjectSetGroupDeniedRights(object, group, denied);
  };
  const auto bare = [](const char* path) {
    const Handle object = UserDBObjectAdd(path, nullptr);
    while (IsValid(UserDBObjectGetFirstGroup(object, nullptr))) {
      UserDBObjectRemoveGroup(object, UserDBObjectGetFirstGroup(object, nullptr));
    }
    return object;
  };
  const Handle r = UserDBObjectAdd("R", nullptr);
  set(r, everyone, 0, 1);
  set(r, g, 0, 2);
  set(r, h, 8, 0);
  bare("R.A");
  bare("R.A.B");
  const Handle leaf = UserDBObjectAdd("R.A.B.C", nullptr);
  set(leaf, everyone, 0x10, 0);
  set(leaf, g, 4, 0);
  const Handle owned = bare("R.O");
  set(owned, Group(kOwner), kAllRights, 0);
  set(owned, everyone, 0, 1);
  set(UserDBObjectAdd("/", nullptr), everyone, 0, 4);
  UserDBObjectAddChild(Object("/"), "a", nullptr);
  bare("/a");
  set(UserDBObjectAdd("/a/b", nullptr), everyone, 2, 0);
  UserDBStore();
  UserDBRightsStore();
  ReleaseAndLoad();
}

// The users file is cut with the rights file whole, and the other way round. What lies wholly
// before a cut loads as it was stored; what the cut left grants nothing that the whole pair and
// what it shares with the damaged one deny.
TEST(UserDBDamage, APairCutAtAnyByteGrantsNothingThatTheRestDenies) {
  const ScopedRuntime runtime;
  BuildThePair();
  const World whole = Look();
  const std::string users = ReadFile(kUsers);
  const std::string rights = ReadFile(kRights);
  std::set<std::string> all_users;
  for (const auto& [user, login] : whole.logins) all_users.insert(user);
  std::map<std::string, std::string> keys_of_paths;
  for (const auto& [key, path] : whole.paths) keys_of_paths[path] = key;

  // The reading apart from the library's agrees with it on the whole pair.
  for (const std::string& user : all_users) {
    for (const auto& [key, path] : whole.paths) {
      for (const uint32_t asked : kAskedRights) {
        EXPECT_EQ(UserDBObjectHasRights(path.c_str(), User(user.c_str()), asked) == ERR_NO_ACCESS,
                  Denies(whole, whole.groups_of_users.at(user), key, asked))
            << user << ' ' << path << ' ' << asked;
      }
    }
  }
  ASSERT_TRUE(Denies(whole, whole.groups_of_users.at("Ann"), keys_of_paths.at("R.A.B"), 1));
  ASSERT_FALSE(whole.groups_of_users.at("Bob").contains(kEveryone));

  for (const bool cut_users : {true, false}) {
    const std::string& cut_file = cut_users ? users : rights;
    const std::vector<StoredLine> lines = LinesOf(cut_file);
    for (size_t cut = 0; cut < cut_file.size() && !HasFailure(); ++cut) {
      SCOPED_TRACE(Format("%s cut after \"%s\"", cut_users ? kUsers : kRights,
                          cut_file.substr(0, cut).substr(cut < 60 ? 0 : cut - 60).c_str()));
      WriteFile(kUsers, cut_users ? users.substr(0, cut) : users);
      WriteFile(kRights, cut_users ? rights : rights.substr(0, cut));
      ReleaseAndLoad();
      const World damaged = Look();

      std::set<std::string> asked_users = all_users;
      if (cut_users) asked_users.clear();
      for (size_t i = 0; i < lines.size() && lines[i].end <= cut; ++i) {
        const std::string& name = lines[i].name;
        if (name.empty()) continue;
        if (!cut_users) {
          const std::string& key = keys_of_paths.at(name);
          EXPECT_EQ(Of(damaged.objects, key), whole.objects.at(key)) << name;
        } else if (i < kHeadLines + whole.logins.size()) {
          asked_users.insert(name);
          EXPECT_EQ(Of(damaged.logins, name), whole.logins.at(name)) << name;
        } else {
          // A user that the cut made of a name cut short joins "Everyone" as well.
          std::set<std::string> users = Of(damaged.users_of_groups, name);
          std::erase_if(users, [&](const std::string& user) { return !all_users.contains(user); });
          EXPECT_EQ(users, whole.users_of_groups.at(name)) << name;
        }
      }

      const World shared = Shared(whole, damaged, asked_users);
      for (const auto& [user, groups] : shared.groups_of_users) {
        for (const auto& [key, path] : shared.paths) {
          for (const uint32_t asked : kAskedRights) {
            if (!Denies(shared, groups, key, asked)) continue;
            EXPECT_EQ(UserDBObjectHasRights(path.c_str(), User(user.c_str()), asked), ERR_NO_ACCESS)
                << user << " asks " << asked << " on " << path;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace obrinda
