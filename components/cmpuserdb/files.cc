#include "components/cmpuserdb/files.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>
#include <vector>

#include "components/cmpsettings/cmpsettings.h"
#include "components/cmpuserdb/cmpuserdb.h"
#include "components/cmpuserdb/tokens.h"
#include "components/sysfile/file.h"
#include "platform/named_sync.h"
#include "support/text.h"

namespace obrinda::userdb {
namespace {

constexpr char kUsersFile[] = "UserMgmtDB.csv";
constexpr char kRightsFile[] = "UserMgmtRightsDB.csv";
constexpr size_t kMaxFileSize = 16 << 20;
constexpr uint32_t kStoreWaitMs = 30000;
constexpr uint32_t kEveryoneUserProperty = 0xFFFFFFFF;

constexpr int kDecimal = 10;
constexpr std::string_view kSlashRoot = "/";

using Line = std::vector<Token>;

// The store follows the first token of each line with its mark: the line holds all of its record,
// and the load adds nothing of its own to it. A line without one, written by hand or by an older
// store, loads by the rules for such files.
bool IsMarked(const Line& line) { return line.size() > 1 && line[1].kind == Token::kStored; }

// Hands each line to `take(line, stored)`, which answers false for a line that held a name it
// must refuse. The reading goes on after such a line, but is no success. What was read of a line
// before a token that can't be read is taken as well. A stored line is one with the store's mark,
// or the last of a file whose earlier lines have it, if the file or its reading stopped inside that
// line, since the mark may be what was lost.
template <typename Take>
ResultCode ForEachLine(TokenReader& reader, Take take) {
  bool took_all = true;
  bool marked_before = false;
  Line line;
  const auto hand_over = [&](bool open) {
    if (line.empty()) return;
    const bool marked = IsMarked(line);
    took_all = take(line, marked || (open && marked_before)) && took_all;
    marked_before = marked_before || marked;
    line.clear();
  };
  Token token;
  ResultCode result = ERR_OK;
  while ((result = reader.Next(&token)) == ERR_OK) {
    if (token.begins_line) hand_over(false);
    line.push_back(token);
  }
  hand_over(reader.line_open());
  if (result != ERR_NO_MORE_ENTRIES) return result;
  return took_all ? ERR_OK : ERR_PARAMETER;
}

// A user of a stored line joins "Everyone", as any new user does, unless its own line says that it
// was taken out, so that no loss elsewhere in the file, of the line of "Everyone" say, can take it
// out. The users that the line of "Everyone" names join it first, in their order. A stored line
// also links its member groups only once every group has been made at its own line, so that the
// groups keep their order.
class UserLoader {
 public:
  explicit UserLoader(Database& database) : database_(database) {}

  bool TakeLine(const Line& line, bool stored) {
    stored_ = stored;
    outside_everyone_ = IsMarked(line) && line[1].text == kOutsideEveryoneMark;
    line_group_ = nullptr;
    bool took = true;
    for (const Token& token : line) {
      const auto name = token.Attribute("name");
      if (!name) continue;
      const bool first = &token == &line.front();
      if (token.kind == Token::kUser) took = TakeUser(token, *name, first) && took;
      if (token.kind == Token::kGroup) took = TakeGroup(token, *name, first) && took;
    }
    return took;
  }

  bool Finish() {
    bool took = true;
    for (const auto& [group, token] : later_members_) {
      took = TakeMember(group, token, database_.AddGroup(*token.Attribute("name"))) && took;
    }
    later_members_.clear();
    const GroupEntry* everyone = database_.FindByName<GroupEntry>(kEveryone);
    for (UserEntry* user : stored_users_) {
      if (!kept_out_.contains(user) && (everyone == nullptr || !everyone->Holds(user))) {
        database_.JoinEveryone(user);
        everyone = database_.FindByName<GroupEntry>(kEveryone);
      }
    }
    stored_users_.clear();
    kept_out_.clear();
    return took;
  }

  bool saw_plain_password() const { return saw_plain_password_; }

