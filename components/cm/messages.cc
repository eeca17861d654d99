#include "components/cm/messages.h"

namespace obrinda::cm {

void LogInfo(int32_t info_id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogAddArg(nullptr, ComponentId::kCM, kLogInfo, ERR_OK, info_id, format, args);
  va_end(args);
}

void LogError(int32_t info_id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogAddArg(nullptr, ComponentId::kCM, kLogError, ERR_FAILED, info_id, format, args);
  va_end(args);
}

}  // namespace obrinda::cm
