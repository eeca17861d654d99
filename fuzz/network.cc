// The V3 network from its links upwards: the router with the address and name services, and the
// channels. A message of an input begins with the pause that comes before it.
#include "components/cmpchannelclient/cmpchannelclient.h"
#include "components/cmpchannelmgr/packages.h"
#include "components/cmpnameserviceclient/cmpnameserviceclient.h"
#include "components/cmprouter/block_driver.h"
#include "components/cmprouter/packet.h"
#include "fuzz/runtime.h"
#include "fuzz/target.h"
#include "support/byte_reader.h"
#include "tests/harness/files.h"

namespace obrinda::fuzz {
namespace {

using router::RouterPacketHeader;
using test::Hex;

// Runs two targets against links that are played here. RoutingNode lets packets arrive at a router
// with four links; ChannelUser opens a channel over one link and sends requests through it. After
// the pause, a router message names a link and a neighbour before its packet, while a channel
// message goes straight on to the package, which is wrapped in a packet here. All that the node
// sends ends in OnSend, which keeps the last payload; the Prepare functions read from it the id
// that their seeds have to repeat.
constexpr uint8_t kOwnNode = 1;
constexpr uint8_t kOtherNode = 2;
const NodeAddress kOwnAddress = NodeAddress::FromBytes(Hex("0001"));
const NodeAddress kOtherAddress = NodeAddress::FromBytes(Hex("0002"));

// Overwritten by each send, so it must be read before the next packet goes out.
ByteVector g_last_payload;

// Whatever came in, only sound packets go out.
ResultCode OnSend(uint32_t, NetworkAddress next_hop, const uint8_t* data, uint32_t size) {
  REQUIRE(size <= kMaxPacketSize && next_hop.length <= next_hop.bytes.size());
  ByteVector bytes(data, data + size);
  const auto packet = router::DecodePacket(bytes);
  REQUIRE(packet.has_value());
  g_last_payload = ByteVector(packet->payload.begin(), packet->payload.end());
  return ERR_OK;
}

void Register(RouterLink& link, const char* name) {
  REQUIRE(link.Register(DescribeLink(OnSend, 0, 8, OneByteAddress(kOwnNode), name)) == ERR_OK);
}

// Empty when it is too long.
ByteVector PacketOf(const RouterPacketHeader& header, ByteView payload) {
  // The packet is encoded into this local buffer, so its bytes are copied before the return.
  router::PacketBuffer buffer;
  const auto packet = router::EncodePacket(header, payload, buffer);
  return packet ? ByteVector(packet->bytes.begin(), packet->bytes.end()) : ByteVector();
}

ByteVector PacketToUs(uint8_t protocol, ByteView payload) {
  return PacketOf({.protocol = protocol, .receiver = kOwnAddress, .sender = kOtherAddress},
                  payload);
}

// Code 0 lets neither time pass nor the network cycle, so messages can arrive back to back. Any
// other code pauses first and then runs one cycle, in which the network can act on the time that
// has passed.
void PassTime(const Components& network, uint8_t code) {
  if (code == 0) return;
  Pause(code);
  network.Cycle();
}

// A node with two subnets, and a second router instance beside it, that is looking for others.
class RoutingNode {
 public:
  // The interface names must be those under which the constructor registers the links. Instance 0
  // gets main, left and right, and instance 1 gets other.
  static constexpr char kSettingsText[] =
      "[CmpRouter]\nNumRouters=2\nEnableParallelRouting=1\n0.MainNet=main\n0.NumSubnets=2\n"
      "0.Subnet.0.Interface=left\n0.Subnet.1.Interface=right\n1.MainNet=other\n";
  enum LinkIndex : uint8_t { kMain, kLeft, kRight, kOther, kLinkCount };

