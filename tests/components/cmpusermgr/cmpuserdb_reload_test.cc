// What the user database stores comes back from its files as it was, and every object is found by
// its own path.
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "components/cmpcryptmd5/cmpcryptmd5.h"
#include "components/cmpuserdb/cmpuserdb.h"
#include "support/text.h"
#include "tests/components/cmpusermgr/userdb.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::AllGroups;
using test::AllPaths;
using test::AllUsers;
using test::ForEach;
using test::Group;
using test::kRights;
using test::kUsers;
using test::NameOf;
using test::Names;
using test::Object;
using test::ScopedRuntime;
using test::User;
using test::WriteFile;

constexpr uint32_t kAskedRights[] = {1, 4, 5, 0x10};

// Empties the database and loads both files, as a start does, but without the objects that other
// components add at a start.
void ReleaseAndLoad() {
  EXPECT_EQ(UserDBRightsRelease(), ERR_OK);
  EXPECT_EQ(UserDBRelease(), ERR_OK);
  EXPECT_EQ(UserDBLoad(), ERR_OK);
  EXPECT_EQ(UserDBRightsLoad(), ERR_OK);
}

void Reload() {
  EXPECT_EQ(UserDBStore(), ERR_OK);
  EXPECT_EQ(UserDBRightsStore(), ERR_OK);
  ReleaseAndLoad();
}

// What a first start in an empty folder has: "Everyone" and "Owner", each a user and a group, and
// no objects.
void StartAfresh() {
  std::remove(kUsers);
  std::remove(kRights);
  ReleaseAndLoad();
}

std::string PathOf(Handle object) { return NameOf(UserDBObjectGetPath, object); }

std::vector<Handle> Records(auto first, auto next) {
  std::vector<Handle> records;
  ForEach(first, next, [&records](Handle record) { records.push_back(record); });
  return records;
}

// The paths of the objects that their own path does not find.
std::string LostObjects() {
  std::string lost;
  for (const Handle object : Records(UserDBObjectGetFirst, UserDBObjectGetNext)) {
    const std::string path = PathOf(object);
    if (Object(path.c_str()) != object) lost += path + ' ';
  }
  return lost;
}

// Each entry's group and words, in the order in which a decision walks them.
std::string Entries(Handle object) {
  std::string entries;
  ForEach(
      UserDBObjectGetFirstGroup, UserDBObjectGetNextGroup,
      [&](Handle group) {
        uint32_t rights = 0;
        uint32_t denied = 0;
        EXPECT_EQ(UserDBObjectGetGroupRights(object, group, &rights, &denied), ERR_OK);
        entries += Format("%s %x/%x ", NameOf(UserDBGroupGetName, group).c_str(), rights, denied);
      },
      object);
  return entries;
}

std::string DigestOf(Handle user) {
  char digest[kMd5TextSize + 1] = {};
  int32_t length = kMd5TextSize;
  EXPECT_EQ(UserDBGetPasswordMD5(user, digest, &length), ERR_OK);
  return digest;
}

uint32_t PropertyOf(auto get_property, Handle record) {
  uint32_t property = 0;
  EXPECT_EQ(get_property(record, &property), ERR_OK);
  return property;
}

// All that the functions show of the database, in the order in which they list it, and each
// user's rights on each object. Handles and ids are left out, since a load may give them afresh.
std::string Snapshot() {
  std::string text;
  const std::vector<Handle> users = Records(UserDBGetFirst, UserDBGetNext);
  for (const Handle user : users) {
    text +=
        Format("user %s %08x \"%s\" in %s\n", NameOf(UserDBGetName, user).c_str(),
               PropertyOf(UserDBGetProperty, user), DigestOf(user).c_str(),
               Names(UserDBGetFirstGroup, UserDBGetNextGroup, UserDBGroupGetName, user).c_str());
  }
  for (const Handle group : Records(UserDBGroupGetFirst, UserDBGroupGetNext)) {
    text +=
        Format("group %s %08x users %s members %s\n", NameOf(UserDBGroupGetName, group).c_str(),
               PropertyOf(UserDBGroupGetProperty, group),
               Names(UserDBGroupGetFirstUser, UserDBGroupGetNextUser, UserDBGetName, group).c_str(),
               Names(UserDBGroupGetFirstMember, UserDBGroupGetNextMember, UserDBGroupGetName, group)
                   .c_str());
  }
  for (const Handle object : Records(UserDBObjectGetFirst, UserDBObjectGetNext)) {
    const std::string path = PathOf(object);
    text += Format(
        "object %s children %s entries %s\n", path.c_str(),
        Names(UserDBObjectGetFirstChild, UserDBObjectGetNextChild, UserDBObjectGetName, object)
            .c_str(),
        Entries(object).c_str());
    for (const Handle user : users) {
      text += "  " + NameOf(UserDBGetName, user);
      for (const uint32_t asked : kAskedRights) {
        text += Format(" %x:%d", asked, UserDBObjectHasRights(path.c_str(), user, asked));
      }
      text += '\n';
    }
  }
  return text;
}

