// Lookups by name and the enumerations of the user database, as its tests read them.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "components/cmpuserdb/cmpuserdb.h"

namespace obrinda::test {

inline constexpr char kUsers[] = "UserMgmtDB.csv";
inline constexpr char kRights[] = "UserMgmtRightsDB.csv";

inline Handle User(const char* name) { return UserDBOpen(name, nullptr); }
inline Handle Group(const char* name) { return UserDBGroupOpen(name, nullptr); }
inline Handle Object(const char* path) { return UserDBObjectOpen(path, nullptr); }

// Calls `visit` with each record that an enumeration gives. An empty database answers the first
// call with ERR_PARAMETER; every other enumeration ends with ERR_NO_OBJECT.
template <typename... Owner>
void ForEach(auto first, auto next, auto visit, Owner... owner) {
  ResultCode result = ERR_OK;
  bool listed = false;
  for (Handle at = first(owner..., &result); IsValid(at); at = next(owner..., at, &result)) {
    visit(at);
    listed = true;
  }
  EXPECT_TRUE(result == ERR_NO_OBJECT || (!listed && result == ERR_PARAMETER)) << result;
}

// A name or a path, whole.
inline std::string NameOf(auto get_text, Handle record) {
  char text[300];
  int32_t length = sizeof text;
  EXPECT_EQ(get_text(record, text, &length), ERR_OK);
  return text;
}

// The names that an enumeration gives, each followed by a blank.
template <typename... Owner>
std::string Names(auto first, auto next, auto get_name, Owner... owner) {
  std::string names;
  ForEach(
      first, next, [&](Handle at) { names.append(NameOf(get_name, at)) += ' '; }, owner...);
  return names;
}

inline std::string AllUsers() { return Names(UserDBGetFirst, UserDBGetNext, UserDBGetName); }
inline std::string AllGroups() {
  return Names(UserDBGroupGetFirst, UserDBGroupGetNext, UserDBGroupGetName);
}
inline std::string AllPaths() {
  return Names(UserDBObjectGetFirst, UserDBObjectGetNext, UserDBObjectGetPath);
}

}  // namespace obrinda::test
