// Settings in text files, by section (a component's name) and key. Any thread, under any lock, also
// while the runtime stops. Without a database the reads and writes answer ERR_NOT_INITIALISED.
#pragma once

#include <optional>
#include <string>

#include "components/cm/types.h"

namespace obrinda {

// Opens a new database. A main file that is missing or empty is made from "Master.cfg". When it
// can't be loaded the answer is ERR_NO_OBJECT, and the database has no files.
ResultCode SettgSetDatabaseName(const char* file_name);
ResultCode SettgSetOptions(int32_t split_databases);
int32_t SettgIsOptionSplitDatabases();

// The reads answer ERR_FAILED for a missing key, and give the fallback then.
ResultCode SettgGetIntValue(const char* section, const char* key, int32_t* value, int32_t fallback,
                            int32_t unused);
// `length` brings the buffer's size. It becomes the number of characters copied, which counts the
// terminator only for the fallback. Without a buffer, nothing is cut.
ResultCode SettgGetStringValue(const char* section, const char* key, char* buffer, int32_t* length,
                               const char* fallback, int32_t unused);
// Here `length` always counts the terminator; without a buffer it becomes a size that is enough.
// ERR_EXHAUSTED when the value was cut.
ResultCode SettgGetWStringValue(const char* section, const char* key, char16_t* buffer,
                                int32_t* length, const char16_t* fallback, int32_t unused);

// The writes save the file at once. They answer ERR_NO_ACCESS when it is read-only, ERR_FAILED when
// no file can take a new section, and ERR_PARAMETER for a name or value that its syntax can't hold.
ResultCode SettgSetIntValue(const char* section, const char* key, int32_t value, int32_t radix);
ResultCode SettgSetStringValue(const char* section, const char* key, const char* value,
                               int32_t length);
ResultCode SettgSetWStringValue(const char* section, const char* key, const char16_t* value,
                                int32_t max_length);
// ERR_NO_OBJECT when there is no such key.
ResultCode SettgRemoveKey(const char* section, const char* key);

// The forms that the library's own code reads its settings with. Empty, or the fallback, when the
// key is missing or there is no database.
std::optional<int32_t> FindIntSetting(const char* section, const std::string& key);
int32_t IntSetting(const char* section, const std::string& key, int32_t fallback);
std::optional<std::string> FindTextSetting(const char* section, const std::string& key,
                                           size_t max_length = std::string::npos);

}  // namespace obrinda
