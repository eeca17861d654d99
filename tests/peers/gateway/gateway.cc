/*
 * Plays a gateway for one client connection per call of Serve, handing service requests to the
 * controllers behind it. A Connection reads a request, copies the options and the editor, keeps
 * track of the handshake, and then carries the command out or lets a planned fault take its place.
 * Replies go through Send, where the editor comes first and the fault second. The gateway's mutex
 * guards nodes, options and editor; links, stage and buffers belong to the one connection.
 */
#include "tests/peers/gateway/gateway.h"

#include <strings.h>

#include <map>
#include <set>
#include <utility>

#include "tests/peers/gateway/wire.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint32_t kClientVersion = 1;
constexpr uint32_t kFirstChannelId = 0x66000001;
constexpr GatewayVersion kTellsVendor{1, 0};

constexpr uint16_t kBadParameter = 2;
constexpr uint16_t kNoRoute = 259;
constexpr uint16_t kUnknownChannel = 417;
constexpr uint16_t kNoAnswer = 418;

// Room for noise where no reply was made. No command is answered with so many bytes.
constexpr std::array<uint8_t, 27> kNoisePayload{};

}  // namespace

class Gateway::Connection {
 public:
  Connection(Gateway& gateway, Stream& stream) : gateway_(gateway), stream_(stream) {}
  // Closes what the client left open, so that the controllers and open_channels_ don't keep
  // channels of a connection that has ended.
  ~Connection() {
    while (!links_.empty()) Close(links_.begin());
  }

  void Run() {
    while (alive_ && Receive()) Answer();
  }

 private:
  enum class Stage { kNew, kGreeted, kConnected };

  // The node as it was at the opening. Forward compares it with the present nodes.
  struct Link {
    GatewayNode node;
    Channel channel;
  };
  using Links = std::map<uint32_t, Link>;

  bool Receive() {
    request_.resize(wire::kGatewayHeaderSize);
    if (!stream_.Read(request_)) return false;
    try {
      header_ = wire::ReadRequestHeader(request_);
    } catch (const Malformed& malformed) {
      // There is no telling where the next message begins.
      gateway_.complaints_.Add(std::string("gateway: ") + malformed.what());
      return false;
    }
    request_.resize(wire::kGatewayHeaderSize + header_.payload_size);
    if (!stream_.Read(std::span(request_).subspan(wire::kGatewayHeaderSize))) return false;

    gateway_.traffic_.Note(header_.command, request_);
    // Copied once per request, so that a change by another thread applies from the next request
    // and not halfway through a reply. The shared pointer keeps a replaced editor alive while it
    // is in use.
    const std::lock_guard guard(gateway_.mutex_);
    options_ = gateway_.options_;
    editor_ = gateway_.editor_;
    return true;
  }

  void Answer() {
    fault_ = header_.command == kKeepAlive ? std::nullopt : gateway_.faults_.Next(header_.command);
    try {
      // Comes before the fault, so that the stage moves on even when the command itself is not
      // carried out.
      FollowHandshake();
      if (!fault_ || fault_->CarriesOut()) return CarryOut();
      // Reply still applies the fault; the payload only gives it something to spoil.
      Reply(0, fault_->fault == Fault::kWrongKind ? OctetView() : kNoisePayload);
    } catch (const Malformed& malformed) {
      gateway_.complaints_.Add("gateway command " + HexNumber(header_.command) + ": " +
                               malformed.what());
      Reply(kBadParameter);
    }
  }

  // Apart from CarryOut, since a client goes on after a spoilt reply to the second step.
  void FollowHandshake() {
    if (header_.command == kConnect) {
      Require(std::exchange(stage_, Stage::kGreeted) == Stage::kNew, "a second connect");
      connect_id_ = header_.id;
      // Kept for the life of the connection, so that new options don't change the layout of
      // replies halfway.
      version_ = options_.version;
    } else if (header_.command == kConfirm) {
      Require(stage_ == Stage::kGreeted && header_.id == connect_id_, "no connect to confirm");
      stage_ = Stage::kConnected;
    } else {
      Require(stage_ == Stage::kConnected, "the handshake is not done");
    }
  }

