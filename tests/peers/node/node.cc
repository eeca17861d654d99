#include "tests/peers/node/node.h"

#include <cstdio>

#include "tests/peers/node/udp_link.h"
#include "tests/peers/node/wire.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint16_t kUnknownChannel = 417;
constexpr uint16_t kChannelTimeout = 418;
constexpr uint16_t kProtocolError = 1;
constexpr size_t kRememberedBroadcasts = 20;
constexpr size_t kNameHeaderSize = 8;
constexpr size_t kChannelIdOffset = 2;
constexpr std::chrono::hours kLongestSleep{1};

bool Is(const std::optional<PlannedFault>& planned, Fault fault) {
  return planned && planned->fault == fault;
}

uint32_t ReplyId(uint32_t request_id, const std::optional<PlannedFault>& fault) {
  return Is(fault, Fault::kWrongKind) ? ~request_id : request_id;
}

bool IsOfChannel(OctetView octets) {
  try {
    const network::Packet packet = network::ReadPacket(octets);
    return packet.protocol == network::kChannels &&
           Unpacker(packet.payload).U8() <= network::kAlive;
  } catch (const Malformed&) {
    return false;
  }
}

}  // namespace

// A client, and the neighbour through which it is reached.
struct Node::Peer {
  Address address;
  Octets neighbour;
};

struct Node::Client {
  Peer peer;
  uint32_t request_id;
  size_t address_words;
  Channel served;
  ServerChannel channel;
  Octets reply;
};

Node::Node(Controller& controller, NodeOptions options, std::unique_ptr<NodeLink> link)
    : controller_(controller),
      options_(std::move(options)),
      link_(link ? std::move(link) : std::make_unique<UdpLink>()),
      address_(options_.address.empty() ? network::AddressOnLink(link_->address())
                                        : options_.address) {
  timers_ = std::thread([this] { RunTimers(); });
  link_->Start([this](OctetView from, OctetView packet) { OnPacket(from, packet); });
}

Node::~Node() {
  {
    const Lock lock(mutex_);
    stopping_ = true;
    silent_ = true;
  }
  wake_.notify_all();
  timers_.join();
  link_->Stop();
  Restart();
}

std::string Node::address_text() const {
  std::string text;
  for (const uint16_t word : address_) {
    std::array<char, sizeof ".FFFF"> digits;
    std::snprintf(digits.data(), digits.size(), ".%04X", word);
    text += digits.data();
  }
  return text.substr(1);
}

void Node::SetSilent(bool silent) {
  const Lock lock(mutex_);
  silent_ = silent;
}

void Node::Restart() {
  const Lock lock(mutex_);
  while (!clients_.empty()) Close(clients_.begin()->first, std::nullopt);
}

void Node::CloseChannels(uint16_t error) {
  const Lock lock(mutex_);
  while (!clients_.empty()) Close(clients_.begin()->first, error);
  Reschedule();
}

void Node::Announce() {
  const Lock lock(mutex_);
  SendNotification();
  Reschedule();
}

void Node::Impair(const Impairment& impairment) {
  // The two directions are not to suffer in step.
  Impairment other = impairment;
  other.seed = ~impairment.seed;
  const Lock lock(mutex_);
  incoming_.Set(impairment);
  outgoing_.Set(other);
}

Impaired Node::impaired() const {
  const Lock lock(mutex_);
  return impaired_;
}

std::vector<std::string> Node::complaints() const {
  std::vector<std::string> all = complaints_.List();
  std::ranges::move(controller_.complaints(), std::back_inserter(all));
  return all;
}

int Node::open_channels() const {
  const Lock lock(mutex_);
  return static_cast<int>(clients_.size());
}

int Node::resent_blocks() const {
  const Lock lock(mutex_);
  return resent_blocks_;
}

void Node::OnPacket(OctetView neighbour, OctetView octets) {
  Lock lock(mutex_);
  if (silent_) return;
  if (incoming_.Admit(neighbour, octets, IsOfChannel(octets), NodeClock::now())) {
    Handle(lock, neighbour, octets);
  }
  Reschedule();
}

void Node::Handle(Lock& lock, OctetView neighbour, OctetView octets) {
  try {
    const network::Packet packet = network::ReadPacket(octets);
    const NodeMessage kind = KindOf(packet);
    if (kind != kOtherPacket && packet.has_message_id && IsRepeatedBroadcast(octets)) return;
    traffic_.Note(kind, octets);
    if (kind == kOtherPacket) return;
    Require(packet.ordinary, "wrong priority or flags in the router's header");
    Require(!packet.sender.empty(), "a packet has no sender");
    const Peer peer{packet.sender, {neighbour.begin(), neighbour.end()}};
    if (kind == kAddressRequest) {
      Require(packet.payload.empty(), "an address request has a payload");
      SendNotification();
    } else if (kind == kNameRequest || kind == kScanRequest) {
      TellName(lock, peer, kind, Unpacker(packet.payload));
    } else if (kind == kOpenRequest) {
      Open(lock, peer, network::ReadMeta(packet.payload));
    } else if (kind == kCloseRequest) {
      OnClose(peer, network::ReadMeta(packet.payload));
    } else {
      OnPackage(lock, peer, packet.payload);
    }
  } catch (const Malformed& malformed) {
    complaints_.Add(std::string("V3 node: ") + malformed.what());
  }
}

