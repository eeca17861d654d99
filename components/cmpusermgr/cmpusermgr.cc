#include "components/cmpusermgr/cmpusermgr.h"

#include "components/cm/component.h"
#include "components/cmpmempool/pool.h"
#include "components/cmpuserdb/cmpuserdb.h"

namespace obrinda {
namespace {

constexpr char kName[] = "CmpUserMgr";
constexpr char kManagedObject[] = "Device.UserManagement";
constexpr uint32_t kReservedSessions = 8;

struct UserSession {
  uint32_t id;
  Handle user;
  uint64_t user_serial;
};

// Guards the sessions and outlives them. The user database's lock is taken inside it.
constinit platform::Lock g_lock;
constinit ComponentState<Pool<UserSession>> g_sessions;

UserSession* FindSession(uint32_t id) {
  return g_sessions->Find([id](const UserSession& session) { return session.id == id; });
}

// Runs the body with the session's user, or answers why there is none.
template <typename Body>
ResultCode WithUserOf(uint32_t session_id, Body body) {
  ResultCode result = ERR_OK;
  const Handle user = UserMgrFindUserBySessionId(session_id, &result);
  return result == ERR_OK ? body(user) : result;
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT3) return RegisterManagedObject(kManagedObject);
  if (hook == CH_EXIT3) {
    UnregisterManagedObject(kManagedObject);
  } else if (hook == CH_INIT2) {
    const Guard guard(g_lock);
    g_sessions.Create(kName, kReservedSessions);
  } else if (hook == CH_EXIT2) {
    const Guard guard(g_lock);
    g_sessions.Destroy();
  }
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(UserMgrLogin),
    OBRINDA_FUNCTION(UserMgrLogout),
    OBRINDA_FUNCTION(UserMgrCheckPassword),
    OBRINDA_FUNCTION(UserMgrAddSessionId),
    OBRINDA_FUNCTION(UserMgrRemoveSessionId),
    OBRINDA_FUNCTION(UserMgrFindUserBySessionId),
    OBRINDA_FUNCTION(UserMgrLogoutBySessionId),
    OBRINDA_FUNCTION(UserMgrHasAccessRights),
    OBRINDA_FUNCTION(UserMgrHasUserAccessRights),
    OBRINDA_FUNCTION(UserMgrGetAccessRights),
    OBRINDA_FUNCTION(UserMgrGetUserAccessRights),
    OBRINDA_FUNCTION(UserMgrObjectAdd),
    OBRINDA_FUNCTION(UserMgrObjectAddChild),
    OBRINDA_FUNCTION(UserMgrObjectRemove),
    OBRINDA_FUNCTION(UserMgrObjectOpen),
    OBRINDA_FUNCTION(UserMgrObjectClose),
    OBRINDA_FUNCTION(UserMgrGetChallenge),
    OBRINDA_FUNCTION(UserMgrCryptPassword),
    OBRINDA_FUNCTION(UserMgrDecryptPassword),
    OBRINDA_FUNCTION(UserMgrAddOnlineAccessError),
};
constexpr Component kCmpUserMgr{.id = ComponentId::kCmpUserMgr, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpUserMgr__Entry(ComponentInitRecord* record) {
  return Attach<kCmpUserMgr>(record);
}

Handle UserMgrLogin(const char* name, ResultCode* result) {
  return UserDBOpen(name != nullptr && *name == '\0' ? kEveryone : name, result);
}

ResultCode UserMgrLogout(Handle user) { return UserDBClose(user); }

ResultCode UserMgrCheckPassword(Handle user, const char* password) {
  return UserDBCheckPassword(user, password != nullptr ? password : "");
}

ResultCode UserMgrAddSessionId(Handle user, const uint32_t* session_id) {
  const Guard guard(g_lock);
  if (!g_sessions || session_id == nullptr) return ERR_NOT_INITIALISED;
  const UserSession session{*session_id, user, SerialOfUser(user)};
  if (UserSession* existing = FindSession(session.id)) {
    *existing = session;
    return ERR_OK;
  }
  return g_sessions->Prepend(session) != nullptr ? ERR_OK : ERR_NO_MEMORY;
}

ResultCode UserMgrRemoveSessionId(uint32_t session_id) {
  const Guard guard(g_lock);
  if (!g_sessions) return ERR_NOT_INITIALISED;
  UserSession* session = FindSession(session_id);
  if (session == nullptr) return ERR_PARAMETER;
  g_sessions->Erase(session);
  return ERR_OK;
}

Handle UserMgrFindUserBySessionId(uint32_t session_id, ResultCode* result) {
  const Guard guard(g_lock);
  if (!g_sessions) return Answer(kInvalidHandle, result, ERR_NOT_INITIALISED);
  const UserSession* session = FindSession(session_id);
  // The session of a removed user must not pass to whoever gets that handle next.
  if (session == nullptr || session->user_serial != SerialOfUser(session->user)) {
    return Answer(kInvalidHandle, result, ERR_PARAMETER);
  }
  return Answer(session->user, result, ERR_OK);
}

ResultCode UserMgrLogoutBySessionId(uint32_t session_id) {
  const Guard guard(g_lock);
  const Handle user = UserMgrFindUserBySessionId(session_id, nullptr);
  const ResultCode result = UserMgrRemoveSessionId(session_id);
  return result == ERR_OK ? UserDBClose(user) : result;
}

ResultCode UserMgrHasAccessRights(const char* path, uint32_t session_id, uint32_t asked) {
  return WithUserOf(session_id,
                    [&](Handle user) { return UserDBObjectHasRights(path, user, asked); });
}

ResultCode UserMgrHasUserAccessRights(const char* path, Handle user, uint32_t asked) {
  return UserDBObjectHasRights(path, user, asked);
}

ResultCode UserMgrGetAccessRights(const char* path, uint32_t session_id, uint32_t* rights,
                                  uint32_t* denied) {
  return WithUserOf(session_id,
                    [&](Handle user) { return UserDBObjectGetRights(path, user, rights, denied); });
}

ResultCode UserMgrGetUserAccessRights(const char* path, Handle user, uint32_t* rights,
                                      uint32_t* denied) {
  return UserDBObjectGetRights(path, user, rights, denied);
}

Handle UserMgrObjectAdd(const char* path, ResultCode* result) {
  return UserDBObjectAdd(path, result);
}

Handle UserMgrObjectAddChild(Handle parent, const char* name, ResultCode* result) {
  return UserDBObjectAddChild(parent, name, result);
}

ResultCode UserMgrObjectRemove(Handle object) { return UserDBObjectRemove(object); }

Handle UserMgrObjectOpen(const char* path, ResultCode* result) {
  return UserDBObjectOpen(path, result);
}

ResultCode UserMgrObjectClose(Handle) { return ERR_OK; }

ResultCode RegisterManagedObject(const char* path) {
  return IsValid(UserMgrObjectAdd(path, nullptr)) ? ERR_OK : ERR_FAILED;
}

ResultCode UnregisterManagedObject(const char* path) {
  return UserMgrObjectRemove(UserMgrObjectOpen(path, nullptr)) == ERR_OK ? ERR_OK : ERR_FAILED;
}

}  // namespace obrinda