// Random edits of a small world, each written down as the call that it makes, so that a sequence
// that fails can be played again. "Owner" keeps what every load gives it: its property, its
// password, and the user in the group.
class RandomEdits {
 public:
  explicit RandomEdits(uint32_t sequence) : random_(kSeed + sequence) {}

  static constexpr uint32_t kSeed = 20240611;

  uint32_t Below(size_t count) { return random_() % count; }

  void PlayOne() {
    constexpr void (RandomEdits::*kEdits[])() = {
        &RandomEdits::AddUser,         &RandomEdits::RemoveUser,
        &RandomEdits::AddGroup,        &RandomEdits::RemoveGroup,
        &RandomEdits::AddUserToGroup,  &RandomEdits::RemoveUserFromGroup,
        &RandomEdits::AddMember,       &RandomEdits::RemoveMember,
        &RandomEdits::SetUserProperty, &RandomEdits::SetGroupProperty,
        &RandomEdits::SetPassword,     &RandomEdits::AddObject,
        &RandomEdits::AddChild,        &RandomEdits::RemoveObject,
        &RandomEdits::AddEntry,        &RandomEdits::RemoveEntry,
        &RandomEdits::SetRights,       &RandomEdits::SetDeniedRights,
    };
    (this->*kEdits[Below(std::size(kEdits))])();
  }

  const std::string& log() const { return log_; }
  const std::string& last() const { return last_; }

 private:
  // "Owner" comes first in both.
  static constexpr const char* kUserNames[] = {kOwner, kEveryone, "Ann", "Bob", "Cy"};
  static constexpr const char* kGroupNames[] = {kOwner, kEveryone, "G", "H"};
  static constexpr const char* kObjectNames[] = {"A", "B", "C"};
  static constexpr const char* kChildNames[] = {"A", "B", "C", "/A"};
  static constexpr const char* kSlashPaths[] = {"/", "/A", "/d", "/d/A", "/A/B"};
  static constexpr const char* kPasswords[] = {"", "a", "secret"};
  static constexpr uint32_t kWords[] = {0, 1, 4, 5, 0x10, 0x0FFFFFFF, 0xFFFFFFFF};

  template <typename T, size_t kCount>
  T Pick(const T (&items)[kCount], size_t from = 0) {
    return items[from + Below(kCount - from)];
  }
  const char* AnyUser() { return Pick(kUserNames); }
  const char* UserButOwner() { return Pick(kUserNames, 1); }
  const char* AnyGroup() { return Pick(kGroupNames); }
  const char* GroupButOwner() { return Pick(kGroupNames, 1); }

  std::string AnyPath() {
    if (Below(4) == 0) return Pick(kSlashPaths);
    std::string path = Pick(kObjectNames);
    for (uint32_t more = Below(3); more > 0; --more) path.append(".").append(Pick(kObjectNames));
    return path;
  }

  // An object that is there, and its path; the invalid handle when there is none.
  std::pair<Handle, std::string> AnyObject() {
    const std::vector<Handle> objects = Records(UserDBObjectGetFirst, UserDBObjectGetNext);
    if (objects.empty()) return {kInvalidHandle, "none"};
    const Handle object = objects[Below(objects.size())];
    return {object, PathOf(object)};
  }

  void Note(std::string call) {
    last_ = std::move(call);
    log_ += "  " + last_ + '\n';
  }

