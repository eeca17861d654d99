// A stand-in V3 gateway in front of stand-in controllers. Transports hand it their connections.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <functional>
#include <memory>
#include <mutex>

#include "tests/peers/common/complaints.h"
#include "tests/peers/common/faults.h"
#include "tests/peers/common/stream.h"
#include "tests/peers/common/traffic.h"
#include "tests/peers/v3/address.h"
#include "tests/peers/v3/controller.h"

namespace obrinda::peers::v3 {

// The kinds of message, for the counts and the fault plan: command and subcommand.
enum Command : uint32_t {
  kConnect = 0x0001'0001,
  kConfirm = 0x0001'0002,
  kKeepAlive = 0x0001'0010,
  kOpenChannel = 0x0003'0001,
  kCloseChannel = 0x0003'0002,
  kSend = 0x0003'0003,
  kResolveAll = 0x0101'0001,
  kResolveName = 0x0101'0002,
};

struct GatewayVersion {
  uint16_t major = 1;
  uint16_t minor = 0;

  auto operator<=>(const GatewayVersion&) const = default;
};

// A scan reports its names, and as its four values kChannelsPerNode and the type, id and version of
// the controller's identity.
struct GatewayNode {
  Controller* controller = nullptr;  // outlives the gateway
  Address address{0x0001};
  Address parent;
};

struct GatewayOptions {
  GatewayVersion version;
  // More nodes than this are reported in partial replies.
  size_t nodes_per_reply = SIZE_MAX;
  // So many go ahead of each reply from a controller, with a pause behind each.
  uint32_t progress_reports = 0;
  std::chrono::milliseconds progress_pause{0};
  bool answers_keep_alive = false;
};

// For any thread.
class Gateway {
 public:
  explicit Gateway(std::vector<GatewayNode> nodes, GatewayOptions options = {})
      : nodes_(std::move(nodes)), options_(options) {}

  // Answers one request after the other until the connection ends, and then closes its channels.
  // A controller that is silent leaves its request unanswered.
  void Serve(Stream& stream);

  // Channels to a controller that has gone or moved answer 418.
  void SetNodes(std::vector<GatewayNode> nodes);
  // The version holds for connections made from now on, the rest at once.
  void SetOptions(const GatewayOptions& options);

  // Its kinds are the commands. Keep-alives, which come when they please, pass it by. kWrongKind
  // answers under another request id.
  FaultPlan& faults() { return faults_; }
  // Sees every reply of any kind, header included, before it leaves, and may change it.
  using ReplyEditor = std::function<void(uint32_t command, Octets& reply)>;
  void EditReplies(ReplyEditor editor);

  // Its own, and those of its controllers.
  std::vector<std::string> complaints() const;
  // All but keep-alives.
  int requests() const { return traffic_.Total(kKeepAlive); }
  int requests(Command command) const { return traffic_.Count(command); }
  // With its header.
  Octets last_request(Command command) const { return traffic_.Last(command); }
  int open_channels() const { return open_channels_; }

 private:
  class Connection;

  FaultPlan faults_;
  Complaints complaints_;
  Traffic traffic_;
  std::atomic<int> open_channels_ = 0;

  // Never held while a controller serves or a stream is written.
  mutable std::mutex mutex_;
  std::vector<GatewayNode> nodes_;
  GatewayOptions options_;
  std::shared_ptr<const ReplyEditor> editor_;
};

}  // namespace obrinda::peers::v3