 private:
  bool TakeUser(const Token& token, std::string_view name, bool first) {
    UserEntry* user =
        database_.AddUser(name, stored_ ? Database::Joins::kNothing : Database::Joins::kEveryone);
    if (user == nullptr) return false;
    if (stored_) {
      stored_users_.push_back(user);
      if (first && outside_everyone_) kept_out_.insert(user);
    }
    if (line_group_ != nullptr) line_group_->AddUser(user);
    token.ReadHex("property", &user->property);

    // A plain password beside a digest is the newer of the two. A stored line has the digest as it
    // was kept, also one that was set shorter.
    if (const auto plain = token.Attribute("passwordstring")) {
      user->digest = DigestOf(*plain);
      saw_plain_password_ = true;
    } else if (const auto text = token.Attribute("password");
               text && (text->size() >= kDigits || stored_)) {
      if (!CanHold(text->substr(0, kDigits), kDigits)) return false;
      user->digest = DigestFromText(text->substr(0, kDigits));
    }
    return true;
  }

  bool TakeGroup(const Token& token, std::string_view name, bool first) {
    if (!first && stored_ && line_group_ != nullptr) {
      later_members_.emplace_back(line_group_, token);
      return true;
    }
    GroupEntry* group = database_.AddGroup(name);
    if (group == nullptr) return false;
    if (first) {
      line_group_ = group;
      token.ReadHex("property", &group->property);
      return true;
    }
    return TakeMember(line_group_, token, group);
  }

  static bool TakeMember(GroupEntry* line_group, const Token& token, GroupEntry* member) {
    if (member == nullptr) return false;
    if (line_group != nullptr) line_group->AddMember(member);
    token.ReadHex("property", &member->property);
    return true;
  }

  static constexpr size_t kDigits = kMd5TextSize - 1;

  Database& database_;
  bool stored_ = false;
  bool outside_everyone_ = false;
  GroupEntry* line_group_ = nullptr;
  std::vector<std::pair<GroupEntry*, Token>> later_members_;
  // Those that stored lines named, in their order, and those whose own lines keep them out of
  // "Everyone".
  std::vector<UserEntry*> stored_users_;
  std::unordered_set<const UserEntry*> kept_out_;
  bool saw_plain_password_ = false;
};

void AddEveryone(Database& database) {
  UserEntry* user = database.AddUser(kEveryone);
  user->property = kEveryoneUserProperty;
  user->digest = DigestOf("");
  database.AddGroup(kEveryone)->AddUser(user);
}

void AddOwner(Database& database) {
  GroupEntry* group = database.AddGroup(kOwner);
  UserEntry* user = database.AddUser(kOwner);
  group->property = user->property = kBuiltInProperty;
  group->AddUser(user);
  const auto password = FindTextSetting("CmpUserDB", "OwnerPassword");
  user->digest = password ? DigestOf(*password) : Digest{};
}

uint32_t DepthOf(const ObjectEntry& object) {
  uint32_t depth = 1;
  for (const ObjectEntry* father = object.father; father != nullptr; father = father->father) {
    ++depth;
  }
  return depth;
}

// Where a stored line puts the object of a path: below the object that the path's leading names
// lead to, or at the top. Its depth tells the two apart where the path alone can't, as for "/a",
// which is the name of an object at the top or the child "a" of "/".
struct Place {
  std::optional<std::string_view> father;
  std::string_view name;
};

std::optional<Place> PlaceOf(std::string_view path, const Token& mark) {
  const auto depth_text = mark.Attribute("depth");
  uint32_t depth = 0;
  if (!depth_text ||
      std::from_chars(depth_text->data(), depth_text->data() + depth_text->size(), depth, kDecimal)
              .ec != std::errc()) {
    return std::nullopt;
  }
  // Below "/", "/" itself counts as the first name; "/" and such as "/a" may stand at the top.
  const bool from_root = path.starts_with(kSlashRoot);
  const char separator = from_root ? '/' : '.';
  const auto below = static_cast<uint32_t>(std::ranges::count(path, separator)) + 1;
  const bool at_top = from_root ? path.size() <= 2 : below == 1;
  if (depth == 1) return at_top ? std::optional(Place{.name = path}) : std::nullopt;
  if (depth != below || path == kSlashRoot) return std::nullopt;
  const size_t last = path.rfind(separator);
  return Place{.father = from_root && last == 0 ? kSlashRoot : path.substr(0, last),
               .name = path.substr(last + 1)};
}

// A stored line makes its object with the entries of the line alone, in their order, and its
// entries belong to that object alone. Any other line takes its object as a path, made with
// whatever is missing, and puts its entries on top of what the object holds; they go on to the
// objects of later lines without one.
class RightsLoader {
 public:
  explicit RightsLoader(Database& database) : database_(database) {
    for (const ObjectEntry& object : database.objects()) earlier_.insert(&object);
  }

