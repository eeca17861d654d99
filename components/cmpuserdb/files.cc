#include "components/cmpuserdb/files.h"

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

// Hands each token to `take`, which answers false for one whose name it must refuse. The reading
// goes on after such a token, but is no success.
template <typename Take>
ResultCode ForEachToken(TokenReader& reader, Take take) {
  bool took_all = true;
  Token token;
  ResultCode result = ERR_OK;
  while ((result = reader.Next(&token)) == ERR_OK) took_all = take(token) && took_all;
  if (result != ERR_NO_MORE_ENTRIES) return result;
  return took_all ? ERR_OK : ERR_PARAMETER;
}

class UserLoader {
 public:
  explicit UserLoader(Database& database) : database_(database) {}

  bool Take(const Token& token) {
    if (token.begins_line) line_group_ = nullptr;
    const auto name = token.Attribute("name");
    if (name && token.kind == Token::kUser) return TakeUser(token, database_.AddUser(*name));
    if (name && token.kind == Token::kGroup) return TakeGroup(token, database_.AddGroup(*name));
    return true;
  }

  bool saw_plain_password() const { return saw_plain_password_; }

 private:
  bool TakeUser(const Token& token, UserEntry* user) {
    if (user == nullptr) return false;
    if (line_group_ != nullptr) line_group_->AddUser(user);
    token.ReadHex("property", &user->property);

    // A plain password beside a digest is the newer of the two.
    if (const auto plain = token.Attribute("passwordstring")) {
      user->digest = DigestOf(*plain);
      saw_plain_password_ = true;
    } else if (const auto text = token.Attribute("password"); text && text->size() >= kDigits) {
      if (!CanHold(text->substr(0, kDigits), kDigits)) return false;
      user->digest = DigestFromText(*text);
    }
    return true;
  }

  bool TakeGroup(const Token& token, GroupEntry* group) {
    if (group == nullptr) return false;
    if (token.begins_line) {
      line_group_ = group;
    } else if (line_group_ != nullptr) {
      line_group_->AddMember(group);
    }
    token.ReadHex("property", &group->property);
    return true;
  }

  static constexpr size_t kDigits = kMd5TextSize - 1;

  Database& database_;
  GroupEntry* line_group_ = nullptr;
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

// A store writes each object's entries oldest first. An object that the load makes gets the entries
// of its line in that order, so that the walk, which stops at "Owner", comes back the same: those
// among them that it was given when made (the "Everyone" entry, the father's) move up to their
// place in the line, and those that the line does not name stay the oldest.
class RightsLoader {
 public:
  explicit RightsLoader(Database& database) : database_(database) {
    for (const ObjectEntry& object : database.objects()) earlier_.insert(&object);
  }

  // False for an object that can't be had; the entries up to the next object are then passed over.
  bool TakeObject(const std::optional<std::string_view>& path) {
    Finish();
    object_ = path ? database_.AddObject(*path) : nullptr;
    if (object_ == nullptr) return false;
    // Made by this load, perhaps on the way to another object, and without a line of its own yet.
    if (!earlier_.contains(object_) && lined_.insert(object_).second) {
      keys_.assign(object_->entries.size(), 0);
      given_ = keys_.size();
    }
    return true;
  }

  void TakeRights(const Token& token) {
    const auto name = token.Attribute("name");
    GroupEntry* group = name ? database_.FindByName<GroupEntry>(*name) : nullptr;
    if (group == nullptr || object_ == nullptr) return;
    const std::optional<size_t> place = object_->PlaceOf(group);
    Rights& rights = object_->AddGroup(group);
    if (given_) {
      if (!place) {
        keys_.push_back(++line_);
      } else if (*place < *given_ && keys_[*place] == 0) {
        keys_[*place] = ++line_;
        moved_ = true;
      }
    }
    token.ReadHex("rights", &rights.granted);
    token.ReadHex("deniedrights", &rights.denied);
  }

  void Finish() {
    if (object_ != nullptr && moved_) object_->ReorderGroups(keys_);
    keys_.clear();
    given_.reset();
    line_ = 0;
    moved_ = false;
  }

 private:
  Database& database_;
  std::unordered_set<const ObjectEntry*> earlier_;
  std::unordered_set<const ObjectEntry*> lined_;
  ObjectEntry* object_ = nullptr;
  // For an object that this load made: how many entries it was given, and a key for each entry
  // that gives its place, 0 for those that the line does not name.
  std::optional<size_t> given_;
  std::vector<size_t> keys_;
  size_t line_ = 0;
  bool moved_ = false;
};

ResultCode Store(const char* name, std::string_view content, Permissions permissions) {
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
    result = ForEachToken(reader, [&loader](const Token& token) { return loader.Take(token); });
  }
  AddOwner(database);

  const bool read_all = result == ERR_OK && !reader.hides_tokens();
  return read_all && loader.saw_plain_password() ? StoreUsers(database) : result;
}

ResultCode StoreUsers(const Database& database) {
  std::string file = "#User\r\n#Group,User(user=),MemberGroup(group=)\r\n";
  for (const UserEntry& user : database.users()) {
    file += Format("<user name=\"%s\" password=\"%s\" property=0x%08x/>\r\n", user.name.c_str(),
                   user.digest.data(), user.property);
  }
  for (const GroupEntry& group : database.groups()) {
    file += Format("<group name=\"%s\" property=0x%08x/>", group.name.c_str(), group.property);
    for (const UserEntry* user : group.users) {
      file += Format(",<user name=\"%s\"/>", user->name.c_str());
    }
    for (const GroupEntry* member : group.members) {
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
  const ResultCode read = ForEachToken(reader, [&](const Token& token) {
    if (token.kind == Token::kObject) return loader.TakeObject(token.Attribute("name"));
    if (token.kind == Token::kGroup) loader.TakeRights(token);
    return true;
  });
  loader.Finish();
  return read;
}

ResultCode StoreRights(const Database& database) {
  std::string file = "#Object,GroupRights(group=,rights=,deniedrights=)\r\n";
  for (const ObjectEntry& object : database.objects()) {
    file += Format("<object name=\"%s\"/>", object.Path().c_str());
    // A load puts each entry first, so the oldest goes first for the walk to come back the same.
    for (const auto& [group, rights] : object.entries.oldest_first()) {
      file += Format(",<group name=\"%s\" rights=0x%08x deniedrights=0x%08x/>", group->name.c_str(),
                     rights.granted, rights.denied);
    }
    file += "\r\n";
  }
  return Store(kRightsFile, file, Permissions::kUsual);
}

}  // namespace obrinda::userdb
