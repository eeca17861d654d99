// Loading and storing "UserMgmtDB.csv" and "UserMgmtRightsDB.csv".
#pragma once

#include "components/cmpuserdb/database.h"

namespace obrinda::userdb {

// Writes the file only to replace plain passwords by their digests, and only if all of it was read.
ResultCode LoadUsers(Database& database);
ResultCode StoreUsers(const Database& database);
ResultCode LoadRights(Database& database);
ResultCode StoreRights(const Database& database);

}  // namespace obrinda::userdb
