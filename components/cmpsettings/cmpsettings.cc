#include "components/cmpsettings/cmpsettings.h"

#include <algorithm>
#include <array>

#include "components/cm/cmutl.h"
#include "components/cm/component.h"
#include "components/cmpsettings/database.h"
#include "components/cmpsettings/value_format.h"
#include "components/cmpusermgr/cmpusermgr.h"
#include "platform/sync.h"
#include "support/text.h"

namespace obrinda {
namespace {

using settings::Database;

constexpr char kManagedObject[] = "Device.Settings";

// Outlives the database, since settings are read while the runtime stops. Last in the lock order:
// only files are handled under it, and nothing is logged.
constinit platform::Lock g_lock;
constinit ComponentState<Database> g_database;  // Guarded by g_lock.
constinit int32_t g_split_databases = 0;        // Guarded by g_lock.

// The frame of every read and write.
template <typename Action>
ResultCode WithDatabase(const char* section, const char* key, Action action) {
  Guard guard(g_lock);
  if (!g_database) return ERR_NOT_INITIALISED;
  if (section == nullptr || key == nullptr) return ERR_PARAMETER;
  g_database->set_split(g_split_databases != 0);
  return CatchingExhaustion(ERR_NO_MEMORY, [&]() -> ResultCode { return action(*g_database); });
}

// Reads no further than the limit, since the text need not be terminated there.
template <typename Char>
std::basic_string_view<Char> Prefix(const Char* text, int32_t limit) {
  int32_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return {text, static_cast<size_t>(length)};
}

// Copies what fits, and answers its size with the terminator. A missing buffer fits everything.
int32_t Deliver(std::string_view text, char* buffer, int32_t size) {
  const auto needed = static_cast<int32_t>(text.size() + 1);
  if (buffer == nullptr) return needed;
  size = std::clamp(size, 0, needed);
  CopyText(std::span(buffer, size), text);
  return size;
}

ResultCode DeliverWide(std::string_view value, char16_t* buffer, int32_t& length) {
  if (buffer == nullptr) {
    length = static_cast<int32_t>(value.size() / 2 + 1);
    return ERR_OK;
  }
  const std::u16string text = settings::DecodeWideText(value);
  const auto needed = static_cast<int32_t>(text.size() + 1);
  CMUtlwstrcpy(buffer, length, text.c_str());
  if (needed > length) return ERR_EXHAUSTED;
  length = needed;
  return ERR_OK;
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT3) return RegisterManagedObject(kManagedObject);
  if (hook == CH_EXIT3) return UnregisterManagedObject(kManagedObject);
  if (hook == CH_EXIT_FINAL) {
    Guard guard(g_lock);
    g_database.Destroy();
    g_split_databases = 0;
  }
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    Wrapper<SettgGetIntValue>("settggetintvalue"),
    Wrapper<SettgSetIntValue>("settgsetintvalue"),
    Wrapper<SettgGetStringValue>("settggetstringvalue"),
    Wrapper<SettgSetStringValue>("settgsetstringvalue"),
    Wrapper<SettgGetWStringValue>("settggetwstringvalue"),
    Wrapper<SettgSetWStringValue>("settgsetwstringvalue"),
    Wrapper<SettgRemoveKey>("settgremovekey"),
    OBRINDA_FUNCTION(SettgSetDatabaseName),
    OBRINDA_FUNCTION(SettgSetOptions),
    OBRINDA_FUNCTION(SettgIsOptionSplitDatabases),
    OBRINDA_FUNCTION(SettgGetIntValue),
    OBRINDA_FUNCTION(SettgSetIntValue),
    OBRINDA_FUNCTION(SettgGetStringValue),
    OBRINDA_FUNCTION(SettgSetStringValue),
    OBRINDA_FUNCTION(SettgGetWStringValue),
    OBRINDA_FUNCTION(SettgSetWStringValue),
    OBRINDA_FUNCTION(SettgRemoveKey),
};
constexpr Component kCmpSettings{.id = ComponentId::kCmpSettings, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpSettings__Entry(ComponentInitRecord* record) {
  return Attach<kCmpSettings>(record);
}

ResultCode SettgSetDatabaseName(const char* file_name) {
  if (file_name == nullptr) return ERR_PARAMETER;
  Guard guard(g_lock);
  return CatchingExhaustion(ERR_NO_MEMORY, [&] { return g_database.Create().Open(file_name); });
}

ResultCode SettgSetOptions(int32_t split_databases) {
  Guard guard(g_lock);
  g_split_databases = split_databases;
  return ERR_OK;
}

int32_t SettgIsOptionSplitDatabases() {
  Guard guard(g_lock);
  return g_split_databases;
}

ResultCode SettgGetIntValue(const char* section, const char* key, int32_t* value, int32_t fallback,
                            int32_t) {
  return WithDatabase(section, key, [&](Database& database) {
    const auto text = database.Find(section, key);
    if (value != nullptr) *value = text ? settings::DecodeInteger(*text) : fallback;
    return text ? ERR_OK : ERR_FAILED;
  });
}

ResultCode SettgGetStringValue(const char* section, const char* key, char* buffer, int32_t* length,
                               const char* fallback, int32_t) {
  return WithDatabase(section, key, [&](Database& database) {
    if (length == nullptr && buffer != nullptr) return ERR_PARAMETER;
    const auto text = database.Find(section, key);
    if (length == nullptr) return text ? ERR_OK : ERR_FAILED;
    if (!text) {
      *length = fallback != nullptr ? Deliver(fallback, buffer, *length) : 0;
      return ERR_FAILED;
    }
    *length = std::max(Deliver(*text, buffer, *length) - 1, 0);
    return ERR_OK;
  });
}

ResultCode SettgGetWStringValue(const char* section, const char* key, char16_t* buffer,
                                int32_t* length, const char16_t* fallback, int32_t) {
  return WithDatabase(section, key, [&](Database& database) -> ResultCode {
    if (length == nullptr) return ERR_PARAMETER;
    if (const auto text = database.Find(section, key)) return DeliverWide(*text, buffer, *length);
    CMUtlwstrcpy(buffer, *length, fallback);
    *length = fallback != nullptr ? CMUtlwstrlen(fallback) + 1 : 0;
    return ERR_FAILED;
  });
}

ResultCode SettgSetIntValue(const char* section, const char* key, int32_t value, int32_t radix) {
  std::array<char, kBinaryTextSize> text{};
  CMUtlLtoa(value, text.data(), text.size(), radix == 2 || radix == 16 ? radix : 10, nullptr);
  return SettgSetStringValue(section, key, text.data(), text.size());
}

ResultCode SettgSetStringValue(const char* section, const char* key, const char* value,
                               int32_t length) {
  return WithDatabase(section, key, [&](Database& database) -> ResultCode {
    if (value == nullptr || length < 0) return ERR_PARAMETER;
    return database.Set(section, key, Prefix(value, length));
  });
}

ResultCode SettgSetWStringValue(const char* section, const char* key, const char16_t* value,
                                int32_t max_length) {
  return WithDatabase(section, key, [&](Database& database) -> ResultCode {
    if (value == nullptr || max_length < 0) return ERR_PARAMETER;
    return database.Set(section, key, settings::EncodeWideText(Prefix(value, max_length)));
  });
}

ResultCode SettgRemoveKey(const char* section, const char* key) {
  return WithDatabase(section, key,
                      [&](Database& database) { return database.Remove(section, key); });
}

std::optional<int32_t> FindIntSetting(const char* section, const std::string& key) {
  int32_t value = 0;
  if (SettgGetIntValue(section, key.c_str(), &value, 0, 0) != ERR_OK) return std::nullopt;
  return value;
}

int32_t IntSetting(const char* section, const std::string& key, int32_t fallback) {
  return FindIntSetting(section, key).value_or(fallback);
}

std::optional<std::string> FindTextSetting(const char* section, const std::string& key,
                                           size_t max_length) {
  std::optional<std::string> value;
  WithDatabase(section, key.c_str(), [&](Database& database) {
    if (const auto text = database.Find(section, key)) value = text->substr(0, max_length);
    return ERR_OK;
  });
  return value;
}

}  // namespace obrinda