  void AddUser() {
    const char* user = AnyUser();
    Note(Format("UserDBAdd(%s)", user));
    UserDBAdd(user, nullptr);
  }
  void RemoveUser() {
    const char* user = UserButOwner();
    Note(Format("UserDBRemove(%s)", user));
    UserDBRemove(User(user));
  }
  void AddGroup() {
    const char* group = AnyGroup();
    Note(Format("UserDBGroupAdd(%s)", group));
    UserDBGroupAdd(group, nullptr);
  }
  void RemoveGroup() {
    const char* group = GroupButOwner();
    Note(Format("UserDBGroupRemove(%s)", group));
    UserDBGroupRemove(Group(group));
  }
  void AddUserToGroup() {
    const char* group = AnyGroup();
    const char* user = AnyUser();
    Note(Format("UserDBGroupAddUser(%s, %s)", group, user));
    UserDBGroupAddUser(Group(group), User(user));
  }
  void RemoveUserFromGroup() {
    const char* group = AnyGroup();
    const char* user = std::string_view(group) == kOwner ? UserButOwner() : AnyUser();
    Note(Format("UserDBGroupRemoveUser(%s, %s)", group, user));
    UserDBGroupRemoveUser(Group(group), User(user));
  }
  void AddMember() {
    const char* group = AnyGroup();
    const char* member = AnyGroup();
    Note(Format("UserDBGroupAddMember(%s, %s)", group, member));
    UserDBGroupAddMember(Group(group), Group(member));
  }
  void RemoveMember() {
    const char* group = AnyGroup();
    const char* member = AnyGroup();
    Note(Format("UserDBGroupRemoveMember(%s, %s)", group, member));
    UserDBGroupRemoveMember(Group(group), Group(member));
  }
  void SetUserProperty() {
    const char* user = UserButOwner();
    const uint32_t property = Pick(kWords);
    Note(Format("UserDBSetProperty(%s, 0x%x)", user, property));
    UserDBSetProperty(User(user), property);
  }
  void SetGroupProperty() {
    const char* group = GroupButOwner();
    const uint32_t property = Pick(kWords);
    Note(Format("UserDBGroupSetProperty(%s, 0x%x)", group, property));
    UserDBGroupSetProperty(Group(group), property);
  }
  void SetPassword() {
    const char* user = UserButOwner();
    const char* password = Pick(kPasswords);
    Note(Format("UserDBSetPassword(%s, \"%s\")", user, password));
    UserDBSetPassword(User(user), password);
  }

  void AddObject() {
    const std::string path = AnyPath();
    Note(Format("UserDBObjectAdd(%s)", path.c_str()));
    // A path whose first name lies deeper may make an object of that name, which the path then no
    // longer leads to; the object is still found by its own path, as every edit checks.
    AddedOrRefused([&](ResultCode* result) { return UserDBObjectAdd(path.c_str(), result); });
  }
  void AddChild() {
    const auto parent = Below(4) == 0 ? std::pair(kInvalidHandle, std::string("-1")) : AnyObject();
    const char* name = Pick(kChildNames);
    Note(Format("UserDBObjectAddChild(%s, %s)", parent.second.c_str(), name));
    AddedOrRefused(
        [&](ResultCode* result) { return UserDBObjectAddChild(parent.first, name, result); });
  }
  void RemoveObject() {
    const auto [object, path] = AnyObject();
    Note(Format("UserDBObjectRemove(%s)", path.c_str()));
    UserDBObjectRemove(object);
  }
  void AddEntry() {
    const auto [object, path] = AnyObject();
    const char* group = AnyGroup();
    Note(Format("UserDBObjectAddGroup(%s, %s)", path.c_str(), group));
    UserDBObjectAddGroup(object, Group(group));
  }
  void RemoveEntry() {
    const auto [object, path] = AnyObject();
    const char* group = AnyGroup();
    Note(Format("UserDBObjectRemoveGroup(%s, %s)", path.c_str(), group));
    UserDBObjectRemoveGroup(object, Group(group));
  }
  void SetRights() {
    const auto [object, path] = AnyObject();
    const char* group = AnyGroup();
    const uint32_t rights = Pick(kWords);
    Note(Format("UserDBObjectSetGroupRights(%s, %s, 0x%x)", path.c_str(), group, rights));
    UserDBObjectSetGroupRights(object, Group(group), rights);
  }
  void SetDeniedRights() {
    const auto [object, path] = AnyObject();
    const char* group = AnyGroup();
    const uint32_t denied = Pick(kWords);
    Note(Format("UserDBObjectSetGroupDeniedRights(%s, %s, 0x%x)", path.c_str(), group, denied));
    UserDBObjectSetGroupDeniedRights(object, Group(group), denied);
  }

