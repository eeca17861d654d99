// The records of the user database, and the rules that tie them together. Whatever adds a record
// throws std::bad_alloc when memory runs out, and answers null for a name that the files can't
// hold.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "components/cmpcryptmd5/cmpcryptmd5.h"
#include "components/cmpuserdb/lists.h"

namespace obrinda::userdb {

inline constexpr uint32_t kDefaultProperty = 0x0FFFFFFF;
inline constexpr uint32_t kBuiltInProperty = 0xFFFFFFEF;
inline constexpr uint32_t kAllRights = 0xFFFFFFFF;

// Always terminated. All zeros, which no password gives, while none is set.
using Digest = std::array<char, kMd5TextSize>;

Digest DigestOf(std::string_view password);
// The first 32 characters of a digest that was made elsewhere.
Digest DigestFromText(std::string_view text);

struct GroupEntry;

// Newest first, as the groups are.
struct NewerGroup {
  bool operator()(const GroupEntry* a, const GroupEntry* b) const;
};

struct UserEntry {
  std::string name;
  uint64_t serial;
  Digest digest{};
  uint32_t property = kDefaultProperty;
  // The groups that hold the user, kept by GroupEntry.
  std::set<GroupEntry*, NewerGroup> groups;
};

template <typename Entry>
using GroupMemberEntry = Entry*;

// Like the pools, the lists in a record are walked newest first. They keep the oldest first, so
// that adding takes the same time at any length.
template <typename T>
class NewestFirst {
 public:
  using iterator = typename std::vector<T>::reverse_iterator;
  using const_iterator = typename std::vector<T>::const_reverse_iterator;

  iterator begin() { return items_.rbegin(); }
  iterator end() { return items_.rend(); }
  const_iterator begin() const { return items_.rbegin(); }
  const_iterator end() const { return items_.rend(); }
  size_t size() const { return items_.size(); }
  const std::vector<T>& oldest_first() const { return items_; }
  T& from_oldest(size_t place) { return items_[place]; }

  T& push_front(T item) {
    items_.push_back(std::move(item));
    return items_.back();
  }
  template <typename Predicate>
  size_t erase_if(Predicate matches) {
    return std::erase_if(items_, matches);
  }
  void clear() { items_.clear(); }

 private:
  std::vector<T> items_;
};

struct GroupEntry {
  bool Holds(const void* user) const { return users.contains(user); }
  void AddUser(UserEntry* user);
  // False when the user was not in the group.
  bool RemoveUser(const void* user);
  void AddMember(GroupEntry* member) { members.push_front(member); }

  std::string name;
  uint64_t serial;
  MemberList<GroupMemberEntry<UserEntry>> users;  // Each user once.
  MemberList<GroupMemberEntry<GroupEntry>> members;
  uint32_t property = kDefaultProperty;
};

inline bool NewerGroup::operator()(const GroupEntry* a, const GroupEntry* b) const {
  return a->serial > b->serial;
}

// "/" and such paths as "/a" name a single object at the top.
bool IsShortSlashPath(std::string_view path);

struct Rights {
  uint32_t granted = 0;
  uint32_t denied = 0;
};

struct ObjectRightsEntry {
  GroupEntry* group;
  Rights rights;
};

struct ObjectEntry {
  // Null when the group has no entry.
  Rights* RightsOf(const void* group);
  // Where the group's entry stands in entries.oldest_first(), if it has one.
  std::optional<size_t> PlaceOf(const void* group) const;
  Rights& AddGroup(GroupEntry* group);
  bool RemoveGroup(const void* group);
  void RemoveAllGroups();
  // The group of the entry after the group's own, null after the last; nothing without an entry.
  std::optional<GroupEntry*> GroupAfter(const void* group) const;
  Rights RightsHeldBy(const UserEntry* user) const;

  // Between this object's path and the name of a child.
  char Separator() const;
  std::string PathOfChild(std::string_view child) const;
  std::string Path() const { return father != nullptr ? father->PathOfChild(name) : name; }

