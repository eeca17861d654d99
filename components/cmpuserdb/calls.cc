#include "components/cmpuserdb/calls.h"

#include "support/text.h"

namespace obrinda::userdb {

constinit platform::Lock g_lock;
constinit ComponentState<Database> g_database;

ResultCode AnswerText(std::string_view text, char* buffer, int32_t* length) {
  const int32_t room = std::exchange(*length, text.size() + 1);
  if (buffer == nullptr) return ERR_OK;
  return room > 0 && CopyText({buffer, static_cast<size_t>(room)}, text) ? ERR_OK : ERR_BUFFER_SIZE;
}

Handle Step::Finish(ResultCode* result, ResultCode listed, std::optional<Handle> picked) {
  if (listed != ERR_OK) return Answer(kInvalidHandle, result, listed);
  if (!picked) return Answer(kInvalidHandle, result, ERR_PARAMETER);
  return Answer(IsValid(*picked) ? *picked : kInvalidHandle, result,
                IsValid(*picked) ? ERR_OK : ERR_NO_OBJECT);
}

}  // namespace obrinda::userdb
