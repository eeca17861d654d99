/*
 * Drives the user and rights database through its public calls and checks the answers, the error
 * codes and the exact text of its two files, kUsers and kRights. Constructing a ScopedRuntime
 * loads what those files hold at that moment, so a test that needs given content writes it first,
 * and a test that needs a reload ends one runtime before it begins the next. User, Group and
 * Object look a handle up by name when called, while Names, AllUsers and AllPaths turn a walk into
 * one string with a blank after each name. The order in those strings matters, because access
 * decisions follow the order of an object's groups.
 */
#include "components/cmpuserdb/cmpuserdb.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <tuple>

#include "tests/components/cmpusermgr/userdb.h"
#include "tests/harness/permissions.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::AllPaths;
using test::AllUsers;
using test::CrLf;
using test::Group;
using test::kRights;
using test::kUsers;
using test::Names;
using test::Object;
using test::ReadFile;
using test::ScopedRuntime;
using test::User;
using test::WriteFile;

// The type needs the word struct because the function stat hides it. A failed call marks the test
// as failed but does not end it, and the caller then gets a zeroed status.
struct stat StatusOf(const char* name) {
  struct stat status {};
  EXPECT_EQ(stat(name, &status), 0);
  return status;
}

TEST(UserDB, StartsWithEveryoneAndAnOwnerWhomNoPasswordFits) {
  ResultCode result = ERR_OK;
  UserDBOpen("Owner", &result);
  EXPECT_EQ(result, ERR_NOT_IMPLEMENTED);
  UserDBObjectAdd("Device", &result);
  EXPECT_EQ(result, ERR_NOT_INITIALISED);

  const ScopedRuntime runtime;
  EXPECT_EQ(AllUsers(), "Owner Everyone ");
  EXPECT_EQ(Names(UserDBGetFirstGroup, UserDBGetNextGroup, UserDBGroupGetName, User("Owner")),
            "Owner Everyone ");
  EXPECT_EQ(UserDBCheckPassword(User("Everyone"), ""), ERR_OK);
  EXPECT_EQ(UserDBCheckPassword(User("Owner"), ""), ERR_FAILED);
  // Starting without files must not create them; they appear through a store.
  EXPECT_FALSE(test::FileExists(kUsers) || test::FileExists(kRights));
}

TEST(UserDB, TheOwnersPasswordComesFromTheSettingAlone) {
  {
    const ScopedRuntime runtime("[CmpUserDB]\nOwnerPassword=secret\n");
    EXPECT_EQ(UserDBCheckPassword(User("Owner"), "secret"), ERR_OK);
    // Stores while the setting's password is in force. The next runtime reads this file without
    // the setting, so a password that had leaked into it would still fit there.
    EXPECT_EQ(UserDBStore(), ERR_OK);
  }
  const ScopedRuntime runtime("[CmpUserDB]\n");
  EXPECT_EQ(UserDBCheckPassword(User("Owner"), "secret"), ERR_FAILED);
}

TEST(UserDB, ReplacesPlainPasswordsOnceAndForTheOwnerAlone) {
  // Mixes the line ends \r\n, \r and \n with both comment signs, quoted and bare values, and an
  // entry that means nothing. The quoted name keeps its "property=9" as text, so Ann has the
  // default property, while Bob's bare 2a is read as hexadecimal. The byte 0xFF ends the input,
  // here after everything has been read.
  WriteFile(kUsers,
            "; people\r\n<user passwordstring=\"abc\" name=\"Ann property=9\"/> # first\r\n\r\n"
            "<user name=Bob property=2a password=\"short\"/>\r"
            "<group name=\"G\" property=0x1/>,<user name=\"Bob\"/>,<group name=\"H\"/>\n"
            "junk,<user name=\"Cy\"/>\xFF");
  {
    const ScopedRuntime runtime;
    // Loading alone has rewritten the file: "abc" became its MD5 digest, and "short", which is no
    // digest, became an empty password. Group H got a line of its own, and each user was listed
    // under "Everyone".
    EXPECT_EQ(ReadFile(kUsers), CrLf(R"(#User
#Group,User(user=),MemberGroup(group=)
<user name="Ann property=9" password="90DAD17FCFF9DC007EECF3757E79146E" property=0x0fffffff/>,<stored/>
<user name="Bob" password="" property=0x0000002a/>,<stored/>
<user name="Cy" password="" property=0x0fffffff/>,<stored/>
<user name="Owner" password="" property=0xffffffef/>,<stored/>
<group name="Everyone" property=0xffffffef/>,<stored/>,<user name="Ann property=9"/>,)"
                                     R"(<user name="Bob"/>,<user name="Cy"/>,<user name="Owner"/>
<group name="G" property=0x00000001/>,<stored/>,<user name="Bob"/>,<group name="H"/>
<group name="H" property=0x0fffffff/>,<stored/>
<group name="Owner" property=0xffffffef/>,<stored/>,<user name="Owner"/>
)"));
  }
  const struct stat first = StatusOf(kUsers);
  EXPECT_EQ(first.st_mode & 0777, 0600U);
  const ScopedRuntime runtime;
  // The file no longer holds a plain password, so this second load has nothing to replace. The
  // same inode number shows that no new file took the place of the first.
  EXPECT_EQ(StatusOf(kUsers).st_ino, first.st_ino);
  EXPECT_EQ(UserDBCheckPassword(User("Ann property=9"), "abc"), ERR_OK);
  EXPECT_EQ(UserDBGroupHasMember(Group("G"), Group("H")), ERR_OK);
}

