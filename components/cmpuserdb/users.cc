// The functions for users and groups.
#include "components/cmpuserdb/calls.h"
#include "components/cmpuserdb/cmpuserdb.h"
#include "components/cmpuserdb/tokens.h"

namespace obrinda {
namespace {

using userdb::Database;
using userdb::Digest;
using userdb::GroupEntry;
using userdb::Step;
using userdb::UserEntry;
using userdb::With;
using userdb::WithBoth;

// Takes as long for a near miss as for a far one.
bool SameDigest(const Digest& a, const Digest& b) {
  int difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

// Runs `copy(digest)` when the caller's buffer has the room.
template <typename Copy>
ResultCode WithDigest(Handle user, int32_t* length, Copy copy) {
  if (length == nullptr) return ERR_PARAMETER;
  return With<UserEntry>(user, [&](UserEntry& entry) {
    const int32_t room = std::exchange(*length, kMd5TextSize);
    return room < kMd5TextSize ? ERR_BUFFER_SIZE : copy(entry.digest);
  });
}

ResultCode HasMember(Handle group, Handle member) {
  return With<GroupEntry>(group, [&](GroupEntry& entry) {
    return entry.members.contains(member) ? ERR_OK : ERR_PARAMETER;
  });
}

ResultCode TakeOutMember(Handle group, Handle member) {
  return With<GroupEntry>(group, [&](GroupEntry& entry) {
    return entry.members.erase_newest(member) ? ERR_OK : ERR_PARAMETER;
  });
}

GroupEntry* FirstGroupOf(const UserEntry& user) {
  return user.groups.empty() ? nullptr : *user.groups.begin();
}

std::optional<GroupEntry*> NextGroupOf(const UserEntry& user, Handle group) {
  GroupEntry* held = userdb::g_database->groups().FromHandle(group);
  const auto place = held != nullptr ? user.groups.find(held) : user.groups.end();
  if (place == user.groups.end()) return std::nullopt;
  const auto next = std::next(place);
  return next != user.groups.end() ? *next : nullptr;
}

UserEntry* UsersFirst(const GroupEntry& group) { return group.users.first(); }

std::optional<UserEntry*> UserAfter(const GroupEntry& group, Handle user) {
  return group.users.after(user);
}

// A member group stands in the list once for each time that it was added, but is met once.
GroupEntry* MembersFirst(const GroupEntry& group) { return group.members.first(); }

std::optional<GroupEntry*> MemberAfter(const GroupEntry& group, Handle member) {
  return group.members.after(member);
}

}  // namespace

Handle UserDBAdd(const char* name, ResultCode* result) {
  return userdb::AnswerRecord(name, result,
                              [name](Database& database) { return database.AddUser(name); });
}

ResultCode UserDBRemove(Handle user) { return userdb::RemoveRecord<UserEntry>(user); }

Handle UserDBOpen(const char* name, ResultCode* result) {
  return userdb::OpenByName<UserEntry>(name, result);
}

ResultCode UserDBClose(Handle user) { return userdb::CheckHandle<UserEntry>(user); }

ResultCode UserDBSetPassword(Handle user, const char* password) {
  if (password == nullptr) return ERR_PARAMETER;
  return With<UserEntry>(user, [password](UserEntry& entry) {
    entry.digest = userdb::DigestOf(password);
    return ERR_OK;
  });
}

ResultCode UserDBGetPasswordMD5(Handle user, char* digest, int32_t* length) {
  return WithDigest(user, length, [digest](const Digest& stored) {
    if (digest != nullptr) std::ranges::copy(stored, digest);
    return ERR_OK;
  });
}

ResultCode UserDBSetPasswordMD5(Handle user, const char* digest, int32_t* length) {
  return WithDigest(user, length, [digest](Digest& stored) {
    if (digest == nullptr) return ERR_PARAMETER;
    const std::string_view text(digest, std::find(digest, digest + kMd5TextSize - 1, '\0'));
    if (!userdb::CanHold(text, text.size())) return ERR_PARAMETER;
    stored = userdb::DigestFromText(text);
    return ERR_OK;
  });
}

ResultCode UserDBCheckPassword(Handle user, const char* password) {
  if (password == nullptr) return ERR_PARAMETER;
  return With<UserEntry>(user, [password](UserEntry& entry) {
    return SameDigest(entry.digest, userdb::DigestOf(password)) ? ERR_OK : ERR_FAILED;
  });
}

Handle UserDBGetFirst(ResultCode* result) { return Step().ThroughAll<UserEntry>(result); }

Handle UserDBGetNext(Handle user, ResultCode* result) {
  return Step(user).ThroughAll<UserEntry>(result);
}

ResultCode UserDBGetName(Handle user, char* buffer, int32_t* length) {
  return userdb::GetName<UserEntry>(user, buffer, length);
}

ResultCode UserDBGetProperty(Handle user, uint32_t* property) {
  return userdb::GetWord(user, &UserEntry::property, property);
}

ResultCode UserDBSetProperty(Handle user, uint32_t property) {
  return userdb::SetWord(user, &UserEntry::property, property);
}

Handle UserDBGetFirstGroup(Handle user, ResultCode* result) {
  return Step().Through<UserEntry>(user, result, FirstGroupOf, NextGroupOf);
}

Handle UserDBGetNextGroup(Handle user, Handle group, ResultCode* result) {
  return Step(group).Through<UserEntry>(user, result, FirstGroupOf, NextGroupOf);
}

uint64_t SerialOfUser(Handle user) {
  uint64_t serial = 0;
  With<UserEntry>(user, [&serial](UserEntry& entry) {
    serial = entry.serial;
    return ERR_OK;
  });
  return serial;
}

Handle UserDBGroupAdd(const char* name, ResultCode* result) {
  return userdb::AnswerRecord(name, result,
                              [name](Database& database) { return database.AddGroup(name); });
}

ResultCode UserDBGroupRemove(Handle group) { return userdb::RemoveRecord<GroupEntry>(group); }

Handle UserDBGroupGetFirst(ResultCode* result) { return Step().ThroughAll<GroupEntry>(result); }

Handle UserDBGroupGetNext(Handle group, ResultCode* result) {
  return Step(group).ThroughAll<GroupEntry>(result);
}

Handle UserDBGroupOpen(const char* name, ResultCode* result) {
  return userdb::OpenByName<GroupEntry>(name, result);
}

ResultCode UserDBGroupClose(Handle group) { return userdb::CheckHandle<GroupEntry>(group); }

ResultCode UserDBGroupGetName(Handle group, char* buffer, int32_t* length) {
  return userdb::GetName<GroupEntry>(group, buffer, length);
}

ResultCode UserDBGroupGetProperty(Handle group, uint32_t* property) {
  return userdb::GetWord(group, &GroupEntry::property, property);
}

ResultCode UserDBGroupSetProperty(Handle group, uint32_t property) {
  return userdb::SetWord(group, &GroupEntry::property, property);
}

ResultCode UserDBGroupAddUser(Handle group, Handle user) {
  return WithBoth<GroupEntry, UserEntry>(group, user, [](GroupEntry& entry, UserEntry& added) {
    entry.AddUser(&added);
    return ERR_OK;
  });
}

ResultCode UserDBGroupRemoveUser(Handle group, Handle user) {
  return With<GroupEntry>(
      group, [user](GroupEntry& entry) { return entry.RemoveUser(user) ? ERR_OK : ERR_PARAMETER; });
}

ResultCode UserDBGroupHasUser(Handle group, Handle user) {
  return With<GroupEntry>(
      group, [user](GroupEntry& entry) { return entry.Holds(user) ? ERR_OK : ERR_PARAMETER; });
}

Handle UserDBGroupGetFirstUser(Handle group, ResultCode* result) {
  return Step().Through<GroupEntry>(group, result, UsersFirst, UserAfter);
}

Handle UserDBGroupGetNextUser(Handle group, Handle user, ResultCode* result) {
  return Step(user).Through<GroupEntry>(group, result, UsersFirst, UserAfter);
}

ResultCode UserDBGroupAddMember(Handle group, Handle member) {
  return WithBoth<GroupEntry, GroupEntry>(group, member, [](GroupEntry& entry, GroupEntry& added) {
    entry.AddMember(&added);
    return ERR_OK;
  });
}

ResultCode UserDBGroupRemoveMember(Handle group, Handle member) {
  return TakeOutMember(group, member);
}

ResultCode UserDBGroupHasMember(Handle group, Handle member) { return HasMember(group, member); }

Handle UserDBGroupGetFirstMember(Handle group, ResultCode* result) {
  return Step().Through<GroupEntry>(group, result, MembersFirst, MemberAfter);
}

Handle UserDBGroupGetNextMember(Handle group, Handle member, ResultCode* result) {
  return Step(member).Through<GroupEntry>(group, result, MembersFirst, MemberAfter);
}

}  // namespace obrinda
