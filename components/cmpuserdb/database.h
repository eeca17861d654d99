// The records of the user database, and the rules that tie them together. Whatever adds a record
// throws std::bad_alloc when memory runs out, and answers null for a name that the files can't
// hold.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "components/cmpcryptmd5/cmpcryptmd5.h"
#include "components/cmpmempool/pool.h"

namespace obrinda::userdb {

inline constexpr uint32_t kDefaultProperty = 0x0FFFFFFF;
inline constexpr uint32_t kBuiltInProperty = 0xFFFFFFEF;
inline constexpr uint32_t kAllRights = 0xFFFFFFFF;

// Always terminated. All zeros, which no password gives, while none is set.
using Digest = std::array<char, kMd5TextSize>;

Digest DigestOf(std::string_view password);
// The first 32 characters of a digest that was made elsewhere.
Digest DigestFromText(std::string_view text);

struct UserEntry {
  std::string name;
  uint64_t serial;
  Digest digest{};
  uint32_t property = kDefaultProperty;
};

template <typename Entry>
using GroupMemberEntry = Entry*;

// Like the pools, the lists in a record are newest first.
struct GroupEntry {
  bool Holds(const UserEntry* user) const;
  void AddUser(UserEntry* user);
  void AddMember(GroupEntry* member) { members.insert(members.begin(), member); }

  std::string name;
  std::vector<GroupMemberEntry<UserEntry>> users;
  std::vector<GroupMemberEntry<GroupEntry>> members;
  uint32_t property = kDefaultProperty;
};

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
  Rights& AddGroup(GroupEntry* group);
  bool RemoveGroup(const void* group);
  Rights RightsHeldBy(const UserEntry* user) const;

  // Between this object's path and the name of a child.
  char Separator() const;
  std::string PathOfChild(std::string_view child) const;
  std::string Path() const { return father != nullptr ? father->PathOfChild(name) : name; }

  std::string name;
  ObjectEntry* father;
  uint32_t id;
  std::vector<ObjectRightsEntry> entries;
};

template <typename Entry>
Entry* FindByName(const Pool<Entry>& pool, std::string_view name) {
  return pool.Find([name](const Entry& entry) { return entry.name == name; });
}

class Database {
 public:
  // How far a path leads into the tree.
  struct Reach {
    enum Extent { kWhole, kAllButLast, kShort };

    // Null when not even the first name was found.
    ObjectEntry* deepest;
    Extent extent;
  };

  Database();

  const Pool<UserEntry>& users() const { return users_; }
  const Pool<GroupEntry>& groups() const { return groups_; }
  const Pool<ObjectEntry>& objects() const { return objects_; }

  // Each answers the record that is there already, if one is.
  UserEntry* AddUser(std::string_view name);
  GroupEntry* AddGroup(std::string_view name);
  ObjectEntry* AddObject(std::string_view path);
  ObjectEntry* AddChild(ObjectEntry* father, std::string_view name);

  void Remove(UserEntry* user);
  void Remove(GroupEntry* group);
  void Remove(ObjectEntry* object);
  void RemoveUsersAndGroups();
  void RemoveObjects();

  Reach Follow(std::string_view path) const;
  ObjectEntry* FindObject(std::string_view path) const;

 private:
  // Without a father, at any level.
  ObjectEntry* FindChild(const ObjectEntry* father, std::string_view name) const;

  Pool<UserEntry> users_;
  Pool<GroupEntry> groups_;
  Pool<ObjectEntry> objects_;
  uint64_t last_serial_ = 0;
  uint32_t next_object_id_ = 0;
};

}  // namespace obrinda::userdb
