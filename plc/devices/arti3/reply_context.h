// Where the channel client leaves the outcome of a request for the thread that waits for it.
#pragma once

#include "components/cmpchannelclient/cmpchannelclient.h"
#include "platform/sync.h"
#include "support/bytes.h"

namespace obrinda {

class V3ReplyContext : Pinned {
 public:
  struct Outcome {
    ResultCode status = ERR_TIMEOUT;  // ERR_OK with the reply, or the channel's error.
    ByteView reply;                   // In the channel's buffer.
  };

  explicit V3ReplyContext(NetClientChannelHandle channel) : channel_(channel) {}

  // To be registered for the channel, and unregistered before this object goes.
  const NetClientAppInterface* app() const { return &app_; }

  // Before a request is sent. False while the one before has no outcome, even if nobody waits for
  // that any more: its reply may yet come, and must not be taken for another's.
  [[nodiscard]] bool Expect();
  // For a request that could not be sent.
  void Withdraw();
  Outcome Await(uint32_t timeout_ms);

 private:
  static ResultCode MessageReceived(void* context, NetClientChannelHandle channel,
                                    const void* message, uint32_t size);
  static ResultCode ChannelError(void* context, NetClientChannelHandle channel, ResultCode error);
  void Settle(NetClientChannelHandle channel, Outcome outcome);

  const NetClientChannelHandle channel_;
  const NetClientAppRecord record_{.context = this};
  const NetClientAppInterface app_{&record_, MessageReceived, ChannelError};
  platform::Event settled_;
  platform::Lock lock_;  // A leaf; guards the rest.
  bool expecting_ = false;
  Outcome outcome_;
};

}  // namespace obrinda