  bool TakeLine(const Line& line, bool stored) {
    bool took = true;
    if (stored) {
      const Token& first = line.front();
      object_ = nullptr;
      if (first.kind == Token::kObject) {
        took = TakeStoredObject(first.Attribute("name"), IsMarked(line) ? &line[1] : nullptr);
      }
    }
    bool own_object = stored;
    for (const Token& token : line) {
      if (token.kind == Token::kObject && !(stored && &token == &line.front())) {
        took = TakeObject(token.Attribute("name")) && took;
        own_object = true;
      } else if (token.kind == Token::kGroup) {
        if (!own_object) FillBeforeHandEntries();
        TakeRights(token, stored);
      }
    }
    return took;
  }

 private:
  // False for an object that can't be had; the entries up to the next object are then passed over.
  bool TakeObject(const std::optional<std::string_view>& path) {
    const size_t known = database_.objects().size();
    object_ = path ? database_.AddObject(*path) : nullptr;
    if (object_ == nullptr) return false;
    // Each was given a copy of its father's entries. Below a stored object, that is less than a
    // file read without the marks gives, and the father of each but the first is the one before.
    std::unordered_set<const ObjectEntry*> remade;
    for (ObjectEntry* made : Newest(database_.objects().size() - known)) {
      const ObjectEntry* father = made->father;
      if (father == nullptr || !(exact_.contains(father) || remade.contains(father))) continue;
      made->RemoveAllGroups();
      for (const auto& [group, rights] : AsIfUnmarked(*father)) made->AddGroup(group) = rights;
      made->AddGroup(database_.AddGroup(kEveryone));
      remade.insert(made);
    }
    lined_.insert(object_);
    return true;
  }

  // The newest objects, the oldest of them first: so a father comes before its children.
  std::vector<ObjectEntry*> Newest(size_t count) const {
    std::vector<ObjectEntry*> newest;
    for (auto object = database_.objects().begin(); newest.size() < count; ++object) {
      newest.push_back(&*object);
    }
    std::ranges::reverse(newest);
    return newest;
  }

  // An object of a stored line holds its own entries alone, where a file read without the marks
  // would also have given it those of its father, and so on up. These are the entries of such a
  // reading: each group that an object above has, with the words of the nearest. What a nearer
  // object holds comes after what only those above it hold, in its own order, since the walk
  // through the rights stops at "Owner". So a line whose mark was lost or damaged grants no more
  // than the objects above allow.
  std::vector<ObjectRightsEntry> AsIfUnmarked(const ObjectEntry& object) const {
    std::vector<const ObjectEntry*> chain{&object};
    while (exact_.contains(chain.back()) && chain.back()->father != nullptr) {
      chain.push_back(chain.back()->father);
    }
    std::ranges::reverse(chain);
    std::vector<ObjectRightsEntry> entries;
    // Such a reading gives an object at the top one for "Everyone" before its own.
    if (exact_.contains(chain.front()) && chain.front()->father == nullptr) {
      entries.push_back({database_.AddGroup(kEveryone), {.granted = kAllRights}});
    }
    for (const ObjectEntry* above : chain) {
      for (const auto& [group, rights] : above->entries.oldest_first()) {
        const auto known = std::ranges::find(entries, group, &ObjectRightsEntry::group);
        if (known != entries.end()) entries.erase(known);
        entries.push_back({group, rights});
      }
    }
    return entries;
  }

