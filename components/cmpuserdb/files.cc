#include "components/cmpuserdb/files.h"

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

void TakeRights(const Database& database, const Token& token, ObjectEntry& object) {
  const auto name = token.Attribute("name");
  GroupEntry* group = name ? database.FindByName<GroupEntry>(*name) : nullptr;
  if (group == nullptr) return;
  Rights& rights = object.AddGroup(group);
  token.ReadHex("rights", &rights.granted);
  token.ReadHex("deniedrights", &rights.denied);
}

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
  ObjectEntry* object = nullptr;
  return ForEachToken(reader, [&](const Token& token) {
    if (token.kind == Token::kObject) {
      const auto path = token.Attribute("name");
      object = path ? database.AddObject(*path) : nullptr;
      return object != nullptr;
    }
    if (token.kind == Token::kGroup && object != nullptr) TakeRights(database, token, *object);
    return true;
  });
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