  RoutingNode() {
    constexpr const char* kNames[kLinkCount] = {"main", "left", "right", "other"};
    for (size_t i = 0; i < kLinkCount; ++i) Register(links_[i], kNames[i]);
    REQUIRE(NSResolveAddress(kOtherAddress, this, OnNode) == ERR_OK);
    // Stays the last step: PrepareRouter takes the id for its name replies from the packet that
    // was sent last.
    REQUIRE(NSResolveAll(this, OnNode) == ERR_OK);
  }

  // The pause, the link, the neighbour and the packet.
  void Hear(ByteView message) {
    ByteReader in(message);
    PassTime(network_, in.U8());
    // Every byte value picks a link: 6 % 4 is 2, the right one.
    const RouterLink& link = links_[in.U8() % kLinkCount];
    const uint8_t neighbour = in.U8();
    ByteVector bytes = Concat({in.Bytes(std::min<size_t>(in.remaining(), kMaxPacketSize))});
    CheckRoundTrip(bytes);
    link.Deliver(OneByteAddress(neighbour), bytes);
  }

  // The checks on the host address run after every input, also after one that taught the node
  // nothing. Learning means that a node was reported or that the host address is no longer the one
  // it began with.
  bool has_learnt_something() const {
    Handle instance = nullptr;
    NodeAddress address;
    REQUIRE(RouterGetInstanceByName(nullptr, &instance) == ERR_OK);
    REQUIRE(RouterGetHostAddress(instance, &address) == ERR_OK);
    REQUIRE(address.word_count >= 1 && address.word_count <= kMaxAddressWords);
    return nodes_ > 0 || address != kOwnAddress;
  }

 private:
  // What the decoder accepts, the encoder must be able to write again. Decoded fields are
  // compared, not bytes, so the second encoding may differ from the input.
  static void CheckRoundTrip(ByteSpan bytes) {
    const auto packet = router::DecodePacket(bytes);
    if (!packet) return;
    ByteVector encoded = PacketOf(packet->header, packet->payload);
    const auto again = router::DecodePacket(encoded);
    REQUIRE(again && std::ranges::equal(again->payload, packet->payload));
    REQUIRE(again->header.receiver == packet->header.receiver);
    REQUIRE(again->header.hops_or_level == packet->header.hops_or_level);
  }

  static void OnNode(ResultCode result, NodeAddress, const NSNodeInfo* info, uint16_t version,
                     void* self, int32_t) {
    if (result != ERR_OK) return;
    const NodeDescription node = DescribeNode(info, version);
    REQUIRE(node.parent.word_count <= kMaxAddressWords);
    for (const auto name : {node.node_name, node.device_name, node.vendor_name}) {
      // The view made from the bare pointer ends at the first zero. It equals name only if a zero
      // follows the name and none lies within it: a name of three characters with a zero in the
      // middle would give one character and fail.
      REQUIRE(std::u16string_view(name.data()) == name);
    }
    ++static_cast<RoutingNode*>(self)->nodes_;
  }