  // Entries of a line without an object of its own go to the object before, which, if a stored line
  // made it, first takes what a reading without the marks would have given it.
  void FillBeforeHandEntries() {
    if (object_ == nullptr || !exact_.contains(object_)) return;
    const std::vector<ObjectRightsEntry> entries = AsIfUnmarked(*object_);
    object_->RemoveAllGroups();
    for (const auto& [group, rights] : entries) object_->AddGroup(group) = rights;
    exact_.erase(object_);
  }

  // Without a mark whose depth fits the path, the object is placed by its path. A father without a
  // line of its own is made by its path. Neither they nor what is made on the way is given
  // anything.
  bool TakeStoredObject(const std::optional<std::string_view>& path, const Token* mark) {
    if (!path) return false;
    const size_t known = database_.objects().size();
    const ScopeExit exact([&] {
      for (const ObjectEntry* made : Newest(database_.objects().size() - known)) {
        exact_.insert(made);
      }
    });
    const std::optional<Place> place = mark != nullptr ? PlaceOf(*path, *mark) : std::nullopt;
    if (!place) {
      object_ = database_.AddObject(*path, Database::Given::kNothing);
    } else {
      ObjectEntry* father = nullptr;
      if (place->father) {
        father = database_.FindObject(*place->father);
        if (father == nullptr) father = MakeFather(*place->father);
        if (father == nullptr) return false;
      }
      object_ = database_.AddChild(father, place->name, Database::Given::kNothing);
    }
    if (object_ == nullptr) return false;
    // One made on the way to an earlier line gives up what a new object is given. One that was
    // there before the load, or that a line without the mark gave entries, keeps them, as a reading
    // without the marks would: its entries are not its line's alone.
    if (!earlier_.contains(object_) && lined_.insert(object_).second) {
      object_->RemoveAllGroups();
      exact_.insert(object_);
    }
    return true;
  }

  // A father without a line of its own. Such as "/a", it is the child "a" of "/", since its child
  // lies deeper than a top object of that whole name, which the path alone would make.
  ObjectEntry* MakeFather(std::string_view path) {
    if (!IsShortSlashPath(path) || path == kSlashRoot) {
      return database_.AddObject(path, Database::Given::kNothing);
    }
    ObjectEntry* root = database_.FindObject(kSlashRoot);
    if (root == nullptr) root = database_.AddChild(nullptr, kSlashRoot, Database::Given::kNothing);
    return root != nullptr ? database_.AddChild(root, path.substr(1), Database::Given::kNothing)
                           : nullptr;
  }

  // On a stored line, an entry whose words were cut or can't be read grants nothing, and keeps what
  // can be read of its denial. One of "Owner" would grant all whatever its words, so it is passed
  // over.
  void TakeRights(const Token& token, bool stored) {
    const auto name = token.Attribute("name");
    GroupEntry* group = name ? database_.FindByName<GroupEntry>(*name) : nullptr;
    if (group == nullptr || object_ == nullptr) return;
    if (!stored) {
      Rights& rights = object_->AddGroup(group);
      token.ReadHex("rights", &rights.granted);
      ReadDenial(token, &rights.denied);
      return;
    }
    const std::optional<uint32_t> granted = token.Hex("rights");
    const bool whole = token.closed() && granted && token.Hex("deniedrights");
    if (!whole && group->name == kOwner) return;
    Rights& rights = object_->AddGroup(group);
    rights.granted = whole ? *granted : 0;
    ReadDenial(token, &rights.denied);
  }

  // A denial with more digits than its word holds denies everything, rather than nothing.
  static void ReadDenial(const Token& token, uint32_t* denied) {
    if (!token.ReadHex("deniedrights", denied)) *denied = kAllRights;
  }