  std::string name;
  ObjectEntry* father;
  uint32_t id;
  NewestFirst<ObjectRightsEntry> entries;
  // Where each group's entry stands in entries.oldest_first(); kept once the object has many.
  std::unordered_map<const void*, size_t> places;
  // Kept by the database: the children, newest first, linked through their siblings, and the other
  // objects of the same name.
  ObjectEntry* newest_child = nullptr;
  ObjectEntry* newer_sibling = nullptr;
  ObjectEntry* older_sibling = nullptr;
  ObjectEntry* newer_namesake = nullptr;
  ObjectEntry* older_namesake = nullptr;
};

class Database {
 public:
  // How far a path leads into the tree.
  struct Reach {
    enum Extent { kWhole, kAllButLast, kShort };

    // Null when not even the first name was found.
    ObjectEntry* deepest;
    Extent extent;
  };

  // What a new object starts with: its father's entries and one for "Everyone", or none.
  enum class Given { kEntries, kNothing };
  // Whether a new user joins "Everyone".
  enum class Joins { kEveryone, kNothing };

  Database();

  const Records<UserEntry>& users() const { return users_; }
  const Records<GroupEntry>& groups() const { return groups_; }
  const Records<ObjectEntry>& objects() const { return objects_; }

  // Null when there is none of that name.
  template <typename Entry>
  Entry* FindByName(std::string_view name) const {
    const auto& index = IndexOf<Entry>();
    const auto found = index.find(name);
    return found != index.end() ? found->second : nullptr;
  }

  // Each answers the record that is there already, if one is.
  UserEntry* AddUser(std::string_view name, Joins joins = Joins::kEveryone);
  GroupEntry* AddGroup(std::string_view name);
  // As a new user does, making the group if need be.
  void JoinEveryone(UserEntry* user);
  // Null also where a new object would not be found by its own path, or would keep another from
  // being found by its own; nothing of the path is then made. Each object made on the way is given
  // what the new one is.
  ObjectEntry* AddObject(std::string_view path, Given given = Given::kEntries);
  ObjectEntry* AddChild(ObjectEntry* father, std::string_view name, Given given = Given::kEntries);

  void Remove(UserEntry* user);
  void Remove(GroupEntry* group);
  void Remove(ObjectEntry* object);
  void RemoveUsersAndGroups();
  void RemoveObjects();

  Reach Follow(std::string_view path) const;
  ObjectEntry* FindObject(std::string_view path) const;
  // Without a father, the newest of that name at any level.
  ObjectEntry* FindChild(const ObjectEntry* father, std::string_view name) const;

 private:
  template <typename Entry>
  using NameIndex = std::unordered_map<std::string_view, Entry*>;

  struct ChildKey {
    bool operator==(const ChildKey&) const = default;

    const ObjectEntry* father;
    std::string_view name;
  };
  struct ChildKeyHash {
    // An odd multiplier, so that the same name below two fathers lands apart.
    static constexpr size_t kFatherMix = 31;

    size_t operator()(const ChildKey& key) const {
      return std::hash<const void*>()(key.father) * kFatherMix +
             std::hash<std::string_view>()(key.name);
    }
  };

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };

  template <typename Entry>
  const NameIndex<Entry>& IndexOf() const {
    if constexpr (std::is_same_v<Entry, UserEntry>) return users_by_name_;
    if constexpr (std::is_same_v<Entry, GroupEntry>) return groups_by_name_;
  }

  // Whether a lookup of the object's path finds the object.
  bool Named(const ObjectEntry* object) const;
  // Takes the object out of the indexes and out of its father's children.
  void Forget(ObjectEntry* object);

  Records<UserEntry> users_;
  Records<GroupEntry> groups_;
  Records<ObjectEntry> objects_;
  // The indexes point into the records' names, which never change.
  NameIndex<UserEntry> users_by_name_;
  NameIndex<GroupEntry> groups_by_name_;
  std::unordered_map<ChildKey, ObjectEntry*, ChildKeyHash> children_;
  // The newest object of each name, the others linked through their namesakes. The name is a copy:
  // the object that brought it may go first.
  std::unordered_map<std::string, ObjectEntry*, NameHash, std::equal_to<>> objects_by_name_;
  uint64_t last_serial_ = 0;
  uint64_t last_group_serial_ = 0;
  uint32_t next_object_id_ = 0;
};

}  // namespace obrinda::userdb