  // An object that can't be found by its path is refused, and the refusal changes nothing.
  void AddedOrRefused(auto add) {
    const std::string before = Snapshot();
    ResultCode result = ERR_OK;
    const Handle added = add(&result);
    EXPECT_EQ(result, IsValid(added) ? ERR_OK : ERR_PARAMETER) << last_;
    if (!IsValid(added)) {
      EXPECT_EQ(Snapshot(), before) << last_;
    }
  }

  std::mt19937 random_;
  std::string log_;
  std::string last_;
};

TEST(UserDBReload, GivesBackWhatWasStoredAfterAnyEditsAndFindsEachObjectByItsPath) {
  constexpr uint32_t kSequences = 400;
  constexpr uint32_t kMostEdits = 8;
  const ScopedRuntime runtime;
  for (uint32_t sequence = 0; sequence < kSequences && !HasFailure(); ++sequence) {
    StartAfresh();
    RandomEdits edits(sequence);
    for (uint32_t count = 1 + edits.Below(kMostEdits); count > 0; --count) {
      edits.PlayOne();
      EXPECT_EQ(LostObjects(), "") << "after " << edits.last();
    }
    const std::string stored = Snapshot();
    // The files also tell how often a member group was added, which its enumeration does not.
    std::string files;
    for (const char* round : {"first", "second"}) {
      Reload();
      EXPECT_EQ(Snapshot(), stored) << "after the " << round << " reload";
      const std::string written = test::ReadFile(kUsers) + test::ReadFile(kRights);
      if (!files.empty()) {
        EXPECT_EQ(written, files) << "stored after the " << round << " reload";
      }
      files = written;
    }
    if (HasFailure()) {
      ADD_FAILURE() << "sequence " << sequence << " from seed " << RandomEdits::kSeed << ":\n"
                    << edits.log();
    }
  }
}

ResultCode AddObject(const char* path) {
  ResultCode result = ERR_OK;
  const Handle object = UserDBObjectAdd(path, &result);
  EXPECT_EQ(IsValid(object), result == ERR_OK) << path;
  return result;
}

void DenyEveryone(const char* path, uint32_t denied) {
  EXPECT_EQ(
      UserDBObjectSetGroupDeniedRights(UserDBObjectAdd(path, nullptr), Group(kEveryone), denied),
      ERR_OK);
}

ResultCode EveryoneAsks(const char* path, uint32_t asked) {
  return UserDBObjectHasRights(path, User(kEveryone), asked);
}

// Edits that once came back otherwise from the files, and what must hold before and after.
struct Reproduction {
  const char* name;
  void (*build)();
  void (*check)();
};

