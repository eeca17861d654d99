// Settings in text files, by section (a component's name) and key. Any thread.
#pragma once

#include <optional>
#include <string>

#include "components/cm/types.h"

namespace obrinda {

ResultCode SettgSetDatabaseName(const char* file_name);
ResultCode SettgSetOptions(int32_t split_databases);

// The forms that the library's own code reads its settings with. Empty, or the fallback, when the
// key is missing or there is no database.
std::optional<int32_t> FindIntSetting(const char* section, const std::string& key);
int32_t IntSetting(const char* section, const std::string& key, int32_t fallback);
std::optional<std::string> FindTextSetting(const char* section, const std::string& key,
                                           size_t max_length = std::string::npos);

}  // namespace obrinda
