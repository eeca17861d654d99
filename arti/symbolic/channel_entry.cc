/*
 * Runs the request and reply exchanges of one channel under the rule that a reply does not name
 * its request. PrepareExchange clears away a reply that an earlier request left behind, and
 * TakeReply notes when one is still outstanding, so the two work together through reply_abandoned.
 * CheckIdentity puts an exchange of its own on top to compare project ids.
 */
#include "arti/symbolic/channel_entry.h"

#include <cstdarg>

#include "arti/symbolic/symbol_table_man.h"

namespace obrinda::symbolic {
namespace {

// Of the caller's flags only the low 8 bits pass: 0x1FF becomes 0xFF.
constexpr uint32_t kCallerFlags = 0xFF;

// Answers the channel's state after them.
int32_t DropNotifications(int32_t channel) {
  ARTIStatus progress;
  while (ARTIGetNotification(channel, &progress, 1) == 0) continue;
  return ARTIGetState(channel);
}

}  // namespace

uint32_t RequestFlags(ByteOrder order, uint32_t flags) {
  return (flags & kCallerFlags) | (order == ByteOrder::kBig ? uint32_t{ARTI_MOTOROLA} : 0);
}

int32_t PrepareExchange(SymbolChannelEntry& entry, const VarList* own) {
  if (!entry.open) return ARTI_ERR_BAD_CHANNEL;
  if (const VarList* running = entry.running; running != nullptr && running != own) {
    return SYMARTI_BUSY;
  }
  if (!entry.reply_abandoned) return 0;

  const int32_t state = DropNotifications(entry.channel);
  // The old reply is still on its way, so the mark stays set and a later call tries again.
  if (state == ARTI_STATE_PENDING || state == ARTI_STATE_NOTIFICATION) return SYMARTI_BUSY;
  entry.reply_abandoned = false;
  // The late reply has arrived; it is thrown away, or it would be taken for the answer to the next
  // request.
  if (state == ARTI_STATE_REPLY) ARTIReleaseMessage(entry.channel);
  if (state != ARTI_STATE_ERROR) return 0;
  ARTIStatus error;
  ARTIGetError(entry.channel, &error, 1);
  return ARTI_ERR_COMM_FATAL;
}

int32_t TakeReply(SymbolChannelEntry& entry, ByteSpan buffer) {
  if (!entry.open) return ARTI_ERR_BAD_CHANNEL;
  const auto capacity = static_cast<int32_t>(buffer.size());
  int32_t result = ARTIGetValues(entry.channel, buffer.data(), capacity);
  // A notification lies in front of the reply, so notifications are drained and the fetch is tried
  // once more.
  if (result == ARTI_ERR_WRONG_MESSAGE) {
    DropNotifications(entry.channel);
    result = ARTIGetValues(entry.channel, buffer.data(), capacity);
  }
  // A reply that is too long stays posted.
  if (result == ARTI_ERR_MESSAGE_SIZE) ARTIReleaseMessage(entry.channel);
  if (result == ARTI_ERR_NO_MESSAGE || result == ARTI_ERR_WRONG_MESSAGE) {
    entry.reply_abandoned = true;
  }
  return result;
}

int32_t CheckIdentity(SymbolChannelEntry& entry, uint32_t timeout, const VarList* own) {
  int32_t id = 0;
  int32_t result = PrepareExchange(entry, own);
  if (result >= 0) result = ARTIGetIdentity(entry.channel, RequestFlags(entry.order), timeout);
  if (result >= 0) result = ARTIResultGetIdentityEx(entry.channel, &id, nullptr, 0);
  if (result < 0) return result;

  // Tested before adoption, so that a controller without a project does not overwrite the stored
  // id with 0.
  if (id == 0) return SYMARTI_NO_PROJECT;
  if (entry.adopts_project) entry.project_id = id;
  return entry.project_id == static_cast<uint32_t>(id) ? 0 : SYMARTI_SYMBOLS_CHANGED;
}

int32_t ClearSymbols(SymbolChannelEntry& entry) {
  if (entry.running != nullptr) return SYMARTI_BUSY;
  // Replaced and not emptied, so other holders of the old file keep it intact.
  entry.file = std::make_shared<SymbolFile>();
  entry.project_id = 0;
  entry.browse_position = 0;
  return 0;
}

void LogChannel(const SymbolChannelEntry* entry, LogClass log_class, const char* format, ...) {
  if (entry == nullptr || !entry->logging) return;
  va_list args;
  va_start(args, format);
  GetSymbolTableMan().LogArgs(log_class, format, args);
  va_end(args);
}

}  // namespace obrinda::symbolic
