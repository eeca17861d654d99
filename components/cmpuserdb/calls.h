// What the component's functions share: the lock, the check of a handle, and the forms of answers.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>

#include "components/cm/component.h"
#include "components/cmpuserdb/database.h"

namespace obrinda::userdb {

// Guards the database and outlives it. The settings' lock and the pools' are taken inside it.
extern platform::Lock g_lock;
extern ComponentState<Database> g_database;

template <typename Body>
ResultCode WithDatabase(Body body, ResultCode without = ERR_NOT_INITIALISED) {
  const Guard guard(g_lock);
  if (!g_database) return without;
  return CatchingExhaustion(ERR_NO_MEMORY, [&]() -> ResultCode { return body(*g_database); });
}

template <typename Entry>
const Records<Entry>& RecordsOf(const Database& database) {
  if constexpr (std::is_same_v<Entry, UserEntry>) return database.users();
  if constexpr (std::is_same_v<Entry, GroupEntry>) return database.groups();
  if constexpr (std::is_same_v<Entry, ObjectEntry>) return database.objects();
}

// Runs the body with the record that the handle stands for.
template <typename Entry, typename Body>
ResultCode With(Handle handle, Body body) {
  if (!IsValid(handle)) return ERR_PARAMETER;
  return WithDatabase([&](const Database& database) -> ResultCode {
    Entry* entry = RecordsOf<Entry>(database).FromHandle(handle);
    return entry != nullptr ? body(*entry) : ERR_PARAMETER;
  });
}

template <typename First, typename Second, typename Body>
ResultCode WithBoth(Handle first, Handle second, Body body) {
  return With<First>(first, [&](First& one) {
    return With<Second>(second, [&](Second& other) { return body(one, other); });
  });
}

// The record that `find(database)` gives for a name; ERR_PARAMETER when it gives null.
template <typename Find>
Handle AnswerRecord(const char* name, ResultCode* result, Find find,
                    ResultCode without = ERR_NOT_INITIALISED) {
  if (name == nullptr) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  Handle record = nullptr;
  const ResultCode outcome = WithDatabase(
      [&](Database& database) {
        record = find(database);
        return record != nullptr ? ERR_OK : ERR_PARAMETER;
      },
      without);
  return Answer(outcome == ERR_OK ? record : kInvalidHandle, result, outcome);
}

template <typename Entry>
Handle OpenByName(const char* name, ResultCode* result) {
  return AnswerRecord(
      name, result, [name](Database& database) { return database.FindByName<Entry>(name); },
      ERR_NOT_IMPLEMENTED);
}

template <typename Entry>
ResultCode CheckHandle(Handle handle) {
  return With<Entry>(handle, [](Entry&) { return ERR_OK; }) == ERR_OK ? ERR_OK : ERR_PARAMETER;
}

template <typename Entry>
ResultCode RemoveRecord(Handle handle) {
  return With<Entry>(handle, [](Entry& entry) {
    g_database->Remove(&entry);
    return ERR_OK;
  });
}

template <typename Entry>
ResultCode GetWord(Handle handle, uint32_t Entry::*word, uint32_t* value) {
  if (value == nullptr) return ERR_PARAMETER;
  return With<Entry>(handle, [&](Entry& entry) {
    *value = entry.*word;
    return ERR_OK;
  });
}

template <typename Entry>
ResultCode SetWord(Handle handle, uint32_t Entry::*word, uint32_t value) {
  return With<Entry>(handle, [&](Entry& entry) {
    entry.*word = value;
    return ERR_OK;
  });
}

// Without a buffer it gives the size alone.
ResultCode AnswerText(std::string_view text, char* buffer, int32_t* length);

template <typename Entry>
ResultCode GetName(Handle handle, char* buffer, int32_t* length) {
  if (length == nullptr) return ERR_PARAMETER;
  const ResultCode result =
      With<Entry>(handle, [&](Entry& entry) { return AnswerText(entry.name, buffer, length); });
  if (result == ERR_PARAMETER && buffer != nullptr) std::fill_n(buffer, *length, '\0');
  return result;
}

// One step of an enumeration: the first record, or the one after `previous`.
class Step {
 public:
  Step() = default;
  explicit Step(Handle previous) : previous_(previous) {}

  // `after(owner, previous)` answers the record after `previous`, null at the end, and nothing when
  // `previous` is not in the owner's list; `first(owner)` answers the first one, or null.
  template <typename Owner, typename First, typename After>
  Handle Through(Handle owner, ResultCode* result, First first, After after) {
    std::optional<Handle> picked;
    const ResultCode listed = With<Owner>(owner, [&](Owner& entry) {
      picked = previous_ ? std::optional<Handle>(after(entry, *previous_))
                         : std::optional<Handle>(first(entry));
      return ERR_OK;
    });
    return Finish(result, listed, picked);
  }

  template <typename Entry>
  Handle ThroughAll(ResultCode* result) {
    std::optional<Handle> picked;
    const ResultCode listed = WithDatabase([&](const Database& database) {
      const Records<Entry>& records = RecordsOf<Entry>(database);
      if (records.empty()) return ERR_PARAMETER;
      if (!previous_) {
        picked = records.newest();
      } else if (const Entry* previous = records.FromHandle(*previous_)) {
        picked = records.Older(*previous);
      }
      return ERR_OK;
    });
    return Finish(result, listed, picked);
  }

 private:
  // Nothing picked means that the previous record was not found.
  static Handle Finish(ResultCode* result, ResultCode listed, std::optional<Handle> picked);

  std::optional<Handle> previous_;
};

}  // namespace obrinda::userdb