constexpr Reproduction kReproductions[] = {
    {"a removed entry stays removed",
     [] {
       DenyEveryone("P", 4);
       UserDBObjectRemoveGroup(UserDBObjectAdd("P.C", nullptr), Group(kEveryone));
     },
     [] {
       EXPECT_EQ(Entries(Object("P.C")), "");
       EXPECT_EQ(EveryoneAsks("P.C", 4), ERR_NO_ACCESS);
     }},
    {"a name that a lookup finds at the top is not taken again below",
     [] {
       DenyEveryone("B.C", 4);
       EXPECT_EQ(AddObject("X.B"), ERR_PARAMETER);
     },
     [] {
       EXPECT_EQ(AllPaths(), "B.C B ");
       EXPECT_EQ(EveryoneAsks("B.C", 4), ERR_NO_ACCESS);
     }},
    {"nor when the object at the top has no children",
     [] {
       DenyEveryone("B", 4);
       EXPECT_EQ(AddObject("X.B"), ERR_PARAMETER);
     },
     [] {
       EXPECT_EQ(AllPaths(), "B ");
       EXPECT_EQ(Entries(Object("B")), "Everyone ffffffff/4 ");
     }},
    {"a child does not take its father's name",
     [] {
       DenyEveryone("A", 4);
       EXPECT_EQ(AddObject("A.A"), ERR_PARAMETER);
     },
     [] {
       EXPECT_EQ(AllPaths(), "A ");
       EXPECT_EQ(Entries(Object("A")), "Everyone ffffffff/4 ");
     }},
    {"a path that is refused makes no group either",
     [] {
       UserDBGroupRemove(Group(kEveryone));
       EXPECT_EQ(AddObject("A.A"), ERR_PARAMETER);
     },
     [] { EXPECT_EQ(AllGroups(), "Owner "); }},
    {"a path that repeats its first name makes nothing",
     [] { EXPECT_EQ(AddObject("C.C.C"), ERR_PARAMETER); }, [] { EXPECT_EQ(AllPaths(), ""); }},
    {"a child that its path would not find is refused",
     [] {
       ResultCode result = ERR_OK;
       EXPECT_EQ(UserDBObjectAddChild(UserDBObjectAdd("/A", nullptr), "B", &result),
                 kInvalidHandle);
       EXPECT_EQ(result, ERR_PARAMETER);
     },
     [] {
       EXPECT_EQ(AllPaths(), "/A ");
       EXPECT_EQ(Names(UserDBObjectGetFirstChild, UserDBObjectGetNextChild, UserDBObjectGetName,
                       Object("/A")),
                 "");
     }},
    {"a child of \"/\" with a one-letter name stays below it, where its path alone names the top",
     [] {
       ResultCode result = ERR_OK;
       UserDBObjectAddChild(UserDBObjectAdd("/", nullptr), "a", &result);
       EXPECT_EQ(result, ERR_OK);
     },
     [] {
       EXPECT_EQ(AllPaths(), "/a / ");
       EXPECT_EQ(UserDBObjectGetFather(Object("/a"), nullptr), Object("/"));
     }},
    {"users and groups keep their order",
     [] {
       for (const char* user : {"Ann", "Bob", "Cy"}) UserDBAdd(user, nullptr);
       const Handle group = UserDBGroupAdd("G", nullptr);
       UserDBGroupAdd("H", nullptr);
       for (const char* user : {"Ann", "Bob"}) UserDBGroupAddUser(group, User(user));
       for (const char* member : {"H", kOwner}) UserDBGroupAddMember(group, Group(member));
     },
     [] {
       EXPECT_EQ(AllUsers(), "Cy Bob Ann Owner Everyone ");
       EXPECT_EQ(AllGroups(), "H G Owner Everyone ");
       EXPECT_EQ(Names(UserDBGroupGetFirstUser, UserDBGroupGetNextUser, UserDBGetName, Group("G")),
                 "Bob Ann ");
       EXPECT_EQ(Names(UserDBGroupGetFirstMember, UserDBGroupGetNextMember, UserDBGroupGetName,
                       Group("G")),
                 "Owner H ");
       EXPECT_EQ(Names(UserDBGetFirstGroup, UserDBGetNextGroup, UserDBGroupGetName, User("Ann")),
                 "G Everyone ");
     }},
};

TEST(UserDBReload, KeepsWhatOnceCameBackOtherwise) {
  const ScopedRuntime runtime;
  for (const auto& [name, build, check] : kReproductions) {
    SCOPED_TRACE(name);
    StartAfresh();
    build();
    {
      SCOPED_TRACE("before a reload");
      check();
      EXPECT_EQ(LostObjects(), "");
    }
    const std::string built = Snapshot();
    for (const char* round : {"after the first reload", "after the second"}) {
      SCOPED_TRACE(round);
      Reload();
      check();
      EXPECT_EQ(LostObjects(), "");
      EXPECT_EQ(Snapshot(), built);
    }
  }
}

// A user that such a file brings joins "Everyone". An object made on the way, or on a line of its
// own, starts as UserDBObjectAdd makes it; the line's entries come on top, and a group that is new
// to the object is walked first.
TEST(UserDBReload, AHandWrittenFileBuildsOnWhatEachNewObjectIsGiven) {
  WriteFile(kUsers,
            "<user name=Ann/>\n<group name=G/>,<user name=Ann/>,<group name=H/>\n"
            "<group name=H/>,<user name=Bob/>\n<group name=K/>\n");
  WriteFile(kRights, R"(<object name="P"/>,<group name="G" rights=1 deniedrights=4/>
<object name="P.Q"/>
<object name="P.R.S"/>,<group name="K" rights=0x10/>,<group name="Everyone" rights=2 deniedrights=1/>,<group name="Nobody"/>,<group name="H" rights=8/>
)");
  const ScopedRuntime runtime;
  ReleaseAndLoad();
  EXPECT_EQ(Names(UserDBGetFirstGroup, UserDBGetNextGroup, UserDBGroupGetName, User("Ann")),
            "G Everyone ");
  EXPECT_EQ(Names(UserDBGetFirstGroup, UserDBGetNextGroup, UserDBGroupGetName, User("Bob")),
            "H Everyone ");
  EXPECT_EQ(AllPaths(), "P.R.S P.R P.Q P ");
  const std::pair<const char*, const char*> cases[] = {
      {"P", "G 1/4 Everyone ffffffff/0 "},
      {"P.Q", "G 1/4 Everyone ffffffff/0 "},
      {"P.R", "G 1/4 Everyone ffffffff/0 "},
      {"P.R.S", "H 8/0 K 10/0 G 1/4 Everyone 2/1 "},
  };
  for (const auto& [path, entries] : cases) EXPECT_EQ(Entries(Object(path)), entries) << path;
}