TEST(UserDB, AFileThatWasNotReadWholeIsNeverRewritten) {
  const ScopedRuntime runtime;
  // An overlong entry stops the reading with an error and 0xFF ends it without one, so Bob is
  // missing in both cases. A stray quote costs its own entry and an error code, but Bob is still
  // read.
  const std::tuple<std::string, ResultCode, const char*> cases[] = {
      {std::string(255, 'x'), ERR_BUFFER_SIZE, "Owner Ann "},
      {"\xFF", ERR_OK, "Owner Ann "},
      {"<user name=a\"b/>", ERR_PARAMETER, "Owner Bob Ann "},
  };
  for (const auto& [damage, result, users] : cases) {
    // Ann's plain password would normally make the load rewrite the file, so unchanged content
    // shows that the damage held the rewrite back.
    const std::string file = "<user name=Ann passwordstring=a/>\n" + damage + "\n<user name=Bob/>";
    WriteFile(kUsers, file);
    UserDBRelease();
    EXPECT_EQ(UserDBLoad(), result);
    EXPECT_EQ(AllUsers(), users);
    EXPECT_EQ(ReadFile(kUsers), file);
  }
  chmod(kUsers, 0400);
  // Root may write to a file despite mode 0400, so the refusal can be tested only without that
  // privilege.
  const test::WithoutPrivilege unprivileged;
  EXPECT_EQ(UserDBStore(), ERR_NO_OBJECT);
}

