#include "components/cmpuserdb/cmpuserdb.h"

#include "components/cmpuserdb/calls.h"
#include "components/cmpuserdb/files.h"

namespace obrinda {
namespace {

using userdb::WithDatabase;

constexpr uint32_t kAllConfigurable = 0x0FFFFFFF;

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT) {
    const Guard guard(userdb::g_lock);
    userdb::g_database.Create();
    // A damaged file keeps no controller from being reached.
    UserDBLoad();
    UserDBRightsLoad();
  } else if (hook == CH_EXIT) {
    const Guard guard(userdb::g_lock);
    userdb::g_database.Destroy();
  }
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(UserDBIsConfigurable),
    OBRINDA_FUNCTION(UserDBLoad),
    OBRINDA_FUNCTION(UserDBRightsLoad),
    OBRINDA_FUNCTION(UserDBStore),
    OBRINDA_FUNCTION(UserDBRightsStore),
    OBRINDA_FUNCTION(UserDBRelease),
    OBRINDA_FUNCTION(UserDBRightsRelease),
    OBRINDA_FUNCTION(UserDBAdd),
    OBRINDA_FUNCTION(UserDBRemove),
    OBRINDA_FUNCTION(UserDBOpen),
    OBRINDA_FUNCTION(UserDBClose),
    OBRINDA_FUNCTION(UserDBSetPassword),
    OBRINDA_FUNCTION(UserDBGetPasswordMD5),
    OBRINDA_FUNCTION(UserDBSetPasswordMD5),
    OBRINDA_FUNCTION(UserDBCheckPassword),
    OBRINDA_FUNCTION(UserDBGetFirst),
    OBRINDA_FUNCTION(UserDBGetNext),
    OBRINDA_FUNCTION(UserDBGetName),
    OBRINDA_FUNCTION(UserDBGetProperty),
    OBRINDA_FUNCTION(UserDBSetProperty),
    OBRINDA_FUNCTION(UserDBGetFirstGroup),
    OBRINDA_FUNCTION(UserDBGetNextGroup),
    OBRINDA_FUNCTION(UserDBGroupAdd),
    OBRINDA_FUNCTION(UserDBGroupRemove),
    OBRINDA_FUNCTION(UserDBGroupGetFirst),
    OBRINDA_FUNCTION(UserDBGroupGetNext),
    OBRINDA_FUNCTION(UserDBGroupOpen),
    OBRINDA_FUNCTION(UserDBGroupClose),
    OBRINDA_FUNCTION(UserDBGroupGetName),
    OBRINDA_FUNCTION(UserDBGroupGetProperty),
    OBRINDA_FUNCTION(UserDBGroupSetProperty),
    OBRINDA_FUNCTION(UserDBGroupAddUser),
    OBRINDA_FUNCTION(UserDBGroupRemoveUser),
    OBRINDA_FUNCTION(UserDBGroupHasUser),
    OBRINDA_FUNCTION(UserDBGroupGetFirstUser),
    OBRINDA_FUNCTION(UserDBGroupGetNextUser),
    OBRINDA_FUNCTION(UserDBGroupAddMember),
    OBRINDA_FUNCTION(UserDBGroupRemoveMember),
    OBRINDA_FUNCTION(UserDBGroupHasMember),
    OBRINDA_FUNCTION(UserDBGroupGetFirstMember),
    OBRINDA_FUNCTION(UserDBGroupGetNextMember),
    OBRINDA_FUNCTION(UserDBObjectAdd),
    OBRINDA_FUNCTION(UserDBObjectAddChild),
    OBRINDA_FUNCTION(UserDBObjectRemove),
    OBRINDA_FUNCTION(UserDBObjectOpen),
    OBRINDA_FUNCTION(UserDBObjectClose),
    OBRINDA_FUNCTION(UserDBObjectGetID),
    OBRINDA_FUNCTION(UserDBObjectSetID),
    OBRINDA_FUNCTION(UserDBObjectGetFirst),
    OBRINDA_FUNCTION(UserDBObjectGetNext),
    OBRINDA_FUNCTION(UserDBObjectGetFirstChild),
    OBRINDA_FUNCTION(UserDBObjectGetNextChild),
    OBRINDA_FUNCTION(UserDBObjectGetFather),
    OBRINDA_FUNCTION(UserDBObjectGetFirstGroup),
    OBRINDA_FUNCTION(UserDBObjectGetNextGroup),
    OBRINDA_FUNCTION(UserDBObjectGetName),
    OBRINDA_FUNCTION(UserDBObjectGetPath),
    OBRINDA_FUNCTION(UserDBObjectAddGroup),
    OBRINDA_FUNCTION(UserDBObjectRemoveGroup),
    OBRINDA_FUNCTION(UserDBObjectSetGroupRights),
    OBRINDA_FUNCTION(UserDBObjectSetGroupDeniedRights),
    OBRINDA_FUNCTION(UserDBObjectGetGroupRights),
    OBRINDA_FUNCTION(UserDBObjectHasRights),
    OBRINDA_FUNCTION(UserDBObjectGetRights),
};
constexpr Component kCmpUserDB{.id = ComponentId::kCmpUserDB, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpUserDB__Entry(ComponentInitRecord* record) {
  return Attach<kCmpUserDB>(record);
}

ResultCode UserDBIsConfigurable(uint32_t* users, uint32_t* rights) {
  if (users != nullptr) *users = kAllConfigurable;
  if (rights != nullptr) *rights = kAllConfigurable;
  return ERR_OK;
}

ResultCode UserDBLoad() { return WithDatabase(userdb::LoadUsers); }

ResultCode UserDBRightsLoad() { return WithDatabase(userdb::LoadRights); }

ResultCode UserDBStore() { return WithDatabase(userdb::StoreUsers); }

ResultCode UserDBRightsStore() { return WithDatabase(userdb::StoreRights); }

ResultCode UserDBRelease() {
  const Guard guard(userdb::g_lock);
  if (userdb::g_database) userdb::g_database->RemoveUsersAndGroups();
  return ERR_OK;
}

ResultCode UserDBRightsRelease() {
  const Guard guard(userdb::g_lock);
  if (userdb::g_database) userdb::g_database->RemoveObjects();
  return ERR_OK;
}

}  // namespace obrinda