NodeMessage Node::KindOf(const network::Packet& packet) const {
  if (packet.relative || !(packet.receiver.empty() || packet.receiver == address_)) {
    return kOtherPacket;
  }
  Unpacker in(packet.payload);
  if (packet.protocol == network::kAskAddress) return kAddressRequest;
  if (packet.protocol == network::kAskName) {
    const uint16_t question = in.U16();
    Require(question == network::kFindName || question == network::kFindAny, "unknown question");
    return question == network::kFindName ? kNameRequest : kScanRequest;
  }
  if (packet.protocol != network::kChannels) return kOtherPacket;
  switch (in.U8()) {
    case network::kOpen:
      return kOpenRequest;
    case network::kClose:
      return kCloseRequest;
    case network::kData:
      return kDataBlock;
    case network::kAcknowledge:
      return kBlockAcknowledgement;
    case network::kAlive:
      return kSignOfLife;
    default:
      throw Malformed("unknown type of package");
  }
}

// By all that follows the hop count: two broadcasts of one millisecond have the same message id.
bool Node::IsRepeatedBroadcast(OctetView octets) {
  Octets lasting(octets.begin() + 2, octets.end());
  if (std::ranges::count(broadcasts_, lasting) != 0) return true;
  if (broadcasts_.size() == kRememberedBroadcasts) broadcasts_.pop_front();
  broadcasts_.push_back(std::move(lasting));
  return false;
}

void Node::TellName(Lock& lock, const Peer& peer, NodeMessage kind, Unpacker in) {
  const Identity& identity = controller_.options().identity;
  in.U16();
  Require(in.U16() == network::kNameVersion, "wrong version of the name service");
  const uint32_t id = in.U32();
  const bool meant = kind == kScanRequest || in.WideText() == identity.node_name;
  in.End();
  if (!meant) return;

  const auto fault = faults_.Next(kind);
  Octets reply = network::WriteNameReply(
      {options_.name_version, ReplyId(id, fault), address_, options_.parent, identity});
  if (!Is(fault, Fault::kRefuse) && Misbehave(lock, fault, kNameHeaderSize, reply)) {
    Send(peer, network::kTellName, reply);
  }
}

void Node::Open(Lock& lock, const Peer& peer, Unpacker in) {
  const uint32_t id = in.U32();
  const uint32_t buffer_size = in.U32();
  const uint32_t address_words = in.U32();
  in.End();
  Require(address_words <= 32, "an open request names an impossible address size");

  const auto fault = faults_.Next(kOpenRequest);
  Octets content;
  Packer out(content);
  out.U32(ReplyId(id, fault));
  if (!fault || fault->CarriesOut()) {
    const auto client = Admit(peer, id, buffer_size, address_words);
    out.U16(0).U16(client->channel.terms().id);
    out.U32(options_.claimed_buffer_size.value_or(client->served.buffer_size));
    out.U8(controller_.options().order == std::endian::big).U8(client->address_words).Fill(2);
  } else {
    out.U16(fault->result).Fill(10);
  }
  if (options_.open_version < network::kMetaVersion)
    content.erase(content.end() - 4, content.end());
  Octets reply = network::WriteMeta(network::kOpened, options_.open_version, content);
  if (Misbehave(lock, fault, network::kMetaHeaderSize, reply)) {
    Send(peer, network::kChannels, reply);
  }
}

// A request that is repeated gets the channel that it has already.
std::shared_ptr<Node::Client> Node::Admit(const Peer& peer, uint32_t request_id,
                                          uint32_t buffer_size, size_t address_words) {
  for (const auto& [id, client] : clients_) {
    if (client->request_id == request_id && client->peer.address == peer.address) return client;
  }
  while (clients_.contains(++last_channel_id_)) {
  }
  address_words = std::max<size_t>(
      {address_words, options_.address_words, address_.size() + peer.address.size()});
  const Channel served = controller_.OpenChannel(buffer_size);
  ServerChannel channel(
      {last_channel_id_, network::LongestPayload(address_words), served.buffer_size,
       options_.timing},
      [this, peer](OctetView package) { Send(peer, network::kChannels, package); },
      NodeClock::now());
  return clients_[last_channel_id_] = std::make_shared<Client>(
             Client{peer, request_id, address_words, served, std::move(channel)});
}

void Node::OnClose(const Peer& peer, Unpacker in) {
  const uint16_t id = in.U16();
  in.U16();
  in.End();
  if (Find(peer, id)) Close(id, std::nullopt);
}

