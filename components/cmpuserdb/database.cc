#include "components/cmpuserdb/database.h"

#include <algorithm>

#include "components/cmpuserdb/cmpuserdb.h"
#include "components/cmpuserdb/tokens.h"
#include "support/text.h"

namespace obrinda::userdb {
namespace {

constexpr char kName[] = "CmpUserDB";
constexpr uint32_t kReservedUsers = 8;
constexpr uint32_t kReservedGroups = 4;
constexpr uint32_t kReservedObjects = 6;
constexpr std::string_view kRoot = "/";

template <typename Entry>
Entry* Prepend(Pool<Entry>& pool, Entry entry) {
  Entry* added = pool.Prepend(std::move(entry));
  if (added == nullptr) throw std::bad_alloc();
  return added;
}

// "/" and such paths as "/a" name a single object at the top.
bool IsShortSlashPath(std::string_view path) { return path.starts_with('/') && path.size() <= 2; }

char SeparatorAfter(const ObjectEntry* object, bool from_root) {
  if (from_root) return '/';
  return object != nullptr ? object->Separator() : '.';
}

// Takes the first name off a path. False when it was the last.
bool TakeName(std::string_view& path, char separator, std::string_view* name) {
  *name = path.substr(0, path.find(separator));
  const bool more = name->size() < path.size();
  path.remove_prefix(name->size() + (more ? 1 : 0));
  return more;
}

// Whether a load would make the same object of the path that a store writes.
bool CanHoldChild(const ObjectEntry* father, std::string_view name) {
  if (father == nullptr) {
    const bool single =
        name.starts_with('/') ? IsShortSlashPath(name) : name.find('.') == name.npos;
    return single && CanHold(name, kMaxStoredPathLength);
  }
  return name.find(father->Separator()) == name.npos &&
         CanHold(father->PathOfChild(name), kMaxStoredPathLength);
}

}  // namespace

Digest DigestOf(std::string_view password) {
  Digest digest{};
  CryptMD5Calculate(password.data(), password.size(), digest.data(), digest.size());
  std::ranges::transform(digest, digest.begin(), ToUpper<char>);
  return digest;
}

Digest DigestFromText(std::string_view text) {
  Digest digest{};
  CopyText(digest, text);
  return digest;
}

bool GroupEntry::Holds(const UserEntry* user) const {
  return std::ranges::find(users, user) != users.end();
}

void GroupEntry::AddUser(UserEntry* user) {
  if (!Holds(user)) users.insert(users.begin(), user);
}

Rights* ObjectEntry::RightsOf(const void* group) {
  const auto entry = std::ranges::find(entries, group, &ObjectRightsEntry::group);
  return entry != entries.end() ? &entry->rights : nullptr;
}

Rights& ObjectEntry::AddGroup(GroupEntry* group) {
  if (Rights* rights = RightsOf(group)) return *rights;
  return entries.insert(entries.begin(), {group, {.granted = kAllRights}})->rights;
}

bool ObjectEntry::RemoveGroup(const void* group) {
  return std::erase_if(entries, [group](const auto& entry) { return entry.group == group; }) != 0;
}

Rights ObjectEntry::RightsHeldBy(const UserEntry* user) const {
  Rights held;
  for (const auto& [group, rights] : entries) {
    if (!group->Holds(user)) continue;
    if (group->name == kOwner) return {kAllRights, held.denied};
    held.granted |= rights.granted;
    held.denied |= rights.denied;
  }
  return held;
}

char ObjectEntry::Separator() const {
  if (father != nullptr) return father->Separator();
  return name.starts_with('/') ? '/' : '.';
}

std::string ObjectEntry::PathOfChild(std::string_view child) const {
  std::string path = Path();
  if (path != kRoot) path += Separator();
  return path.append(child);
}

Database::Database()
    : users_(kName, kReservedUsers),
      groups_(kName, kReservedGroups),
      objects_(kName, kReservedObjects) {}

UserEntry* Database::AddUser(std::string_view name) {
  if (UserEntry* user = FindByName(users_, name)) return user;
  if (!CanHold(name, kMaxUserNameLength)) return nullptr;
  GroupEntry* everyone = AddGroup(kEveryone);
  UserEntry* user = Prepend(users_, {.name = std::string(name), .serial = ++last_serial_});
  // Outside "Everyone" the user would escape what that group is denied.
  ScopeExit undo([&] { users_.Erase(user); });
  everyone->AddUser(user);
  undo.Dismiss();
  everyone->property = kBuiltInProperty;
  return user;
}

GroupEntry* Database::AddGroup(std::string_view name) {
  if (GroupEntry* group = FindByName(groups_, name)) return group;
  if (!CanHold(name, kMaxGroupNameLength)) return nullptr;
  return Prepend(groups_, {.name = std::string(name)});
}

ObjectEntry* Database::AddObject(std::string_view path) {
  if (ObjectEntry* object = FindObject(path)) return object;
  if (!CanHold(path, kMaxStoredPathLength)) return nullptr;
  if (IsShortSlashPath(path)) return AddChild(nullptr, path);

  const bool from_root = path.starts_with('/');
  ObjectEntry* object = from_root ? AddChild(nullptr, kRoot) : nullptr;
  if (from_root) path.remove_prefix(kRoot.size());
  for (bool more = true; more;) {
    std::string_view name;
    more = TakeName(path, SeparatorAfter(object, from_root), &name);
    object = AddChild(object, name);
    if (object == nullptr) break;
  }
  return object;
}

ObjectEntry* Database::AddChild(ObjectEntry* father, std::string_view name) {
  if (ObjectEntry* child = FindChild(father, name)) return child;
  if (!CanHoldChild(father, name)) return nullptr;
  ObjectEntry child{.name = std::string(name), .father = father, .id = next_object_id_++};
  if (father != nullptr) {
    for (const auto& [group, rights] : father->entries) child.AddGroup(group) = rights;
  }
  child.AddGroup(AddGroup(kEveryone));
  return Prepend(objects_, std::move(child));
}

void Database::Remove(UserEntry* user) {
  for (GroupEntry& group : groups_) std::erase(group.users, user);
  users_.Erase(user);
}

void Database::Remove(GroupEntry* group) {
  for (GroupEntry& other : groups_) std::erase(other.members, group);
  for (ObjectEntry& object : objects_) object.RemoveGroup(group);
  groups_.Erase(group);
}

void Database::Remove(ObjectEntry* object) {
  const auto is_child = [object](const ObjectEntry& other) { return other.father == object; };
  while (ObjectEntry* child = objects_.Find(is_child)) Remove(child);
  objects_.Erase(object);
}

void Database::RemoveUsersAndGroups() {
  while (!groups_.empty()) Remove(&*groups_.begin());
  while (!users_.empty()) Remove(&*users_.begin());
}

void Database::RemoveObjects() {
  while (!objects_.empty()) objects_.Erase(&*objects_.begin());
  next_object_id_ = 0;
}

Database::Reach Database::Follow(std::string_view path) const {
  if (IsShortSlashPath(path)) {
    if (ObjectEntry* object = FindChild(nullptr, path)) return {object, Reach::kWhole};
  }
  const bool from_root = path.starts_with('/');
  if (from_root) path.remove_prefix(kRoot.size());

  ObjectEntry* deepest = nullptr;
  for (bool more = true; more;) {
    std::string_view name;
    more = TakeName(path, SeparatorAfter(deepest, from_root), &name);
    ObjectEntry* next = FindChild(deepest, name);
    if (next == nullptr) return {deepest, more ? Reach::kShort : Reach::kAllButLast};
    deepest = next;
  }
  return {deepest, Reach::kWhole};
}

ObjectEntry* Database::FindObject(std::string_view path) const {
  const Reach reach = Follow(path);
  return reach.extent == Reach::kWhole ? reach.deepest : nullptr;
}

ObjectEntry* Database::FindChild(const ObjectEntry* father, std::string_view name) const {
  return objects_.Find([&](const ObjectEntry& object) {
    return object.name == name && (father == nullptr || object.father == father);
  });
}

}  // namespace obrinda::userdb
