// The network layer of the V3 stack: carries packets between the protocol layers of this node and
// the links that the block drivers register.
//
// Any thread may call any function, also while the runtime stops. Each takes the router's one
// recursive lock, which is held while send callbacks and protocol handlers run. Whoever takes a
// lock of their own in one of those must therefore never call the router while they hold it.
//
// Those run on the thread that routes the packet: a block driver's receive thread, the idle task,
// or one that sends, with whatever locks it holds. They may call the router again, and the
// library's own protocols take their locks after its lock, but a caller's handler or link may call
// no other function of ours that takes a lock, those of CVelmor and the gateway client included,
// and must not wait for another thread that needs the router, nor for the network.
#pragma once

#include <array>

#include "components/cm/types.h"
#include "components/cmpcommunicationlib/cmpcommunicationlib.h"

namespace obrinda {

enum : ResultCode {
  ERR_MSGSIZE = 258,
  ERR_NO_ROUTE = 259,
  ERR_NO_PROTOCOL_HANDLER = 289,
};

enum ProtocolId : uint8_t {
  kProtocolAddressRequest = 1,
  kProtocolAddressNotification = 2,
  kProtocolNameRequest = 3,
  kProtocolNameReply = 4,
  kProtocolChannel = 0x40,
};

inline constexpr uint32_t kMaxPacketSize = 512;
inline constexpr uint8_t kNormalPriority = 1;

// A neighbour on one link, most significant byte first. Length 0 means all nodes of the link.
struct NetworkAddress {
  uint32_t length = 0;
  std::array<uint8_t, 8> bytes{};

  bool operator==(const NetworkAddress&) const = default;
};

// ERR_EXHAUSTED means busy: the router may queue the packet and offer it again.
using NetworkSendCallback = ResultCode (*)(uint32_t driver_handle, NetworkAddress next_hop,
                                           const uint8_t* packet, uint32_t size);

struct NetworkInterfaceInfo {
  NetworkSendCallback send = nullptr;
  uint32_t driver_handle = 0;
  uint32_t max_block_size = kMaxPacketSize;
  uint32_t address_bits = 0;  // The significant bits of the link's node numbers.
  uint32_t reserved = 0;
  NetworkAddress local_address;
  std::array<char, 20> name{};  // By which the settings name the interface.
};

static_assert(sizeof(Word) != 4 || sizeof(NetworkInterfaceInfo) == 13 * sizeof(uint32_t));

// An interface whose two words are both nonzero takes no part in the periodic address service.
using OnDemandParameter = std::array<uint32_t, 2>;

// The addresses and the payload, which may have any alignment, are valid during the call. `tag` is
// the sender's; `leading_value` is 0 unless the packet carries one before its payload.
using RouterProtocolHandler = ResultCode (*)(Handle instance, uint32_t protocol, PeerAddress sender,
                                             PeerAddress receiver, const uint8_t* payload,
                                             uint32_t size, uint8_t tag, uint16_t leading_value);

// For block drivers; see also block_driver.h. The send callback may be called before the
// registration returns, and is never called once the unregistration has returned.
ResultCode RouterRegisterNetworkInterface(const NetworkInterfaceInfo* info, uint32_t* handle);
ResultCode RouterRegisterOnDemandNWInterface(const NetworkInterfaceInfo* info,
                                             const OnDemandParameter* parameter, uint32_t* handle);
ResultCode RouterUnregisterNetworkInterface(uint32_t handle);
// Always ERR_OK. The packet is changed in place.
ResultCode RouterHandleData(uint32_t handle, NetworkAddress sender, uint8_t* packet, uint32_t size);

// The handler stays until the router's CH_EXIT, which comes before that of the built-in protocols.
// ERR_PARAMETER for an id that is taken, the address service's included.
ResultCode RouterRegisterProtocolHandler(uint32_t protocol, RouterProtocolHandler handler);

// A receiver of no words means all nodes. A packet to this node reaches its handler within the
// call. ERR_EXHAUSTED when the link is busy and the packet was not queued.
ResultCode RouterSend2(Handle instance, PeerAddress receiver, uint8_t protocol, uint8_t tag,
                       uint8_t priority, const void* payload, uint32_t size, int32_t queue_if_busy);
ResultCode RouterSend(Handle instance, PeerAddress receiver, uint8_t protocol, uint8_t tag,
                      uint8_t priority, const void* payload, uint32_t size);

// A null name gives the first instance. Instances exist from CH_INIT_TASKS to CH_EXIT; every other
// function answers ERR_PARAMETER for one that does not.
ResultCode RouterGetInstanceByName(const char* name, Handle* instance);
ResultCode RouterGetName(Handle instance, char* buffer, int32_t size);
ResultCode RouterGetHostAddress(Handle instance, NodeAddress* address);
// Of no words while the parent is unknown.
ResultCode RouterGetParentAddress(Handle instance, NodeAddress* address);

// The largest payload towards a receiver, or between two addresses of so many words in all.
ResultCode RouterGetMaxMessageSize(Handle instance, PeerAddress receiver, uint16_t* size);
ResultCode RouterGetMaxMessageSizeByAddressLength(Handle instance, uint16_t address_words,
                                                  uint16_t* size);
// The words of the own address and the receiver's together; ERR_FAILED when fewer than two.
ResultCode RouterGetMaxAddressSize(Handle instance, PeerAddress receiver, uint8_t* size);

}  // namespace obrinda