void Node::OnPackage(Lock& lock, const Peer& peer, OctetView package) {
  Unpacker in(package);
  in.Raw(kChannelIdOffset);
  const uint16_t id = in.U16();
  const auto client = Find(peer, id);
  if (!client) {
    SendClosed(peer, id, kUnknownChannel);
    return;
  }
  try {
    if (client->channel.Receive(package, NodeClock::now())) Serve(lock, *client);
  } catch (const Malformed&) {
    Close(id, kProtocolError);
    throw;
  }
}

void Node::Serve(Lock& lock, Client& client) {
  const uint16_t id = client.channel.terms().id;
  const Octets& request = client.channel.request();
  traffic_.Note(kWholeRequest, request);
  const auto fault = faults_.Next(kWholeRequest);
  Reschedule();

  bool answered = true;
  if (!fault || fault->CarriesOut()) {
    lock.unlock();
    answered = controller_.Serve(client.served, request, client.reply);
    lock.lock();
  } else {
    // Something to spoil, which no client takes for a reply as it stands.
    client.reply = request;
  }
  if (Is(fault, Fault::kHangUp) || Is(fault, Fault::kRefuse)) {
    Close(id, fault->result);
  } else if (answered && Misbehave(lock, fault, kHeaderSize, client.reply) &&
             clients_.contains(id)) {
    client.channel.Reply(client.reply, NodeClock::now());
  }
}

// False when no reply is to leave.
bool Node::Misbehave(Lock& lock, const std::optional<PlannedFault>& fault, size_t header_size,
                     Octets& reply) {
  if (!fault) return true;
  if (Is(fault, Fault::kDelay)) wake_.wait_for(lock, fault->delay, [this] { return stopping_; });
  Spoil(*fault, header_size, reply);
  return !Is(fault, Fault::kHangUp) && !Is(fault, Fault::kSilence);
}

std::shared_ptr<Node::Client> Node::Find(const Peer& peer, uint16_t channel_id) const {
  const auto found = clients_.find(channel_id);
  if (found == clients_.end() || found->second->peer.address != peer.address) return nullptr;
  return found->second;
}

void Node::Close(uint16_t channel_id, std::optional<uint16_t> error) {
  const auto entry = clients_.extract(channel_id);
  if (!entry) return;
  controller_.CloseChannel(entry.mapped()->served);
  if (error) SendClosed(entry.mapped()->peer, channel_id, *error);
}

void Node::SendClosed(const Peer& peer, uint16_t channel_id, uint16_t error) {
  Octets content;
  Packer(content).U16(channel_id).U16(error);
  Send(peer, network::kChannels,
       network::WriteMeta(network::kClosed, network::kMetaVersion, content));
}

void Node::SendNotification() {
  if (!options_.subnet) return;
  Octets packet = network::AddressNotification(address_, *options_.subnet, link_->address_bits());
  Transmit({}, packet);
}

void Node::Send(const Peer& peer, uint8_t protocol, OctetView payload) {
  network::WritePacket(packet_, static_cast<network::Protocol>(protocol), peer.address, address_,
                       payload);
  Transmit(peer.neighbour, packet_);
}

void Node::Transmit(OctetView neighbour, Octets& packet) {
  if (silent_) return;
  if (!packet.empty() &&
      outgoing_.Admit(neighbour, packet, IsOfChannel(packet), NodeClock::now())) {
    link_->Send(neighbour, packet);
  }
}

NodeClock::time_point Node::NextDue() const {
  NodeClock::time_point due = std::min(incoming_.next_due(), outgoing_.next_due());
  for (const auto& [id, client] : clients_) due = std::min(due, client->channel.next_due());
  return due;
}

// Steady traffic only puts things off, and so wakes nobody.
void Node::Reschedule() {
  const NodeClock::time_point due = NextDue();
  if (due >= wake_at_) return;
  wake_at_ = due;
  wake_.notify_all();
}

void Node::RunTimers() {
  Lock lock(mutex_);
  while (!stopping_) {
    while (const auto held = incoming_.TakeDue(NodeClock::now())) {
      if (!silent_) Handle(lock, held->neighbour, held->packet);
    }
    const NodeClock::time_point now = NodeClock::now();
    for (const auto& [id, client] : std::map(clients_)) {
      if (client->channel.TimedOut(now)) {
        Close(id, kChannelTimeout);
      } else {
        resent_blocks_ += client->channel.Tick(now);
      }
    }
    while (const auto held = outgoing_.TakeDue(now)) {
      if (!silent_) link_->Send(held->neighbour, held->packet);
    }
    wake_at_ = std::min<NodeClock::time_point>(NextDue(), now + kLongestSleep);
    if (!stopping_) wake_.wait_until(lock, NodeClock::time_point(wake_at_));
  }
}

}  // namespace obrinda::peers::v3
