// Reliable channels for whole messages over the router's packets. The channels themselves belong to
// the channel client. Any thread, as long as it holds a reference to the channel.
#pragma once

#include "components/cmpchannelmgr/channel_buffer.h"

namespace obrinda {

// The size of a buffer for messages of that size; 0 when it would not fit 32 bits.
uint32_t NetworkGetChBufferSize(uint32_t message_size, uint16_t block_size, uint16_t* slot_count);

// Makes a channel in `buffer`. Answers the size of its largest message, or 0 when it is refused.
// The flags are ChannelFlag bits. Block size 0 asks the router; any other takes no lock.
uint32_t NetworkInitChannelBuffer2(void* buffer, Handle router, uint32_t buffer_size,
                                   uint16_t channel_id, PeerAddress peer, uint8_t flags,
                                   uint32_t max_message_size, uint16_t block_size);
uint32_t NetworkInitChannelBuffer(void* buffer, Handle router, uint32_t buffer_size,
                                  uint16_t channel_id, PeerAddress peer, uint8_t flags,
                                  uint32_t max_message_size);

// Stores the checksum in the package, and sends it.
ResultCode NetworkSendMetaPkg(Handle router, PeerAddress peer, void* package, uint32_t length);

// Sends the first blocks at once. The message is not copied: it must stay as it is until it is
// acknowledged, which a reply implies, or until the channel is shut.
ResultCode NetworkSendMessage(ChannelBuffer* channel, const void* message, uint32_t size);

// The state is a ChannelState. `done` and `total` are bytes, shifted right by `shift`.
ResultCode NetworkGetStatus(ChannelBuffer* channel, uint16_t* state, uint8_t* shift, int32_t* done,
                            uint32_t* total);

// For a channel that is closing: on return no thread reads its message any more.
void ShutChannel(ChannelBuffer* channel);

}  // namespace obrinda