  void CarryOut() {
    Unpacker in(OctetView(request_).subspan(wire::kGatewayHeaderSize));
    switch (header_.command) {
      case kConnect:
        return Connect(in);
      case kConfirm:
        in.End();
        return Reply(0);
      case kKeepAlive:
        in.End();
        if (options_.answers_keep_alive) Reply(0);
        return;
      case kOpenChannel:
        return Open(wire::ReadOpenRequest(in, version_));
      case kCloseChannel:
        return CloseChannel(in);
      case kSend:
        return Forward(in);
      case kResolveAll:
        in.Zeros(1);
        in.End();
        return Report(Nodes(), version_ >= kTellsVendor);
      case kResolveName:
        return Resolve(wire::ReadNodeName(in));
      default:
        throw Malformed("no such command");
    }
  }

  void Connect(Unpacker& in) {
    Require(in.U32() == kClientVersion, "unknown client version");
    in.End();
    Octets payload;
    Packer(payload).U16(version_.major).U16(version_.minor);
    Reply(0, payload);
  }

  void Open(const wire::OpenRequest& request) {
    Controller* controller = ControllerAt(request.address);
    if (controller == nullptr) return Reply(kNoRoute);
    const Channel channel =
        controller->OpenChannel(request.buffer_size == 0 ? UINT32_MAX : request.buffer_size);
    // Ids go up by one, 0x66000001 then 0x66000002, and begin anew with each connection.
    const uint32_t id = next_channel_id_++;
    links_[id] = {{controller, request.address}, channel};
    ++gateway_.open_channels_;
    Reply(0, wire::OpenedPayload(id, channel.buffer_size, controller->options().order, version_));
  }

  void CloseChannel(Unpacker& in) {
    const auto link = links_.find(in.U32());
    // Unpacked to the end before the link is touched, so that a malformed request leaves the
    // channel open.
    in.End();
    if (link == links_.end()) return RefuseChannel();
    Close(link);
    Reply(0);
  }

  void Close(Links::iterator link) {
    // The controller comes first, since erasing the link destroys the channel it is given.
    link->second.node.controller->CloseChannel(link->second.channel);
    links_.erase(link);
    --gateway_.open_channels_;
  }

  void RefuseChannel() {
    gateway_.complaints_.Add("gateway: the channel is not open");
    Reply(kUnknownChannel);
  }

  void Forward(Unpacker& in) {
    const auto link = links_.find(in.U32());
    const OctetView service = in.Raw(in.U32());
    in.End();
    if (link == links_.end()) return RefuseChannel();
    const auto& [node, channel] = link->second;
    // The node has gone or another controller has its address. The link stays until it is closed.
    if (ControllerAt(node.address) != node.controller) return Reply(kNoAnswer);

    // With 3 reports the client gets 1, 2 and 3 of 3, with a pause after each, before the final
    // reply. A closed connection ends the loop.
    for (uint32_t done = 1; alive_ && done <= options_.progress_reports; ++done) {
      SendAhead(wire::kProgress, wire::ProgressPayload(done, options_.progress_reports));
      alive_ = alive_ && stream_.Pause(options_.progress_pause);
    }
    // When Serve returns false no reply is sent, and the client is left waiting.
    if (node.controller->Serve(channel, service, service_reply_)) Reply(0, service_reply_);
  }

  void Resolve(const std::string& name) {
    std::vector<GatewayNode> nodes = Nodes();
    std::erase_if(nodes, [&name](const GatewayNode& node) {
      return strcasecmp(node.controller->options().identity.node_name.c_str(), name.c_str()) != 0;
    });
    Report(nodes, false);
  }

