// The front of the user management: logins, online sessions, access rights, and the challenge and
// scrambling of a V3 login. Users and objects are those of CmpUserDB. Any thread.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

struct BTagWriter;

// The only crypt type; any other gives ERR_NOT_SUPPORTED.
inline constexpr uint32_t kCryptTypeScramble = 1;

// The tags that a login and its reply share with the refusal of an online access.
enum AccessTag : uint32_t {
  kTagCryptType = 0x22,
  kTagChallenge = 0x23,
  kTagAccessReply = 0x82,
  kTagAccessResult = 0x20,  // Inside kTagAccessReply.
};

// Checks no password. An empty name stands for "Everyone".
Handle UserMgrLogin(const char* name, ResultCode* result);
ResultCode UserMgrLogout(Handle user);
// ERR_FAILED when it differs. A null password is the empty one.
ResultCode UserMgrCheckPassword(Handle user, const char* password);

// The caller chooses the id; a session that has it already gets the new user. An unknown session
// gives ERR_PARAMETER.
ResultCode UserMgrAddSessionId(Handle user, const uint32_t* session_id);
ResultCode UserMgrRemoveSessionId(uint32_t session_id);
Handle UserMgrFindUserBySessionId(uint32_t session_id, ResultCode* result);
ResultCode UserMgrLogoutBySessionId(uint32_t session_id);

// ERR_OK when granted, ERR_NO_ACCESS when denied.
ResultCode UserMgrHasAccessRights(const char* path, uint32_t session_id, uint32_t asked);
ResultCode UserMgrHasUserAccessRights(const char* path, Handle user, uint32_t asked);
ResultCode UserMgrGetAccessRights(const char* path, uint32_t session_id, uint32_t* rights,
                                  uint32_t* denied);
ResultCode UserMgrGetUserAccessRights(const char* path, Handle user, uint32_t* rights,
                                      uint32_t* denied);

Handle UserMgrObjectAdd(const char* path, ResultCode* result);
Handle UserMgrObjectAddChild(Handle parent, const char* name, ResultCode* result);
ResultCode UserMgrObjectRemove(Handle object);
Handle UserMgrObjectOpen(const char* path, ResultCode* result);
ResultCode UserMgrObjectClose(Handle object);

// ERR_FAILED when the system has no random bytes to give.
ResultCode UserMgrGetChallenge(uint32_t* challenge);
// Both take the key from the setting "ScramblingKey" of section "CmpUserMgr", and answer
// ERR_PARAMETER when that is not 32 characters long. `length` brings the buffer's size; with
// ERR_BUFFER_SIZE it becomes the size needed. Scrambling sets it to the number of bytes made.
ResultCode UserMgrCryptPassword(const char* password, void* buffer, uint32_t* length,
                                uint32_t crypt_type, uint32_t challenge);
// Without a buffer it only gives the size needed.
ResultCode UserMgrDecryptPassword(const void* scrambled, uint32_t scrambled_length,
                                  uint32_t crypt_type, uint32_t challenge, void* buffer,
                                  uint32_t* length);

// Writes the tags that refuse an online access and invite a login, as far as they fit.
ResultCode UserMgrAddOnlineAccessError(BTagWriter* writer, ResultCode refusal, uint32_t first_info,
                                       uint32_t second_info);

// For the hooks of a component that has an object of its own: ERR_OK or ERR_FAILED.
ResultCode RegisterManagedObject(const char* path);
ResultCode UnregisterManagedObject(const char* path);

}  // namespace obrinda
