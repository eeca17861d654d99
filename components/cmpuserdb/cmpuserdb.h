// Users, groups and the tree of objects whose access rights are managed, and the two files that
// keep them. Any thread, from CH_INIT to CH_EXIT.
//
// Every enumeration runs newest first and ends with ERR_NO_OBJECT. A handle that is not, or no
// longer, in the database gives ERR_PARAMETER, and so does a new name that the files could not
// hold. A `length` brings the buffer's size and becomes that of the whole text with its terminator.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// Each names a user and a group.
inline constexpr char kEveryone[] = "Everyone";
inline constexpr char kOwner[] = "Owner";

ResultCode UserDBIsConfigurable(uint32_t* users, uint32_t* rights);
// Both loads add to what is there. When one fails, what it could read stays. After a release, a
// file that the store wrote gives back what was stored, in the same order; only the user and the
// group "Owner" are made sure of again, with the password of the setting.
ResultCode UserDBLoad();
ResultCode UserDBRightsLoad();
// Both replace their file whole or not at all; ERR_NO_OBJECT when it may not be written.
ResultCode UserDBStore();
ResultCode UserDBRightsStore();
ResultCode UserDBRelease();
ResultCode UserDBRightsRelease();

// The user of that name. A new one joins "Everyone", and no password matches until one is set.
Handle UserDBAdd(const char* name, ResultCode* result);
ResultCode UserDBRemove(Handle user);
Handle UserDBOpen(const char* name, ResultCode* result);
ResultCode UserDBClose(Handle user);
ResultCode UserDBSetPassword(Handle user, const char* password);
// The digest is 32 upper-case hexadecimal digits and a terminator.
ResultCode UserDBGetPasswordMD5(Handle user, char* digest, int32_t* length);
ResultCode UserDBSetPasswordMD5(Handle user, const char* digest, int32_t* length);
// ERR_FAILED when it differs.
ResultCode UserDBCheckPassword(Handle user, const char* password);
// ERR_PARAMETER when there is none; the same for all groups and all objects.
Handle UserDBGetFirst(ResultCode* result);
Handle UserDBGetNext(Handle user, ResultCode* result);
ResultCode UserDBGetName(Handle user, char* buffer, int32_t* length);
// A word that is kept for the caller.
ResultCode UserDBGetProperty(Handle user, uint32_t* property);
ResultCode UserDBSetProperty(Handle user, uint32_t property);
// The groups that hold the user themselves, not through a member group.
Handle UserDBGetFirstGroup(Handle user, ResultCode* result);
Handle UserDBGetNextGroup(Handle user, Handle group, ResultCode* result);

Handle UserDBGroupAdd(const char* name, ResultCode* result);
ResultCode UserDBGroupRemove(Handle group);
Handle UserDBGroupGetFirst(ResultCode* result);
Handle UserDBGroupGetNext(Handle group, ResultCode* result);
Handle UserDBGroupOpen(const char* name, ResultCode* result);
ResultCode UserDBGroupClose(Handle group);
ResultCode UserDBGroupGetName(Handle group, char* buffer, int32_t* length);
ResultCode UserDBGroupGetProperty(Handle group, uint32_t* property);
ResultCode UserDBGroupSetProperty(Handle group, uint32_t property);
ResultCode UserDBGroupAddUser(Handle group, Handle user);
// Both answer ERR_PARAMETER for one who is no member.
ResultCode UserDBGroupRemoveUser(Handle group, Handle user);
ResultCode UserDBGroupHasUser(Handle group, Handle user);
Handle UserDBGroupGetFirstUser(Handle group, ResultCode* result);
Handle UserDBGroupGetNextUser(Handle group, Handle user, ResultCode* result);
// A member group that is added twice must be removed twice, but is enumerated once.
ResultCode UserDBGroupAddMember(Handle group, Handle member);
ResultCode UserDBGroupRemoveMember(Handle group, Handle member);
ResultCode UserDBGroupHasMember(Handle group, Handle member);
Handle UserDBGroupGetFirstMember(Handle group, ResultCode* result);
Handle UserDBGroupGetNextMember(Handle group, Handle member, ResultCode* result);

// A path is "Device.Logger" or "/folder/file". Its first name may lie at any level of the tree,
// where the newest object of that name is taken. A new object starts with its father's rights, and
// with all rights for "Everyone" if those say nothing of that group. Every object is found by its
// own path: ERR_PARAMETER, with nothing made, for one that would not be, or that would come first
// by its name where another was found, such as "A.A" or "X.A" beside "A" at the top.
Handle UserDBObjectAdd(const char* path, ResultCode* result);
// The invalid handle stands for the top of the tree.
Handle UserDBObjectAddChild(Handle parent, const char* name, ResultCode* result);
// With all that is below it.
ResultCode UserDBObjectRemove(Handle object);
Handle UserDBObjectOpen(const char* path, ResultCode* result);
ResultCode UserDBObjectClose(Handle object);
ResultCode UserDBObjectGetID(Handle object, uint32_t* id);
ResultCode UserDBObjectSetID(Handle object, uint32_t id);
Handle UserDBObjectGetFirst(ResultCode* result);
Handle UserDBObjectGetNext(Handle object, ResultCode* result);
Handle UserDBObjectGetFirstChild(Handle object, ResultCode* result);
Handle UserDBObjectGetNextChild(Handle object, Handle child, ResultCode* result);
Handle UserDBObjectGetFather(Handle object, ResultCode* result);
Handle UserDBObjectGetFirstGroup(Handle object, ResultCode* result);
Handle UserDBObjectGetNextGroup(Handle object, Handle group, ResultCode* result);
ResultCode UserDBObjectGetName(Handle object, char* buffer, int32_t* length);
ResultCode UserDBObjectGetPath(Handle object, char* buffer, int32_t* length);

// A new entry gives the group all rights and denies it none.
ResultCode UserDBObjectAddGroup(Handle object, Handle group);
ResultCode UserDBObjectRemoveGroup(Handle object, Handle group);
ResultCode UserDBObjectSetGroupRights(Handle object, Handle group, uint32_t rights);
ResultCode UserDBObjectSetGroupDeniedRights(Handle object, Handle group, uint32_t denied);
ResultCode UserDBObjectGetGroupRights(Handle object, Handle group, uint32_t* rights,
                                      uint32_t* denied);
// From the object, or its deepest ancestor that exists, upwards: the first to deny one of the asked
// rights gives ERR_NO_ACCESS, the first to grant one ERR_OK. When none does either, ERR_OK.
ResultCode UserDBObjectHasRights(const char* path, Handle user, uint32_t asked);
// Of that one object alone. An unknown path of a single name gives ERR_OK and writes nothing.
ResultCode UserDBObjectGetRights(const char* path, Handle user, uint32_t* rights, uint32_t* denied);

// Tells a user from a later one that got the same handle; 0 when the handle is no user's.
uint64_t SerialOfUser(Handle user);

}  // namespace obrinda
