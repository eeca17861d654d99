// The functions for objects, and the decision on a user's rights.
#include "components/cmpuserdb/calls.h"
#include "components/cmpuserdb/cmpuserdb.h"
#include "support/text.h"

namespace obrinda {
namespace {

using userdb::Database;
using userdb::GroupEntry;
using userdb::ObjectEntry;
using userdb::Rights;
using userdb::Step;
using userdb::UserEntry;
using userdb::With;

constexpr size_t kMaxObjectPathLength = 254;

ObjectEntry* FirstChild(const ObjectEntry& father) { return father.newest_child; }

std::optional<ObjectEntry*> ChildAfter(const ObjectEntry& father, Handle child) {
  const ObjectEntry* sibling = userdb::g_database->objects().FromHandle(child);
  if (sibling == nullptr || sibling->father != &father) return std::nullopt;
  return sibling->older_sibling;
}

GroupEntry* FirstEntryGroup(const ObjectEntry& object) {
  return object.entries.size() != 0 ? object.entries.begin()->group : nullptr;
}

std::optional<GroupEntry*> EntryGroupAfter(const ObjectEntry& object, Handle group) {
  return object.GroupAfter(group);
}

template <typename Use>
ResultCode WithGroupRights(Handle object, Handle group, Use use) {
  return With<ObjectEntry>(object, [&](ObjectEntry& entry) {
    Rights* rights = entry.RightsOf(group);
    if (rights == nullptr) return ERR_PARAMETER;
    use(*rights);
    return ERR_OK;
  });
}

void Give(const Rights& held, uint32_t* rights, uint32_t* denied) {
  if (rights != nullptr) *rights = held.granted;
  if (denied != nullptr) *denied = held.denied;
}

// Runs `judge(object, user)` with the deepest object along the path. Nothing governs an unknown
// path of a single name.
template <typename Judge>
ResultCode WithGoverningObject(const char* path, Handle user, Judge judge) {
  if (path == nullptr) return ERR_PARAMETER;
  return With<UserEntry>(user, [&](const UserEntry& asker) {
    const Database::Reach reach = userdb::g_database->Follow(path);
    if (reach.deepest != nullptr) return judge(*reach.deepest, asker);
    return reach.extent == Database::Reach::kAllButLast ? ERR_OK : ERR_PARAMETER;
  });
}

}  // namespace

Handle UserDBObjectAdd(const char* path, ResultCode* result) {
  if (TextOf(path).size() > kMaxObjectPathLength) {
    return Answer(kInvalidHandle, result, ERR_BUFFER_SIZE);
  }
  return userdb::AnswerRecord(path, result,
                              [path](Database& database) { return database.AddObject(path); });
}

Handle UserDBObjectAddChild(Handle parent, const char* name, ResultCode* result) {
  return userdb::AnswerRecord(name, result, [&](Database& database) {
    ObjectEntry* father = database.objects().FromHandle(parent);
    return father != nullptr || parent == kInvalidHandle ? database.AddChild(father, name)
                                                         : nullptr;
  });
}

ResultCode UserDBObjectRemove(Handle object) { return userdb::RemoveRecord<ObjectEntry>(object); }

Handle UserDBObjectOpen(const char* path, ResultCode* result) {
  return userdb::AnswerRecord(path, result,
                              [path](Database& database) { return database.FindObject(path); });
}

ResultCode UserDBObjectClose(Handle) { return ERR_OK; }

ResultCode UserDBObjectGetID(Handle object, uint32_t* id) {
  return userdb::GetWord(object, &ObjectEntry::id, id);
}

ResultCode UserDBObjectSetID(Handle object, uint32_t id) {
  return userdb::SetWord(object, &ObjectEntry::id, id);
}

Handle UserDBObjectGetFirst(ResultCode* result) { return Step().ThroughAll<ObjectEntry>(result); }

Handle UserDBObjectGetNext(Handle object, ResultCode* result) {
  return Step(object).ThroughAll<ObjectEntry>(result);
}

Handle UserDBObjectGetFirstChild(Handle object, ResultCode* result) {
  return Step().Through<ObjectEntry>(object, result, FirstChild, ChildAfter);
}

Handle UserDBObjectGetNextChild(Handle object, Handle child, ResultCode* result) {
  return Step(child).Through<ObjectEntry>(object, result, FirstChild, ChildAfter);
}

Handle UserDBObjectGetFather(Handle object, ResultCode* result) {
  Handle father = kInvalidHandle;
  SetResult(result, With<ObjectEntry>(object, [&father](ObjectEntry& entry) {
              if (entry.father != nullptr) father = entry.father;
              return ERR_OK;
            }));
  return father;
}

Handle UserDBObjectGetFirstGroup(Handle object, ResultCode* result) {
  return Step().Through<ObjectEntry>(object, result, FirstEntryGroup, EntryGroupAfter);
}

Handle UserDBObjectGetNextGroup(Handle object, Handle group, ResultCode* result) {
  return Step(group).Through<ObjectEntry>(object, result, FirstEntryGroup, EntryGroupAfter);
}

ResultCode UserDBObjectGetName(Handle object, char* buffer, int32_t* length) {
  return userdb::GetName<ObjectEntry>(object, buffer, length);
}

ResultCode UserDBObjectGetPath(Handle object, char* buffer, int32_t* length) {
  if (length == nullptr) return ERR_PARAMETER;
  return With<ObjectEntry>(object, [&](ObjectEntry& entry) {
    const ResultCode result = userdb::AnswerText(entry.Path(), buffer, length);
    // Callers that ask for the size of such a path get a byte to spare.
    if (buffer == nullptr && entry.Separator() == '/') ++*length;
    return result;
  });
}

ResultCode UserDBObjectAddGroup(Handle object, Handle group) {
  return userdb::WithBoth<ObjectEntry, GroupEntry>(object, group, [](auto& entry, auto& added) {
    entry.AddGroup(&added);
    return ERR_OK;
  });
}

ResultCode UserDBObjectRemoveGroup(Handle object, Handle group) {
  return With<ObjectEntry>(object, [group](ObjectEntry& entry) {
    return entry.RemoveGroup(group) ? ERR_OK : ERR_PARAMETER;
  });
}

ResultCode UserDBObjectSetGroupRights(Handle object, Handle group, uint32_t rights) {
  return WithGroupRights(object, group, [rights](Rights& held) { held.granted = rights; });
}

ResultCode UserDBObjectSetGroupDeniedRights(Handle object, Handle group, uint32_t denied) {
  return WithGroupRights(object, group, [denied](Rights& held) { held.denied = denied; });
}

ResultCode UserDBObjectGetGroupRights(Handle object, Handle group, uint32_t* rights,
                                      uint32_t* denied) {
  return WithGroupRights(object, group, [&](Rights& held) { Give(held, rights, denied); });
}

ResultCode UserDBObjectHasRights(const char* path, Handle user, uint32_t asked) {
  return WithGoverningObject(path, user, [asked](const ObjectEntry& start, const UserEntry& asker) {
    for (const ObjectEntry* object = &start; object != nullptr; object = object->father) {
      const Rights held = object->RightsHeldBy(&asker);
      if ((asked & held.denied) != 0) return ERR_NO_ACCESS;
      if ((asked & held.granted) != 0) break;
    }
    return ERR_OK;
  });
}

ResultCode UserDBObjectGetRights(const char* path, Handle user, uint32_t* rights,
                                 uint32_t* denied) {
  if (rights == nullptr) return ERR_PARAMETER;
  return WithGoverningObject(path, user, [&](const ObjectEntry& object, const UserEntry& asker) {
    Give(object.RightsHeldBy(&asker), rights, denied);
    return ERR_OK;
  });
}

}  // namespace obrinda