TEST(UserDB, TwoProcessesStoreIntoOneFolder) {
  const auto store_often = [] {
    const ScopedRuntime runtime;
    int failures = 0;
    // A round adds at most one failure, and a failed store skips its load. The count therefore
    // stays within 15 and fits into a process's exit status.
    for (int n = 0; n < 15; ++n) failures += UserDBStore() != ERR_OK || UserDBLoad() != ERR_OK;
    return failures;
  };
  const pid_t child = fork();
  // _exit leaves the child without running the exit handlers or flushing the output buffers it
  // copied from the parent.
  if (child == 0) _exit(store_often());
  EXPECT_EQ(store_often(), 0);
  // Starts at -1 so that a waitpid that fails and leaves it untouched cannot pass for a clean
  // exit.
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST(UserDB, TakesOnlyNamesThatComeBackFromTheFiles) {
  const ScopedRuntime runtime;
  UserDBRightsRelease();
  ResultCode result = ERR_OK;
  for (const auto add : {UserDBAdd, UserDBGroupAdd, UserDBObjectAdd}) {
    // Each of these characters means something in the files: a quote ends a value, a comma parts
    // entries, # and ; begin comments, line breaks end a line and 0xFF ends the input.
    for (const char* name : {"a\"b", "a,b", "a#b", "a;b", "a\nb", "a\rb", "a\xFF"}) {
      EXPECT_EQ(add(name, &result), kInvalidHandle);
      EXPECT_EQ(result, ERR_PARAMETER);
    }
  }
  UserDBObjectAdd(std::string(255, 'o').c_str(), &result);
  EXPECT_EQ(result, ERR_BUFFER_SIZE);
  // 33 is the right size for 32 digits and the terminating null, so the refusal is due to the
  // text, which would close its quotes and add a user.
  int32_t length = 33;
  EXPECT_EQ(UserDBSetPasswordMD5(User("Owner"), "\"/>,<user name=x/>", &length), ERR_PARAMETER);

  // Begins with 254 characters and drops the last one until the call accepts the name, which also
  // adds it. The names begin like a tag, so they test the reading of quoted text as well as the
  // length limit.
  const auto longest = [](auto add) {
    std::string name = "<user " + std::string(248, 'n');
    while (!IsValid(add(name.c_str(), nullptr))) name.pop_back();
    return name;
  };
  const std::string user = longest(UserDBAdd);
  const std::string group = longest(UserDBGroupAdd);
  const std::string path = longest(UserDBObjectAdd);
  // The father's path is already the longest accepted, so the longer path of a child is refused.
  EXPECT_EQ(UserDBObjectAddChild(Object(path.c_str()), "x", nullptr), kInvalidHandle);
  UserDBSetPassword(User(user.c_str()), "a");
  UserDBObjectAddGroup(Object(path.c_str()), Group(group.c_str()));
  ASSERT_EQ(UserDBStore() | UserDBRightsStore() | UserDBRelease() | UserDBRightsRelease(), ERR_OK);
  ASSERT_EQ(UserDBLoad() | UserDBRightsLoad(), ERR_OK);
  EXPECT_EQ(UserDBCheckPassword(User(user.c_str()), "a"), ERR_OK);
  EXPECT_EQ(UserDBObjectRemoveGroup(Object(path.c_str()), Group(group.c_str())), ERR_OK);
}

TEST(UserDB, CopiesNamesAndDigestsWithinTheirBuffers) {
  const ScopedRuntime runtime;
  const Handle ann = UserDBAdd("Annabel", nullptr);
  char text[33];
  // Room for four gives "Ann" and its null; the call then reports 8, the seven characters of
  // "Annabel" and the null.
  int32_t length = 4;
  EXPECT_EQ(UserDBGetName(ann, text, &length), ERR_BUFFER_SIZE);
  EXPECT_STREQ(text, "Ann");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(UserDBGetName(kInvalidHandle, text, &length), ERR_PARAMETER);
  EXPECT_STREQ(text, "");

  // One too few for a digest and its null. The refused call corrects the length, which is why the
  // same call succeeds next.
  length = 32;
  EXPECT_EQ(UserDBGetPasswordMD5(User("Everyone"), text, &length), ERR_BUFFER_SIZE);
  EXPECT_EQ(UserDBGetPasswordMD5(User("Everyone"), text, &length), ERR_OK);
  EXPECT_STREQ(text, "D41D8CD98F00B204E9800998ECF8427E");
  // A user who was never given a password fits none, not even the empty one. Copying the digest of
  // the empty password from "Everyone" changes that.
  EXPECT_EQ(UserDBCheckPassword(ann, ""), ERR_FAILED);
  EXPECT_EQ(UserDBSetPasswordMD5(ann, text, &length), ERR_OK);
  EXPECT_EQ(UserDBCheckPassword(ann, ""), ERR_OK);
}

TEST(UserDB, WhatIsRemovedLeavesEveryList) {
  const ScopedRuntime runtime;
  const Handle ann = UserDBAdd("Ann", nullptr);
  const Handle outer = UserDBGroupAdd("Outer", nullptr);
  const Handle inner = UserDBGroupAdd("Inner", nullptr);
  // Adding inner and ann a second time must make no second entry, nor move Ann ahead of "Owner" in
  // the list of users.
  for (const Handle member : {inner, Group("Owner"), inner}) UserDBGroupAddMember(outer, member);
  for (const Handle user : {ann, User("Owner"), ann}) UserDBGroupAddUser(outer, user);
  UserDBObjectAddGroup(Object("Device"), inner);
  const auto lists = [&] {
    return Names(UserDBGroupGetFirstMember, UserDBGroupGetNextMember, UserDBGroupGetName, outer) +
           Names(UserDBGroupGetFirstUser, UserDBGroupGetNextUser, UserDBGetName, outer) +
           Names(UserDBObjectGetFirstGroup, UserDBObjectGetNextGroup, UserDBGroupGetName,
                 Object("Device"));
  };
  EXPECT_EQ(lists(), "Inner Owner Owner Ann Inner Everyone ");
  EXPECT_EQ(UserDBRemove(ann), ERR_OK);
  EXPECT_EQ(UserDBGroupRemove(inner), ERR_OK);
  EXPECT_EQ(lists(), "Owner Owner Everyone ");
  EXPECT_EQ(UserDBRemove(ann), ERR_PARAMETER);
  // A group's handle is not taken for a user's, though both have the same type.
  EXPECT_EQ(UserDBGroupAddUser(outer, outer), ERR_PARAMETER);
  EXPECT_EQ(UserDBGroupRemoveUser(outer, User("Owner")), ERR_OK);
  EXPECT_EQ(UserDBGroupHasUser(outer, User("Owner")), ERR_PARAMETER);
}

TEST(UserDB, BuildsTheTreeFromPaths) {
  const ScopedRuntime runtime;
  UserDBRightsRelease();
  for (const char* path : {"A.B.C", "B.D", "/dir/f.txt", "/x", "A.B"})
    UserDBObjectAdd(path, nullptr);
  // Newest first. "B.D" found the B below A and became A.B.D, the missing fathers "/" and "/dir"
  // were made on the way, and the second "A.B" added nothing.
  EXPECT_EQ(AllPaths(), "/x /dir/f.txt /dir / A.B.D A.B.C A.B A ");
  EXPECT_EQ(Names(UserDBObjectGetFirstChild, UserDBObjectGetNextChild, UserDBObjectGetName,
                  Object("A.B")),
            "D C ");
  EXPECT_EQ(UserDBObjectGetFather(Object("/dir"), nullptr), Object("/"));
  EXPECT_EQ(UserDBObjectGetFather(Object("/x"), nullptr), kInvalidHandle);
  EXPECT_EQ(UserDBObjectAddChild(Object("A"), "E.F", nullptr), kInvalidHandle);
  uint32_t id = 0;
  EXPECT_EQ(UserDBObjectGetID(Object("/x"), &id), ERR_OK);
  // Numbering starts at 0 after the release, and "/x" is the eighth object made.
  EXPECT_EQ(id, 7U);
  int32_t length = 0;
  EXPECT_EQ(UserDBObjectGetPath(Object("/dir"), nullptr, &length), ERR_OK);
  // Without a buffer the call just gives a size. It is one more than "/dir" and its null take up,
  // so take the size from the call instead of counting characters.
  EXPECT_EQ(length, 6);
  // Removing A.B by its bare name takes its children C and D along.
  EXPECT_EQ(UserDBObjectRemove(Object("B")), ERR_OK);
  EXPECT_EQ(AllPaths(), "/x /dir/f.txt /dir / A ");

  // "/" alone names that object, even beside one whose name is empty.
  UserDBRightsRelease();
  UserDBObjectAddChild(kInvalidHandle, "", nullptr);
  EXPECT_EQ(Object("/"), kInvalidHandle);
  EXPECT_EQ(test::NameOf(UserDBObjectGetPath, UserDBObjectAdd("/", nullptr)), "/");
}

TEST(UserDB, WritesNoFileThatItWouldNotReadWhole) {
  const ScopedRuntime runtime;
  ASSERT_EQ(UserDBStore(), ERR_OK);
  const std::string stored = ReadFile(kUsers);
  // Each takes some 380 bytes, in its own line and in that of "Everyone".
  const std::string stem(150, 'u');
  // 50,000 users at some 380 bytes come to about 19 million, above the 16,777,216 bytes that are
  // read at most.
  for (int n = 0; n < 50'000; ++n) UserDBAdd((stem + std::to_string(n)).c_str(), nullptr);
  EXPECT_EQ(UserDBStore(), ERR_BUFFER_SIZE);
  EXPECT_EQ(ReadFile(kUsers), stored);
}

TEST(UserDB, TheFirstObjectThatDecidesGivesTheAnswer) {
  WriteFile(kUsers,
            "<group name=G/>,<user name=Ann/>,<group name=H/>\n<group name=H/>,<user name=Bob/>");
  WriteFile(kRights, R"(<object name="A"/>,<group name="Everyone" deniedrights=0x11 rights=0/>
<object name="A.B"/>,<group name="Everyone" deniedrights=4 rights=3/>,<group name="Nobody"/>
<group name="G" rights=0x10/>,<group name="Owner" rights=0/>)");
  const ScopedRuntime runtime;
  // An object's entries are walked in the reverse of their file order, then its father's, until
  // one decides. For Bob on A.B, 1 is granted by "Everyone" and 5 fails on the denied 4. No entry
  // mentions 8, so it is allowed, while 0x10 is denied at A. Bob belongs to G only through H,
  // which does not count, whereas Ann gets 0x10 from G. The entry of "Owner" ends the walk before
  // the denial of 4.
  const std::tuple<const char*, const char*, uint32_t, ResultCode> cases[] = {
      {"A.B", "Bob", 1, ERR_OK},           {"A.B", "Bob", 5, ERR_NO_ACCESS},
      {"A.B", "Bob", 8, ERR_OK},           {"A.B", "Bob", 0x10, ERR_NO_ACCESS},
      {"A.B", "Ann", 0x10, ERR_OK},        {"A.B", "Owner", 4, ERR_OK},
      {"A", "Owner", 1, ERR_NO_ACCESS},    {"A.B.x.y", "Bob", 4, ERR_NO_ACCESS},
      {"Unknown", "Bob", 4, ERR_OK},       {"Unknown.B", "Bob", 4, ERR_PARAMETER},
      {"A.B", "Nobody", 0, ERR_PARAMETER},
  };
  for (const auto& [path, user, asked, result] : cases) {
    EXPECT_EQ(UserDBObjectHasRights(path, User(user), asked), result) << path << user << asked;
  }

  UserDBObjectRemove(Object("Device"));
  UserDBObjectAdd("A.C", nullptr);
  EXPECT_EQ(UserDBRightsStore(), ERR_OK);
  // The group "Nobody" does not exist, so its entry is gone. A.C took over the entry of A when it
  // was added.
  EXPECT_EQ(ReadFile(kRights),
            CrLf(R"(#Object,GroupRights(group=,rights=,deniedrights=)
<object name="A"/>,<stored depth=1/>,<group name="Everyone" rights=0x00000000 deniedrights=0x00000011/>
<object name="A.B"/>,<stored depth=2/>,)"
                 R"(<group name="Everyone" rights=0x00000003 deniedrights=0x00000004/>,)"
                 R"(<group name="G" rights=0x00000010 deniedrights=0x00000000/>,)"
                 R"(<group name="Owner" rights=0x00000000 deniedrights=0x00000000/>
<object name="A.C"/>,<stored depth=2/>,<group name="Everyone" rights=0x00000000 deniedrights=0x00000011/>
)"));
}

// Builds the objects in a runtime and stores them; checks them there and in the next runtime,
// which loads what was stored.
void BeforeAndAfterAReload(const std::function<void()>& build,
                           const std::function<void(const char*)>& check) {
  {
    const ScopedRuntime runtime;
    build();
    check("before");
    EXPECT_EQ(UserDBRightsStore(), ERR_OK);
  }
  // The first runtime has ended by now, so these answers can come only from the files.
  const ScopedRuntime runtime;
  check("after a reload");
}

TEST(UserDB, AChildDecidesAsItsFatherBeforeAndAfterAReload) {
  WriteFile(kUsers, "<group name=X/>,<user name=Owner/>");
  // On both objects X comes before "Owner", which comes before "Everyone".
  const auto check = [](const char* when) {
    // Asking for 4, X is silent and "Owner" ends the walk before the denial by "Everyone" is
    // reached. Asking for 8, X comes first and denies it.
    const std::tuple<const char*, uint32_t, ResultCode> cases[] = {
        {"P", 4, ERR_OK}, {"P", 8, ERR_NO_ACCESS}, {"P.C", 4, ERR_OK}, {"P.C", 8, ERR_NO_ACCESS}};
    for (const auto& [path, asked, result] : cases) {
      EXPECT_EQ(UserDBObjectHasRights(path, User("Owner"), asked), result)
          << path << ' ' << asked << ' ' << when;
    }
    EXPECT_EQ(Names(UserDBObjectGetFirstGroup, UserDBObjectGetNextGroup, UserDBGroupGetName,
                    Object("P.C")),
              "X Owner Everyone ")
        << when;
  };
  BeforeAndAfterAReload(
      [] {
        const Handle father = UserDBObjectAdd("P", nullptr);
        UserDBObjectAddGroup(father, Group("Owner"));
        UserDBObjectAddGroup(father, Group("X"));
        UserDBObjectSetGroupDeniedRights(father, Group("Everyone"), 4);
        UserDBObjectSetGroupDeniedRights(father, Group("X"), 8);
        // Added last, because a child takes over its father's entries as they stand at that
        // moment.
        UserDBObjectAdd("P.C", nullptr);
      },
      check);
}

TEST(UserDB, AReloadKeepsTheOrderInWhichEntriesDecide) {
  // On both objects "Everyone", which denies 4, comes before "Owner", which would stop the walk.
  const auto check = [](const char* when) {
    for (const char* path : {"P", "P.C"}) {
      EXPECT_EQ(UserDBObjectHasRights(path, User("Owner"), 4), ERR_NO_ACCESS)
          << path << ' ' << when;
      EXPECT_EQ(UserDBObjectHasRights(path, User("Owner"), 8), ERR_OK) << path << ' ' << when;
      EXPECT_EQ(Names(UserDBObjectGetFirstGroup, UserDBObjectGetNextGroup, UserDBGroupGetName,
                      Object(path)),
                "Everyone Owner ")
          << path << ' ' << when;
    }
  };
  BeforeAndAfterAReload(
      [] {
        const Handle father = UserDBObjectAdd("P", nullptr);
        // A new object already has an entry for "Everyone". Removing it and adding it after
        // "Owner" puts it in front, since new entries go first.
        UserDBObjectRemoveGroup(father, Group("Everyone"));
        UserDBObjectAddGroup(father, Group("Owner"));
        UserDBObjectAddGroup(father, Group("Everyone"));
        UserDBObjectSetGroupDeniedRights(father, Group("Everyone"), 4);
        UserDBObjectAdd("P.C", nullptr);
      },
      check);
}

// Files of the largest size that is read, in the shapes that cost most when a name is sought by a
// walk: each user joins "Everyone" and a group, each object lies below one father.
TEST(UserDB, LoadsTheLargestFilesInSeconds) {
  constexpr size_t kMaxFileSize = 16 << 20;
  // Above what a build under ThreadSanitizer takes on a busy machine, within a test's time limit.
  constexpr auto kGenerous = std::chrono::seconds(200);
  std::string users;
  std::string group = "<group name=G/>";
  int user_count = 0;
  // A round adds 42 bytes for a six-digit number, so the margin of 64 keeps the file within the
  // limit, final line break included. The rights file grows by 57 bytes a round.
  while (users.size() + group.size() < kMaxFileSize - 64) {
    const std::string name = "u" + std::to_string(user_count++);
    users += "<user name=" + name + "/>\n";
    group += ",<user name=" + name + "/>";
  }
  WriteFile(kUsers, users + group + "\n");
  std::string rights;
  int object_count = 0;
  while (rights.size() < kMaxFileSize - 64) {
    rights += "<object name=A.o" + std::to_string(object_count++) +
              "/>,<group name=Everyone rights=1/>\n";
  }
  WriteFile(kRights, rights);

  // The clock starts before the runtime, whose construction does the loading being measured.
  const auto begin = std::chrono::steady_clock::now();
  const ScopedRuntime runtime;
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kGenerous);
  const std::string last_user = "u" + std::to_string(user_count - 1);
  EXPECT_EQ(UserDBGroupGetFirstUser(Group("G"), nullptr), User(last_user.c_str()));
  EXPECT_EQ(UserDBGroupHasUser(Group("Everyone"), User("u0")), ERR_OK);
  const std::string last_object = "A.o" + std::to_string(object_count - 1);
  EXPECT_EQ(UserDBObjectGetFirstChild(Object("A"), nullptr), Object(last_object.c_str()));
  // A has no line of its own in the file; it was made as the father of the first object.
  EXPECT_EQ(UserDBObjectGetFather(Object("A.o0"), nullptr), Object("A"));
  EXPECT_EQ(UserDBObjectHasRights("A.o0", User("u0"), 2), ERR_OK);
}

}  // namespace
}  // namespace obrinda
