// The requests of the gateway client: what each sends, and what a reply means to it.
#pragma once

#include <memory>

#include "components/cm/types.h"
#include "components/cmpgwclient/protocol.h"
#include "platform/sync.h"

namespace obrinda::gw {

struct Reply {
  GWReplyHeader header;
  ByteView payload;
};

// Guarded by the client's lock until it is done, and unchanged from then on.
class cRequest : Pinned {
 public:
  enum class Stage : uint8_t { kQueued, kSending, kSent, kDone };

  virtual ~cRequest();

  // Throws when a gateway of this version can't take the request.
  virtual void Check(GatewayVersion) const {}
  virtual void BuildMessage(ByteVector* out, GatewayVersion version) const = 0;
  // The request's result; empty while more replies are to come.
  virtual std::optional<ResultCode> HandleReplyChecked(const Reply& reply, GatewayVersion version);

  // For a caller that collects the result later: takes its callback, and makes its event.
  void Adopt(const GWClientAsyncInfo& caller);
  // Tells the caller, with no lock held. One that waits on its stack may be gone at once.
  void CompleteRequest();

  uint32_t id() const { return async.request_id; }
  bool done() const { return stage == Stage::kDone; }
  // There is news of it, so the wait for the gateway begins anew.
  void Report(GWRequestStatus news);

  GWClientAsyncInfo async{.event = kInvalidHandle};
  GWConnectionId connection = 0;
  Stage stage = Stage::kQueued;
  ResultCode result = -1;
  GWRequestStatus status;
  uint32_t patience_ms = platform::kForever;
  platform::Deadline silence{platform::kForever};
  // Apart from the event in `async`, which a caller may have waited on itself.
  platform::Event completed;
  std::shared_ptr<cRequest> next_to_complete;
};

using RequestPtr = std::shared_ptr<cRequest>;

// Sent twice: first to ask for the version, then to confirm it. The client reads its replies.
class cConnectRequest final : public cRequest {
 public:
  void BuildMessage(ByteVector* out, GatewayVersion version) const override;
};

// Exactly one of the two functions is set.
struct NodeListener {
  Word context = 0;
  GWNodeInfoCallback callback = nullptr;
  GWNodeInfoCallback2 callback2 = nullptr;
};

class cResolveRequest : public cRequest {
 protected:
  explicit cResolveRequest(const NodeListener& listener);
  std::optional<ResultCode> ReportNodes(const Reply& reply, NodeLayout layout, const char* command);

 private:
  void ReportNode(const NodeRecord& node) const;

  const NodeListener listener_;
};

class cResolveAllRequest final : public cResolveRequest {
 public:
  explicit cResolveAllRequest(const NodeListener& listener) : cResolveRequest(listener) {}

  void BuildMessage(ByteVector* out, GatewayVersion version) const override;
  std::optional<ResultCode> HandleReplyChecked(const Reply& reply, GatewayVersion version) override;
};

class cResolveNameRequest final : public cResolveRequest {
 public:
  cResolveNameRequest(const char16_t* name, const NodeListener& listener);

  void BuildMessage(ByteVector* out, GatewayVersion version) const override;
  std::optional<ResultCode> HandleReplyChecked(const Reply& reply, GatewayVersion version) override;

 private:
  std::u16string name_;
};

class cOpenChannelRequest final : public cRequest {
 public:
  cOpenChannelRequest(const PeerAddress& address, const GWChannelParams& params);

  void Check(GatewayVersion version) const override;
  void BuildMessage(ByteVector* out, GatewayVersion version) const override;
  std::optional<ResultCode> HandleReplyChecked(const Reply& reply, GatewayVersion version) override;

  // Answers the result.
  ResultCode HandOut(GWChannelId* channel, uint32_t* buffer_size, uint8_t* motorola) const;

 private:
  GWOpenChannelPayload payload_;
  OpenedChannel channel_;
};

class cCloseChannelRequest final : public cRequest {
 public:
  explicit cCloseChannelRequest(GWChannelId channel) : channel_(channel) {}

  void BuildMessage(ByteVector* out, GatewayVersion version) const override;
  std::optional<ResultCode> HandleReplyChecked(const Reply& reply, GatewayVersion version) override;

 private:
  const GWChannelId channel_;
};

class cSendRequest final : public cRequest {
 public:
  // With a `waiting` caller's buffer the reply goes straight there, and no copy is kept.
  cSendRequest(GWChannelId channel, ByteView data, GWReplyBuffer* waiting = nullptr);

  void BuildMessage(ByteVector* out, GatewayVersion version) const override;
  std::optional<ResultCode> HandleReplyChecked(const Reply& reply, GatewayVersion version) override;

  // For a request that succeeded: ERR_OK, or ERR_BUFFER_SIZE.
  ResultCode HandOut(GWReplyBuffer* buffer) const;

 private:
  const GWChannelId channel_;
  const ByteView data_;
  GWReplyBuffer* const waiting_;
  ByteVector reply_;
};

}  // namespace obrinda::gw