  int nodes_ = 0;
  // Declared before the components, so the links are still there while those are destroyed.
  RouterLink links_[kLinkCount];
  const Components network_{CmpNameServiceClient__Entry, CmpRouter__Entry};
};

Inputs PrepareRouter() {
  // The settings are in place before the runtime starts and the node is built.
  test::WriteFile("Velmor.ini", test::CrLf(RoutingNode::kSettingsText));
  StartRuntime();
  const RoutingNode node;
  // Concat makes a copy, so the id stays the same when a later send replaces g_last_payload.
  const ByteVector id = Concat({ByteView(g_last_payload).subspan(4, 4)});
  // Puts the three bytes in front that Hear takes off again: pause 1, the link and the neighbour.
  const auto on = [](uint8_t link, ByteView packet) {
    return Concat({ByteVector{1, link, kOtherNode}, packet});
  };
  const auto address = [](const char* digits) { return NodeAddress::FromBytes(Hex(digits)); };

  const ByteVector old_reply =
      Concat({Hex("80c2 0001"), id, ByteVector(8), Hex("0100 0100 0100 0009 41000000 42000000")});
  const ByteVector reply = Concat({Hex("80c2 0301"), id, Hex("0100 02 01 0100 0100 0100 0100"),
                                   ByteVector(12), Hex("0009 41000000 42000000 56000000")});
  const ByteVector notification =
      PacketOf({.protocol = kProtocolAddressNotification, .sender = address("0009")},
               router::EncodeNotification({address("0009"), {0x10}, 4, 8}));
  const auto passing = [&](const char* receiver, bool relative, int32_t hops_or_level) {
    return PacketOf({.relative = relative,
                     .hops_or_level = hops_or_level,
                     .protocol = kProtocolChannel,
                     .receiver = address(receiver),
                     .sender = address("0001 0002")},
                    BytesOf("payload"));
  };
  const ByteVector request = PacketOf({.protocol = kProtocolAddressRequest}, {});
  const ByteVector broadcast =
      PacketOf({.protocol = kProtocolNameRequest, .message_id = 7, .sender = kOtherAddress}, id);
  // The first two seeds are one name reply each, in two layouts. The third sends eight packets
  // through all four links in a single input; it holds no name reply, which leaves the changed
  // host address as the sign that it was understood.
  return {
      on(RoutingNode::kMain, PacketToUs(kProtocolNameReply, old_reply)),
      on(RoutingNode::kMain, PacketToUs(kProtocolNameReply, reply)),
      Join({on(RoutingNode::kLeft, request), on(RoutingNode::kOther, broadcast),
            on(RoutingNode::kMain, passing("0001 1003", false, 9)),
            on(RoutingNode::kLeft, passing("0001 3003", false, 9)),
            on(RoutingNode::kLeft, passing("1003", true, -1)),
            on(RoutingNode::kMain, passing("0003", true, 0)), on(RoutingNode::kMain, notification),
            on(RoutingNode::kRight, passing("0005", false, 9))})};
}

bool RunRouter(ByteView input) {
  RoutingNode node;
  for (const ByteVector& message : Split(input)) node.Hear(message);
  return node.has_learnt_something();
}

// Opens a channel, and sends a request of three blocks whenever it is its turn.
class ChannelUser {
 public:
  static constexpr uint32_t kBufferSize = 4000;

  ChannelUser() {
    Register(link_, "main");
    REQUIRE(NetClientOpenChannel(kOtherAddress.AsPeer(), kBufferSize, &opening_) == ERR_PENDING);
  }
  // While the opening is pending or after it has failed, there is no channel to close. The link
  // and the components still exist here, as members are destroyed after this body.
  ~ChannelUser() {
    if (state_ == ERR_OK) NetClientCloseChannel(channel_);
  }

  // The pause and the package. A meta package gets its checksum, which no mutation would hit.
  void Hear(ByteView message) {
    ByteReader in(message);
    PassTime(network_, in.U8());
    ByteVector package = Concat({in.Rest()});
    if (!package.empty() && package[0] >= channel::kFirstMetaResponse) {
      channel::SealMetaPackage(package);
    }
    ByteVector packet = PacketToUs(kProtocolChannel, package);
    link_.Deliver(OneByteAddress(kOtherNode), packet);

    // Follows the delivery, since the package may just have answered the opening. The first
    // request can then go out in the same call.
    if (state_ == ERR_PENDING) CollectChannel();
    // The state is tested first, so the turn is not used up while there is no channel yet. After a
    // send, the next one waits until OnMessage gives the turn back.
    if (state_ == ERR_OK && std::exchange(our_turn_, false)) {
      // The peer may grant less than the request's 1200 bytes: with a buffer of 500, 500 are sent.
      NetClientSend(channel_, request_.data(), std::min<size_t>(request_.size(), buffer_size_));
    }
  }

  int replies() const { return replies_; }

 private:
  // While the result is pending, the next Hear asks again. Any other failure is final, since Hear
  // then neither collects nor sends.
  void CollectChannel() {
    state_ = NetClientOpenChannelResult(opening_, &channel_, &buffer_size_, nullptr);
    if (state_ != ERR_OK) return;
    REQUIRE(buffer_size_ <= kBufferSize);
    REQUIRE(NetClientRegisterAppInterface(channel_, &app_) == ERR_OK);
  }

