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
// Up to this many rights entries, a walk finds a group's sooner than an index would.
constexpr size_t kWalkedEntries = 16;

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

void IndexPlaces(ObjectEntry& object) {
  object.places.clear();
  if (object.entries.size() <= kWalkedEntries) return;
  const auto& entries = object.entries.oldest_first();
  for (size_t i = 0; i < entries.size(); ++i) object.places.emplace(entries[i].group, i);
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

void GroupEntry::AddUser(UserEntry* user) {
  if (!held.insert(user).second) return;
  // The two must agree: a member that only one of them holds could not be taken out again.
  ScopeExit undo([&] { held.erase(user); });
  users.push_front(user);
  undo.Dismiss();
}

bool GroupEntry::RemoveUser(const void* user) {
  if (held.erase(user) == 0) return false;
  users.erase(std::ranges::find(users, user));
  return true;
}

Rights* ObjectEntry::RightsOf(const void* group) {
  const std::optional<size_t> place = PlaceOf(group);
  return place ? &entries.from_oldest(*place).rights : nullptr;
}

std::optional<size_t> ObjectEntry::PlaceOf(const void* group) const {
  if (!places.empty()) {
    const auto place = places.find(group);
    return place != places.end() ? std::optional(place->second) : std::nullopt;
  }
  const auto& oldest_first = entries.oldest_first();
  const auto entry = std::ranges::find(oldest_first, group, &ObjectRightsEntry::group);
  if (entry == oldest_first.end()) return std::nullopt;
  return static_cast<size_t>(entry - oldest_first.begin());
}

Rights& ObjectEntry::AddGroup(GroupEntry* group) {
  if (Rights* rights = RightsOf(group)) return *rights;
  Rights& rights = entries.push_front({group, {.granted = kAllRights}}).rights;
  if (!places.empty()) {
    places.emplace(group, entries.size() - 1);
  } else {
    IndexPlaces(*this);
  }
  return rights;
}

bool ObjectEntry::RemoveGroup(const void* group) {
  if (entries.erase_if([group](const auto& entry) { return entry.group == group; }) == 0) {
    return false;
  }
  IndexPlaces(*this);
  return true;
}

void ObjectEntry::RemoveAllGroups() {
  entries.clear();
  places.clear();
}

void ObjectEntry::ReorderGroups(const std::vector<size_t>& keys) {
  entries.reorder(keys);
  IndexPlaces(*this);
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
  if (UserEntry* user = FindByName<UserEntry>(name)) return user;
  if (!CanHold(name, kMaxUserNameLength)) return nullptr;
  GroupEntry* everyone = AddGroup(kEveryone);
  UserEntry* user = Prepend(users_, {.name = std::string(name), .serial = ++last_serial_});
  // Outside "Everyone" the user would escape what that group is denied.
  ScopeExit undo([&] {
    everyone->RemoveUser(user);
    users_by_name_.erase(user->name);
    users_.Erase(user);
  });
  users_by_name_.emplace(user->name, user);
  everyone->AddUser(user);
  undo.Dismiss();
  everyone->property = kBuiltInProperty;
  return user;
}

GroupEntry* Database::AddGroup(std::string_view name) {
  if (GroupEntry* group = FindByName<GroupEntry>(name)) return group;
  if (!CanHold(name, kMaxGroupNameLength)) return nullptr;
  GroupEntry* group = Prepend(groups_, {.name = std::string(name)});
  ScopeExit undo([&] { groups_.Erase(group); });
  groups_by_name_.emplace(group->name, group);
  undo.Dismiss();
  return group;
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
  GroupEntry* everyone = AddGroup(kEveryone);
  ObjectEntry* child =
      Prepend(objects_, {.name = std::string(name), .father = father, .id = next_object_id_++});
  ScopeExit undo([&] {
    Forget(child);
    objects_.Erase(child);
  });
  // The walk through the rights stops at "Owner", so the copy keeps the father's order.
  if (father != nullptr) {
    for (const auto& [group, rights] : father->entries.oldest_first()) {
      child->AddGroup(group) = rights;
    }
  }
  child->AddGroup(everyone);
  objects_by_name_[child->name].push_back(child);
  children_.emplace(ChildKey{father, child->name}, child);
  undo.Dismiss();
  return child;
}

void Database::Remove(UserEntry* user) {
  for (GroupEntry& group : groups_) group.RemoveUser(user);
  users_by_name_.erase(user->name);
  users_.Erase(user);
}

void Database::Remove(GroupEntry* group) {
  for (GroupEntry& other : groups_) other.members.erase_if([group](auto* m) { return m == group; });
  for (ObjectEntry& object : objects_) object.RemoveGroup(group);
  groups_by_name_.erase(group->name);
  groups_.Erase(group);
}

void Database::Remove(ObjectEntry* object) {
  const auto is_child = [object](const ObjectEntry& other) { return other.father == object; };
  while (ObjectEntry* child = objects_.Find(is_child)) Remove(child);
  Forget(object);
  objects_.Erase(object);
}

// All at once, since one by one each would be sought in every list.
void Database::RemoveUsersAndGroups() {
  for (ObjectEntry& object : objects_) object.RemoveAllGroups();
  users_by_name_.clear();
  groups_by_name_.clear();
  while (!groups_.empty()) groups_.Erase(&*groups_.begin());
  while (!users_.empty()) users_.Erase(&*users_.begin());
}

void Database::RemoveObjects() {
  children_.clear();
  objects_by_name_.clear();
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
  if (father != nullptr) {
    const auto child = children_.find({father, name});
    return child != children_.end() ? child->second : nullptr;
  }
  const auto named = objects_by_name_.find(name);
  return named != objects_by_name_.end() ? named->second.back() : nullptr;
}

void Database::Forget(const ObjectEntry* object) {
  const auto child = children_.find({object->father, object->name});
  if (child != children_.end() && child->second == object) children_.erase(child);
  const auto named = objects_by_name_.find(object->name);
  if (named == objects_by_name_.end()) return;
  std::vector<ObjectEntry*>& same = named->second;
  // The newest go first, and they stand at the back.
  const auto place = std::find(same.rbegin(), same.rend(), object);
  if (place != same.rend()) same.erase(std::next(place).base());
  if (same.empty()) objects_by_name_.erase(named);
}

}  // namespace obrinda::userdb
