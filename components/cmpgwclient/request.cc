#include "components/cmpgwclient/request.h"

#include <algorithm>

#include "components/cmpgwclient/failure.h"
#include "components/sysevent/sysevent.h"

namespace obrinda::gw {
namespace {

ResultCode CopyReply(ByteView reply, GWReplyBuffer* buffer) {
  const uint32_t capacity = buffer->data != nullptr ? buffer->size : 0;
  buffer->size = reply.size();
  if (reply.size() > capacity) return ERR_BUFFER_SIZE;
  std::ranges::copy(reply, static_cast<uint8_t*>(buffer->data));
  return ERR_OK;
}

}  // namespace

cRequest::~cRequest() { SysEventDelete(async.event); }

std::optional<ResultCode> cRequest::HandleReplyChecked(const Reply&, GatewayVersion) {
  LogError("%s(%d): Unknown request type in HandleReplyChecked.\n", kSourceName, __LINE__);
  return ERR_FAILED;
}

void cRequest::Adopt(const GWClientAsyncInfo& caller) {
  async.user_value = caller.user_value;
  async.callback = caller.callback;
  async.event = SysEventCreate(nullptr, nullptr);
  if (!IsValid(async.event)) throw cMemoryException();
}

void cRequest::CompleteRequest() {
  GWClientAsyncInfo copy = async;
  SysEventSet(copy.event);
  completed.Set();
  if (copy.callback != nullptr) copy.callback(&copy);
}

void cRequest::Report(GWRequestStatus news) {
  status = news;
  silence = platform::Deadline(patience_ms);
}

void cConnectRequest::BuildMessage(ByteVector* out, GatewayVersion version) const {
  version < kOldestVersion ? EncodeConnect(out, id()) : EncodeConfirm(out, id());
}

cResolveRequest::cResolveRequest(const NodeListener& listener) : listener_(listener) {
  if (listener.callback == nullptr && listener.callback2 == nullptr) throw cParameterException();
}

std::optional<ResultCode> cResolveRequest::ReportNodes(const Reply& reply, NodeLayout layout,
                                                       const char* command) {
  const bool last = reply.header.kind == ReplyKind::kFinal;
  if (reply.header.result != ERR_OK) {
    if (last) return ERR_FAILED;
    LogError(
        "GWClient: Received a partial reply to %s with result=0x%x (expected ERR_OK). The reply "
        "is ignored.",
        command, reply.header.result);
    return std::nullopt;
  }
  // A callback may close the connection, and so end the request.
  for (NodeReader nodes(reply.payload, layout); !done();) {
    const std::optional<NodeRecord> node = nodes.Next();
    if (!node) break;
    ReportNode(*node);
  }
  return last ? std::optional<ResultCode>(ERR_OK) : std::nullopt;
}

void cResolveRequest::ReportNode(const NodeRecord& node) const {
  const uint16_t* address = node.address.words.data();
  const uint16_t* parent = node.parent.words.data();
  if (listener_.callback2 != nullptr) {
    listener_.callback2(listener_.context, address, node.address.count, parent, node.parent.count,
                        node.info1, node.info3, node.info2, node.info4, node.node_name.c_str(),
                        node.device_name.c_str(), node.vendor_name.c_str());
  } else {
    listener_.callback(listener_.context, address, node.address.count, parent, node.parent.count,
                       node.info1, node.info2, node.node_name.c_str(), node.device_name.c_str());
  }
}

void cResolveAllRequest::BuildMessage(ByteVector* out, GatewayVersion) const {
  EncodeResolveAll(out, id());
}

std::optional<ResultCode> cResolveAllRequest::HandleReplyChecked(const Reply& reply,
                                                                 GatewayVersion version) {
  const auto layout =
      version >= kVendorNameVersion ? NodeLayout::kGWNodeInfo2 : NodeLayout::kGWNodeInfo;
  return ReportNodes(reply, layout, "NSRESOLVEALL");
}

cResolveNameRequest::cResolveNameRequest(const char16_t* name, const NodeListener& listener)
    : cResolveRequest(listener) {
  if (name == nullptr) throw cParameterException();
  name_ = name;
}

void cResolveNameRequest::BuildMessage(ByteVector* out, GatewayVersion) const {
  EncodeResolveName(out, id(), name_);
}

std::optional<ResultCode> cResolveNameRequest::HandleReplyChecked(const Reply& reply,
                                                                  GatewayVersion) {
  return ReportNodes(reply, NodeLayout::kGWNodeInfo, "NSRESOLVENAME");
}

cOpenChannelRequest::cOpenChannelRequest(const PeerAddress& address, const GWChannelParams& params)
    : payload_{.address_type = static_cast<uint16_t>(address.type),
               .level = static_cast<uint16_t>(address.level),
               .params = params} {
  if (address.word_count > (address.words != nullptr ? kMaxAddressWords : 0)) {
    throw cParameterException();
  }
  payload_.address.count = address.word_count;
  std::copy_n(address.words, address.word_count, payload_.address.words.begin());
}

void cOpenChannelRequest::Check(GatewayVersion version) const {
  if (payload_.address_type != PEER_ADDRESS_ABSOLUTE && version < kRelativeAddressVersion) {
    throw cResultException(ERR_BAD_ADDRESS);
  }
}

void cOpenChannelRequest::BuildMessage(ByteVector* out, GatewayVersion version) const {
  EncodeOpenChannel(out, id(), payload_, version);
}

std::optional<ResultCode> cOpenChannelRequest::HandleReplyChecked(const Reply& reply,
                                                                  GatewayVersion version) {
  if (reply.header.result != ERR_OK) return reply.header.result;
  const std::optional<OpenedChannel> channel = DecodeOpenedChannel(reply.payload, version);
  if (!channel) return ERR_GATEWAY_REPLY;
  channel_ = *channel;
  return ERR_OK;
}

ResultCode cOpenChannelRequest::HandOut(GWChannelId* channel, uint32_t* buffer_size,
                                        uint8_t* motorola) const {
  if (result != ERR_OK) return result;
  if (channel != nullptr) *channel = channel_.id;
  if (buffer_size != nullptr) *buffer_size = channel_.buffer_size;
  if (motorola != nullptr) *motorola = channel_.motorola;
  return ERR_OK;
}

void cCloseChannelRequest::BuildMessage(ByteVector* out, GatewayVersion) const {
  EncodeCloseChannel(out, id(), channel_);
}

std::optional<ResultCode> cCloseChannelRequest::HandleReplyChecked(const Reply& reply,
                                                                   GatewayVersion) {
  return reply.header.result;
}

cSendRequest::cSendRequest(GWChannelId channel, ByteView data, GWReplyBuffer* waiting)
    : channel_(channel), data_(data), waiting_(waiting) {}

void cSendRequest::BuildMessage(ByteVector* out, GatewayVersion) const {
  EncodeSend(out, id(), channel_, data_);
}

std::optional<ResultCode> cSendRequest::HandleReplyChecked(const Reply& reply, GatewayVersion) {
  if (reply.header.result != ERR_OK) return reply.header.result;
  if (waiting_ != nullptr) return CopyReply(reply.payload, waiting_);
  return CatchingExhaustion(ERR_EXHAUSTED, [&] {
    reply_.assign(reply.payload.begin(), reply.payload.end());
    return ERR_OK;
  });
}

ResultCode cSendRequest::HandOut(GWReplyBuffer* buffer) const { return CopyReply(reply_, buffer); }

}  // namespace obrinda::gw