  // Only marks the turn; the sending is left to Hear, outside this callback.
  static ResultCode OnMessage(void* self, NetClientChannelHandle, const void* data, uint32_t size) {
    auto& user = *static_cast<ChannelUser*>(self);
    REQUIRE(size <= user.buffer_size_);
    Touch(AsBytes(data, size));
    ++user.replies_;
    user.our_turn_ = true;
    return ERR_OK;
  }
  static ResultCode OnError(void*, NetClientChannelHandle, ResultCode) { return ERR_OK; }

  const ByteVector request_ = ByteVector(1200, 'q');
  // This record and app_ hold addresses within this object, so it must stay where it was built.
  const NetClientAppRecord record_{.context = this};
  const NetClientAppInterface app_{&record_, OnMessage, OnError};
  RouterLink link_;
  const Components network_{CmpChannelClient__Entry, CmpChannelMgr__Entry, CmpRouter__Entry};
  uint32_t opening_ = 0;
  ResultCode state_ = ERR_PENDING;
  NetClientChannelHandle channel_ = 0;
  uint32_t buffer_size_ = 0;
  bool our_turn_ = true;
  int replies_ = 0;
};

Inputs PrepareChannel() {
  StartRuntime();
  const ChannelUser user;
  // A view into g_last_payload, not a copy: it holds only because nothing is sent before opened is
  // built.
  const ByteView id = ByteView(g_last_payload).subspan(channel::kMetaHeaderSize, 4);
  // a00f0000 is 4000, the buffer size that ChannelUser asks for. The 3412 returns in each package
  // below.
  const ByteVector opened =
      Concat({Hex("00 8300 0101 00000000"), id, Hex("0000 3412 a00f0000 00 02 0000")});
  // The two acknowledges begin with pause 1 and keep_alive with 0x30, so the network cycles before
  // them. The others begin with 0 and arrive without a cycle in between.
  const ByteVector first_acknowledge = Hex("01 0200 3412 02000000");
  const ByteVector last_acknowledge = Hex("01 0200 3412 03000000");
  const ByteVector whole = Hex("00 0101 3412 01000000 03000000 04000000 00000000 61626364");
  // A message in three blocks: the head announces 6 bytes and brings 2, and the middle and the
  // tail add 2 each.
  const ByteVector head = Hex("00 0101 3412 01000000 03000000 06000000 00000000 6162");
  const ByteVector middle = Hex("00 0100 3412 02000000 03000000 6364");
  const ByteVector tail = Hex("00 0100 3412 03000000 03000000 6566");
  // Announces e4010000, which is 484: the 480 zeros here and the 4 bytes of early.
  const ByteVector long_head =
      Concat({Hex("00 0101 3412 01000000 03000000 e4010000 00000000"), ByteVector(480)});
  const ByteVector early = Hex("00 0100 3412 02000000 03000000 61626364");
  const ByteVector keep_alive = Hex("30 0300 3412");
  const ByteVector closed = Hex("00 8400 0101 00000000 3412 0000");
  // The first seed has a reply in one block and then a close. The second repeats the head, and the
  // third sends block 2 both before and after block 1.
  return {Join({opened, first_acknowledge, last_acknowledge, whole, keep_alive, closed}),
          Join({opened, keep_alive, first_acknowledge, head, head, middle, tail}),
          Join({opened, first_acknowledge, last_acknowledge, early, long_head, early})};
}

// An input counts as understood once at least one whole reply has reached OnMessage.
bool RunChannel(ByteView input) {
  ChannelUser user;
  for (const ByteVector& message : Split(input)) user.Hear(message);
  return user.replies() > 0;
}

}  // namespace

const Target kRouterPackets{"router-packets", 5000, PrepareRouter, RunRouter};
const Target kChannelPackages{"channel-packages", 5000, PrepareChannel, RunChannel};

}  // namespace obrinda::fuzz
