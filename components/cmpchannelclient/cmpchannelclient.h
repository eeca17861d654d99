// Channels to other V3 nodes: opening and closing them, sending a request and hearing its reply.
// Any thread. Outside the component's life the functions answer ERR_NOT_INITIALISED.
#pragma once

#include "components/cm/types.h"
#include "components/cmpchannelmgr/results.h"
#include "obrinda/peer_address.h"

namespace obrinda {

class ChannelBuffer;

// This node's own number for a channel, not the id that the peer gave it. Never 0.
using NetClientChannelHandle = uint16_t;

struct NetClientAppRecord {
  Word own_words[2];  // The application's.
  void* context;
};

// The calls come on a block driver's thread, inside the router's lock, or on the idle task, which
// also serves the network. They may send on the channel, but must not wait for the network, nor
// for another thread that needs the router, and may call no other function of ours that takes a
// lock, those of CVelmor and the gateway client included.
struct NetClientAppInterface {
  const NetClientAppRecord* record;
  // The message stays as it is until the next is sent on the channel, or the channel closed.
  ResultCode (*MessageReceived)(void* context, NetClientChannelHandle channel, const void* message,
                                uint32_t size);
  // The channel is of no more use, but is still to be closed.
  ResultCode (*ChannelError)(void* context, NetClientChannelHandle channel, ResultCode error);
};

// Takes 100 ms. ERR_PENDING once the request is on its way.
ResultCode NetClientOpenChannel(PeerAddress peer, uint32_t buffer_size, uint32_t* request);
// To be called until it answers anything but ERR_PENDING, which ends the request. These calls are
// also what repeats a request that gets no answer.
ResultCode NetClientOpenChannelResult(uint32_t request, NetClientChannelHandle* channel,
                                      uint32_t* buffer_size, int32_t* big_endian);
// Ends a request that its caller no longer waits for, and closes a channel that it has opened. An
// answer that comes later is ignored.
void NetClientAbandonOpenRequest(uint32_t request);
// Afterwards the message under way is read no more, and the interface is unregistered.
ResultCode NetClientCloseChannel(NetClientChannelHandle handle);

// The interface stays the application's. It is registered before the first message is sent.
ResultCode NetClientRegisterAppInterface(NetClientChannelHandle handle,
                                         const NetClientAppInterface* app);
// Waits for the calls that are under way, unless it is called from inside one.
ResultCode NetClientUnregisterAppInterface(NetClientChannelHandle handle,
                                           const NetClientAppInterface* app);

// As NetworkSendMessage and NetworkGetStatus; ERR_FAILED for a channel that is closing.
ResultCode NetClientSend(NetClientChannelHandle handle, const void* message, uint32_t size);
ResultCode NetClientGetStatus(NetClientChannelHandle handle, uint16_t* state, uint8_t* shift,
                              int32_t* done, uint32_t* total);

// The rest is for the channel manager.

// Gives a reference, which keeps the buffer until NetClientReleaseChannel.
ResultCode NetClientGetChannel(PeerAddress peer, uint16_t channel_id, ChannelBuffer** buffer);
ResultCode NetClientReleaseChannel(ChannelBuffer* buffer);
// Visits the open channels, with a reference and without the lock. -1 outside the component's life.
int32_t NetClientForEachChannel(void (*visit)(ChannelBuffer* buffer, void* user), void* user);

ResultCode NetClientMessageReceived(ChannelBuffer* buffer, const void* message, uint32_t size);
ResultCode NetClientChannelError(ChannelBuffer* buffer, ResultCode error);
ResultCode NetClientHandleMetaResponse(Handle router, PeerAddress sender, const void* package,
                                       uint32_t length);

}  // namespace obrinda