  Database& database_;
  // Those that were there before the load, and those that have had a line of their own.
  std::unordered_set<const ObjectEntry*> earlier_;
  std::unordered_set<const ObjectEntry*> lined_;
  // Those whose entries are what stored lines gave them, and nothing else.
  std::unordered_set<const ObjectEntry*> exact_;
  ObjectEntry* object_ = nullptr;
};

// A file that the load would not read whole is not written, so that the one there is kept.
ResultCode Store(const char* name, std::string_view content, Permissions permissions) {
  if (content.size() > kMaxFileSize) return ERR_BUFFER_SIZE;
  // Processes that share the folder would also share the copy by way of which a file is replaced.
  // Where the system refuses the lock, storing without it is better than not storing.
  const auto turn = platform::NamedLock::Open(Format("CmpUserDB.%s", name));
  if (turn && !turn->Enter(kStoreWaitMs)) return ERR_NO_OBJECT;
  const ScopeExit leave([&turn] {
    if (turn) turn->Leave();
  });
  const ResultCode result = ReplaceFile(name, AsBytes(content), permissions);
  return result == ERR_NO_ACCESS ? ERR_NO_OBJECT : result;
}

}  // namespace

ResultCode LoadUsers(Database& database) {
  std::string file;
  ResultCode result = ReadWholeFile(kUsersFile, kMaxFileSize, &file);
  if (result == ERR_NO_OBJECT) {
    AddEveryone(database);
    result = ERR_OK;
  }
  TokenReader reader(file);
  UserLoader loader(database);
  if (result == ERR_OK) {
    result = ForEachLine(
        reader, [&loader](const Line& line, bool stored) { return loader.TakeLine(line, stored); });
    if (!loader.Finish() && result == ERR_OK) result = ERR_PARAMETER;
  }
  AddOwner(database);

  const bool read_all = result == ERR_OK && !reader.hides_tokens();
  return read_all && loader.saw_plain_password() ? StoreUsers(database) : result;
}

// Both stores write the oldest record first, since a load puts each record it makes in front.
ResultCode StoreUsers(const Database& database) {
  std::string file = "#User\r\n#Group,User(user=),MemberGroup(group=)\r\n";
  const GroupEntry* everyone = database.FindByName<GroupEntry>(kEveryone);
  for (const UserEntry& user : database.users().oldest_first()) {
    const bool in_everyone = everyone != nullptr && everyone->Holds(&user);
    file +=
        Format("<user name=\"%s\" password=\"%s\" property=0x%08x/>,%s\r\n", user.name.c_str(),
               user.digest.data(), user.property, in_everyone ? kStoredMark : kOutsideEveryoneMark);
  }
  for (const GroupEntry& group : database.groups().oldest_first()) {
    file += Format("<group name=\"%s\" property=0x%08x/>,%s", group.name.c_str(), group.property,
                   kStoredMark);
    for (const UserEntry* user : group.users.oldest_first()) {
      file += Format(",<user name=\"%s\"/>", user->name.c_str());
    }
    for (const GroupEntry* member : group.members.oldest_first()) {
      file += Format(",<group name=\"%s\"/>", member->name.c_str());
    }
    file += "\r\n";
  }
  return Store(kUsersFile, file, Permissions::kOwnerOnly);
}

ResultCode LoadRights(Database& database) {
  std::string file;
  const ResultCode result = ReadWholeFile(kRightsFile, kMaxFileSize, &file);
  if (result != ERR_OK) return result == ERR_NO_OBJECT ? ERR_OK : result;

  TokenReader reader(file);
  RightsLoader loader(database);
  return ForEachLine(
      reader, [&loader](const Line& line, bool stored) { return loader.TakeLine(line, stored); });
}

ResultCode StoreRights(const Database& database) {
  std::string file = "#Object,GroupRights(group=,rights=,deniedrights=)\r\n";
  for (const ObjectEntry& object : database.objects().oldest_first()) {
    file +=
        Format("<object name=\"%s\"/>,<stored depth=%u/>", object.Path().c_str(), DepthOf(object));
    for (const auto& [group, rights] : object.entries.oldest_first()) {
      file += Format(",<group name=\"%s\" rights=0x%08x deniedrights=0x%08x/>", group->name.c_str(),
                     rights.granted, rights.denied);
    }
    file += "\r\n";
  }
  return Store(kRightsFile, file, Permissions::kUsual);
}

}  // namespace obrinda::userdb