// A line without the mark keeps the rules of a hand-written line among stored ones. A line with
// one whose depth does not fit the path is placed by its path, and it and what is made on the way
// get no more than the line's own entries.
TEST(UserDBReload, AHandLineAmongStoredOnesKeepsItsEntries) {
  WriteFile(kUsers, "<group name=G/>\n");
  WriteFile(kRights, R"(<object name="A"/>,<stored depth=1/>
<object name="A.B"/>,<group name="G" rights=0x10/>
<object name="A.B"/>,<stored depth=2/>,<group name="Everyone" rights=1 deniedrights=0/>
<object name="C"/>,<stored/>
<object name="D.E"/>,<stored depth=1/>,<group name="G" rights=2 deniedrights=4/>
<object name="F"/>,<stored depth=2/>
)");
  const ScopedRuntime runtime;
  ReleaseAndLoad();
  EXPECT_EQ(AllPaths(), "F D.E D C A.B A ");
  EXPECT_EQ(Entries(Object("A.B")), "G 10/0 Everyone 1/0 ");
  EXPECT_EQ(Entries(Object("D.E")), "G 2/4 ");
  EXPECT_EQ(UserDBObjectGetFather(Object("D.E"), nullptr), Object("D"));
  for (const char* path : {"A", "C", "D", "F"}) EXPECT_EQ(Entries(Object(path)), "") << path;
}

// An object that was there before the load keeps its entries under a stored line, as a reading
// without the marks keeps them, and a new object below it on a line without the mark copies them in
// their order: "Owner" stays older than the denial of "Everyone", which its members keep.
TEST(UserDBReload, AnObjectFromBeforeTheLoadPassesOnItsEntriesAsTheyAre) {
  const ScopedRuntime runtime;
  StartAfresh();
  const Handle dee = UserDBAdd("Dee", nullptr);
  ASSERT_EQ(UserDBGroupAddUser(Group(kOwner), dee), ERR_OK);
  const Handle x = UserDBObjectAdd("X", nullptr);
  ASSERT_EQ(UserDBObjectRemoveGroup(x, Group(kEveryone)), ERR_OK);
  for (const auto& [group, rights, denied] :
       {std::tuple(kOwner, 0xFFFFFFFFu, 0u), std::tuple(kEveryone, 0u, 1u)}) {
    UserDBObjectAddGroup(x, Group(group));
    UserDBObjectSetGroupRights(x, Group(group), rights);
    UserDBObjectSetGroupDeniedRights(x, Group(group), denied);
  }
  WriteFile(kRights, "<object name=\"X\"/>,<stored depth=1/>\n<object name=\"X.K\"/>\n");
  ASSERT_EQ(UserDBRightsLoad(), ERR_OK);
  EXPECT_EQ(Entries(x), "Everyone 0/1 Owner ffffffff/0 ");
  EXPECT_EQ(Entries(Object("X.K")), "Everyone 0/1 Owner ffffffff/0 ");
  EXPECT_EQ(UserDBObjectHasRights("X.K", dee, 1), ERR_NO_ACCESS);
}

// Where the reading stops short, the lines that name the groups of the users may be lost.
TEST(UserDBReload, NoUserOfAStoredFileThatWasCutShortEscapesEveryone) {
  const ScopedRuntime runtime;
  StartAfresh();
  UserDBAdd("Ann", nullptr);
  DenyEveryone("P", 4);
  Reload();
  std::string users = test::ReadFile(kUsers);
  users.insert(users.find("<group"), std::string(300, 'x') + "\r\n");
  WriteFile(kUsers, users);
  UserDBRightsRelease();
  UserDBRelease();
  EXPECT_EQ(UserDBLoad(), ERR_BUFFER_SIZE);
  EXPECT_EQ(UserDBRightsLoad(), ERR_OK);
  EXPECT_EQ(Names(UserDBGetFirstGroup, UserDBGetNextGroup, UserDBGroupGetName, User("Ann")),
            "Everyone ");
  EXPECT_EQ(UserDBObjectHasRights("P", User("Ann"), 4), ERR_NO_ACCESS);
}

}  // namespace
}  // namespace obrinda
