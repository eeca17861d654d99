#include "components/cmpuserdb/database.h"

#include <algorithm>
#include <array>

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

// Whether the store can write the path of such a child, for a load to read it back.
bool FitsTheFiles(const ObjectEntry* father, std::string_view name) {
  return CanHold(father != nullptr ? father->PathOfChild(name) : std::string(name),
                 kMaxStoredPathLength);
}

void IndexPlaces(ObjectEntry& object) {
  object.places.clear();
  if (object.entries.size() <= kWalkedEntries) return;
  const auto& entries = object.entries.oldest_first();
  for (size_t i = 0; i < entries.size(); ++i) object.places.emplace(entries[i].group, i);
}

}  // namespace

bool IsShortSlashPath(std::string_view path) { return path.starts_with('/') && path.size() <= 2; }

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
  if (Holds(user)) return;
  // The two must agree: a member that only one of them holds could not be taken out again.
  user->groups.insert(this);
  ScopeExit undo([&] { user->groups.erase(this); });
  users.push_front(user);
  undo.Dismiss();
}

bool GroupEntry::RemoveUser(const void* user) {
  UserEntry* member = users.find(user);
  if (member == nullptr) return false;
  users.erase_newest(member);
  member->groups.erase(this);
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

std::optional<GroupEntry*> ObjectEntry::GroupAfter(const void* group) const {
  const std::optional<size_t> place = PlaceOf(group);
  if (!place) return std::nullopt;
  return *place > 0 ? entries.oldest_first()[*place - 1].group : nullptr;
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

UserEntry* Database::AddUser(std::string_view name, Joins joins) {
  if (UserEntry* user = FindByName<UserEntry>(name)) return user;
  if (!CanHold(name, kMaxUserNameLength)) return nullptr;
  GroupEntry* everyone = joins == Joins::kEveryone ? AddGroup(kEveryone) : nullptr;
  UserEntry* user = users_.Prepend({.name = std::string(name), .serial = ++last_serial_});
  // Outside "Everyone" the user would escape what that group is denied.
  ScopeExit undo([&] {
    if (everyone != nullptr) everyone->RemoveUser(user);
    users_by_name_.erase(user->name);
    users_.Erase(user);
  });
  users_by_name_.emplace(user->name, user);
  if (everyone != nullptr) JoinEveryone(user);
  undo.Dismiss();
  return user;
}

void Database::JoinEveryone(UserEntry* user) {
  GroupEntry* everyone = AddGroup(kEveryone);
  everyone->AddUser(user);
  everyone->property = kBuiltInProperty;
}

GroupEntry* Database::AddGroup(std::string_view name) {
  if (GroupEntry* group = FindByName<GroupEntry>(name)) return group;
  if (!CanHold(name, kMaxGroupNameLength)) return nullptr;
  GroupEntry* group = groups_.Prepend({.name = std::string(name), .serial = ++last_group_serial_});
  ScopeExit undo([&] { groups_.Erase(group); });
  groups_by_name_.emplace(group->name, group);
  undo.Dismiss();
  return group;
}

ObjectEntry* Database::AddObject(std::string_view path, Given given) {
  if (ObjectEntry* object = FindObject(path)) return object;
  if (!CanHold(path, kMaxStoredPathLength)) return nullptr;
  // The objects made on the way are the newest, and the deepest of them the newest of all. The
  // first of them may have made "Everyone" as well.
  const size_t known = objects_.size();
  const uint32_t next_id = next_object_id_;
  const bool had_everyone = FindByName<GroupEntry>(kEveryone) != nullptr;
  ScopeExit undo([&] {
    while (objects_.size() > known) Remove(objects_.newest());
    next_object_id_ = next_id;
    GroupEntry* everyone = FindByName<GroupEntry>(kEveryone);
    if (!had_everyone && everyone != nullptr) Remove(everyone);
  });

  ObjectEntry* object = nullptr;
  if (IsShortSlashPath(path)) {
    object = AddChild(nullptr, path, given);
  } else {
    const bool from_root = path.starts_with('/');
    object = from_root ? AddChild(nullptr, kRoot, given) : nullptr;
    if (from_root) path.remove_prefix(kRoot.size());
    for (bool more = object != nullptr || !from_root; more;) {
      std::string_view name;
      more = TakeName(path, SeparatorAfter(object, from_root), &name);
      object = AddChild(object, name, given);
      more = more && object != nullptr;
    }
  }
  if (object != nullptr) undo.Dismiss();
  return object;
}

ObjectEntry* Database::AddChild(ObjectEntry* father, std::string_view name, Given given) {
  if (ObjectEntry* child = FindChild(father, name)) return child;
  if (!FitsTheFiles(father, name)) return nullptr;
  // A path's first name is looked up as the newest object of that name, and "/a" as "a" while no
  // object has the whole name; the new object would come first in either lookup.
  const std::array passed = {FindChild(nullptr, name),
                             IsShortSlashPath(name) ? FindChild(nullptr, name.substr(1)) : nullptr};
  std::array<bool, passed.size()> named{};
  for (size_t i = 0; i < passed.size(); ++i) named[i] = passed[i] != nullptr && Named(passed[i]);

  const uint32_t id = next_object_id_++;
  ObjectEntry* child = objects_.Prepend({.name = std::string(name), .father = father, .id = id});
  if (father != nullptr) {
    child->older_sibling = std::exchange(father->newest_child, child);
    if (child->older_sibling != nullptr) child->older_sibling->newer_sibling = child;
  }
  ScopeExit undo([&] {
    Forget(child);
    objects_.Erase(child);
    next_object_id_ = id;
  });
  const auto [newest, first] = objects_by_name_.try_emplace(child->name, child);
  if (!first) {
    child->older_namesake = std::exchange(newest->second, child);
    child->older_namesake->newer_namesake = child;
  }
  children_.emplace(ChildKey{father, child->name}, child);
  if (!Named(child)) return nullptr;
  for (size_t i = 0; i < passed.size(); ++i) {
    if (named[i] && !Named(passed[i])) return nullptr;
  }

  if (given == Given::kEntries) {
    // The walk through the rights stops at "Owner", so the copy keeps the father's order.
    if (father != nullptr) {
      for (const auto& [group, rights] : father->entries.oldest_first()) {
        child->AddGroup(group) = rights;
      }
    }
    child->AddGroup(AddGroup(kEveryone));
  }
  undo.Dismiss();
  return child;
}

void Database::Remove(UserEntry* user) {
  while (!user->groups.empty()) (*user->groups.begin())->RemoveUser(user);
  users_by_name_.erase(user->name);
  users_.Erase(user);
}

void Database::Remove(GroupEntry* group) {
  while (UserEntry* user = group->users.first()) group->RemoveUser(user);
  for (GroupEntry& other : groups_) other.members.erase_all(group);
  for (ObjectEntry& object : objects_) object.RemoveGroup(group);
  groups_by_name_.erase(group->name);
  groups_.Erase(group);
}

void Database::Remove(ObjectEntry* object) {
  while (object->newest_child != nullptr) Remove(object->newest_child);
  Forget(object);
  objects_.Erase(object);
}

// All at once, since one by one each would be sought in every list.
void Database::RemoveUsersAndGroups() {
  for (ObjectEntry& object : objects_) object.RemoveAllGroups();
  users_by_name_.clear();
  groups_by_name_.clear();
  groups_.clear();
  users_.clear();
}

void Database::RemoveObjects() {
  children_.clear();
  objects_by_name_.clear();
  objects_.clear();
  next_object_id_ = 0;
}

Database::Reach Database::Follow(std::string_view path) const {
  if (IsShortSlashPath(path)) {
    ObjectEntry* object = FindChild(nullptr, path);
    if (object != nullptr) return {object, Reach::kWhole};
    // "/" alone names that object, and no other.
    if (path == kRoot) return {nullptr, Reach::kAllButLast};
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
  return named != objects_by_name_.end() ? named->second : nullptr;
}

bool Database::Named(const ObjectEntry* object) const {
  return FindObject(object->Path()) == object;
}

void Database::Forget(ObjectEntry* object) {
  if (ObjectEntry* father = object->father) {
    (object->newer_sibling != nullptr ? object->newer_sibling->older_sibling
                                      : father->newest_child) = object->older_sibling;
    if (object->older_sibling != nullptr) {
      object->older_sibling->newer_sibling = object->newer_sibling;
    }
  }
  const auto child = children_.find({object->father, object->name});
  if (child != children_.end() && child->second == object) children_.erase(child);

  if (ObjectEntry* older = object->older_namesake) older->newer_namesake = object->newer_namesake;
  if (ObjectEntry* newer = object->newer_namesake) {
    newer->older_namesake = object->older_namesake;
    return;
  }
  const auto named = objects_by_name_.find(object->name);
  if (named == objects_by_name_.end() || named->second != object) return;
  if (object->older_namesake != nullptr) {
    named->second = object->older_namesake;
  } else {
    objects_by_name_.erase(named);
  }
}

}  // namespace obrinda::userdb
