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
      {"a mark whose depth is letters", "", Rights("<object name=\"R.A.B\"/>,<stored depth=abc/>\n"),
       kEveryone, "R.A.B", 1},
      {"a mark whose depth is 0", "", Rights("<object name=\"R.A.B\"/>,<stored depth=0/>\n"),
       kEveryone, "R.A.B", 1},
      {"a mark whose depth is below 0", "",
       Rights("<object name=\"R.A.B\"/>,<stored depth=-1/>\n"), kEveryone, "R.A.B", 1},
      {"a mark whose depth does not fit", "",
       Rights("<object name=\"R.A.B\"/>,<stored depth=4/>\n"), kEveryone, "R.A.B", 1},
      {"a mark without a depth", "", Rights("<object name=\"R.A.B\"/>,<stored/>\n"), kEveryone,
       "R.A.B", 1},
      {"a father's line lost", "", Rights("<object name=\"R.A.B.C\"/>,<stored depth=4/>\n"),
       kEveryone, "R.A.B.C", 1},
      {"a changed byte in an object's token", "",
       Rights("<objeKt name=\"R.A.B\"/>,<stored depth=3/>,"
              "<group name=\"Everyone\" rights=0xffffffff deniedrights=0x00000000/>\n"),
       kEveryone, "R.A", 1},
      {"a rights file cut before the mark of its last line", "",
       Rights("<object name=\"R.A.B\"/>"), kEveryone, "R.A.B", 1},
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
                      "<object name=\"R.A.B.C\"/>,<stored depth=4/>\n"));
  for (const char* user : {kEveryone, kOwner}) {
    EXPECT_EQ(UserDBObjectHasRights("R.A.B.C", User(user), 1), ERR_NO_ACCESS) << user;
  }

  for (const auto& [name, users, rights, user, path, asked] : cases) {
    LoadPair(users, rights);
    EXPECT_EQ(UserDBObjectHasRights(path, User(user), asked), ERR_NO_ACCESS) << name;
  }
}

}  // namespace
}  // namespace obrinda