  void Report(std::span<const GatewayNode> nodes, bool with_vendor) {
    // At least 1, since a batch of 0 would never shorten the rest.
    const size_t batch = std::max<size_t>(options_.nodes_per_reply, 1);
    // Strictly more, so that the final reply has the last nodes: 5 in batches of 2 go out as 2, 2
    // and 1, and 4 as 2 and 2.
    for (; nodes.size() > batch; nodes = nodes.subspan(batch)) {
      SendAhead(wire::kPartial, wire::NodesPayload(nodes.first(batch), with_vendor));
    }
    Reply(0, wire::NodesPayload(nodes, with_vendor));
  }

  std::vector<GatewayNode> Nodes() const {
    const std::lock_guard guard(gateway_.mutex_);
    return gateway_.nodes_;
  }

  Controller* ControllerAt(const Address& address) const {
    const std::lock_guard guard(gateway_.mutex_);
    const auto node = std::ranges::find(gateway_.nodes_, address, &GatewayNode::address);
    return node == gateway_.nodes_.end() ? nullptr : node->controller;
  }

  void SendAhead(wire::ReplyKind kind, OctetView payload) {
    wire::WriteReply(reply_, header_.id, kind, 0, payload);
    Send(std::nullopt);
  }

  // The final reply, which is the one that a fault hits.
  void Reply(uint16_t result, OctetView payload = {}) {
    const auto suffers = [this](Fault fault) { return fault_ && fault_->fault == fault; };
    if (suffers(Fault::kRefuse)) {
      wire::WriteReply(reply_, header_.id, wire::kFinal, fault_->result, {});
    } else {
      // The id is inverted, 1 becoming 0xFFFFFFFE, so that the reply doesn't match the request in
      // hand.
      const uint32_t id = suffers(Fault::kWrongKind) ? ~header_.id : header_.id;
      wire::WriteReply(reply_, id, wire::kFinal, result, payload);
    }
    Send(fault_);
  }

  void Send(const std::optional<PlannedFault>& fault) {
    if (editor_) (*editor_)(header_.command, reply_);
    // Once false it stays false: later replies are dropped and Run ends.
    alive_ = alive_ && stream_.Deliver(reply_, fault, wire::kGatewayHeaderSize);
  }

  Gateway& gateway_;
  Stream& stream_;
  bool alive_ = true;
  Stage stage_ = Stage::kNew;
  uint32_t connect_id_ = 0;
  GatewayVersion version_;
  Links links_;
  uint32_t next_channel_id_ = kFirstChannelId;

  // Of the request in hand. The buffers are kept, so that a steady read allocates nothing.
  wire::RequestHeader header_;
  std::optional<PlannedFault> fault_;
  GatewayOptions options_;
  std::shared_ptr<const ReplyEditor> editor_;
  Octets request_;
  Octets service_reply_;
  Octets reply_;
};

void Gateway::Serve(Stream& stream) { Connection(*this, stream).Run(); }

// Open links keep their plain controller pointers, so a controller must outlive the connections
// that use it, even after its node is taken away.
void Gateway::SetNodes(std::vector<GatewayNode> nodes) {
  const std::lock_guard guard(mutex_);
  nodes_ = std::move(nodes);
}

void Gateway::SetOptions(const GatewayOptions& options) {
  const std::lock_guard guard(mutex_);
  options_ = options;
}

void Gateway::EditReplies(ReplyEditor editor) {
  const std::lock_guard guard(mutex_);
  editor_ = editor ? std::make_shared<const ReplyEditor>(std::move(editor)) : nullptr;
}

std::vector<std::string> Gateway::complaints() const {
  std::vector<std::string> all = complaints_.List();
  std::set<const Controller*> asked;
  const std::lock_guard guard(mutex_);
  for (const GatewayNode& node : nodes_) {
    // A controller at several addresses is asked once.
    if (!asked.insert(node.controller).second) continue;
    for (std::string& text : node.controller->complaints()) all.push_back(std::move(text));
  }
  return all;
}

}  // namespace obrinda::peers::v3
