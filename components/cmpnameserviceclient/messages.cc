#include "components/cmpnameserviceclient/messages.h"

#include "support/byte_reader.h"

namespace obrinda {
namespace nameservice {
namespace {

constexpr uint16_t kResolveName = 0xC201;
constexpr uint16_t kResolveAddress = 0xC202;
constexpr uint16_t kReply = 0xC280;

constexpr uint16_t kVersionWithVendor = 0x0102;
constexpr uint16_t kVersionWithOwnWords = 0x0103;

constexpr size_t kHeaderSize = 8;
constexpr size_t kInfoRoom = sizeof NSResolveReply::copy - kHeaderSize;
constexpr size_t kOldInfoUnused = 8;
constexpr size_t kOwnWordsPosition = kHeaderSize + 3;
constexpr size_t kParentWordsPosition = kHeaderSize + 4;
constexpr int32_t kMaxDerivedParentWords = 13;

// The fields before the parent's address and the names.
struct InfoHead {
  NodeDescription node;
  uint8_t own_words = 0;  // Those that the node's address adds to its parent's.
  uint16_t parent_words = 0;
  uint16_t node_name_length = 0;
  uint16_t device_name_length = 0;
  std::optional<uint16_t> vendor_name_length;
};

InfoHead ReadHead(ByteReader& in, uint16_t version) {
  InfoHead head;
  if (version < kVersionWithVendor) {
    in.Skip(kOldInfoUnused);
  } else {
    head.node.short_value = in.U16();
    head.node.byte_value = in.U8();
    head.own_words = in.U8();
  }
  head.parent_words = in.U16();
  head.node_name_length = in.U16();
  head.device_name_length = in.U16();
  if (version >= kVersionWithVendor) {
    head.vendor_name_length = in.U16();
    for (uint32_t& value : head.node.values) value = in.U32();
  }
  return head;
}

// Fails the reader unless the name's first NUL stands at that length.
void CheckName(ByteReader& in, uint16_t length) {
  for (uint32_t i = 0; i <= length && in.ok(); ++i) {
    if ((in.U16() == 0) != (i == length)) in.Fail();
  }
}

std::u16string_view TakeName(ByteReader& in, uint16_t length) {
  const ByteView name = in.Bytes((length + size_t{1}) * sizeof(char16_t));
  if (name.empty()) return u"";
  return {reinterpret_cast<const char16_t*>(name.data()), length};
}

// A node reports its parent as it sees it itself, which is of no use beyond a parallel router.
ByteView ParentAsSeenHere(const InfoHead& head, uint16_t version, const NodeAddress& sender,
                          ByteView reported) {
  const int32_t words = static_cast<int32_t>(sender.word_count) - head.own_words;
  const bool derived = version >= kVersionWithOwnWords && !reported.empty() &&
                       head.own_words != 0 && words >= 1 && words <= kMaxDerivedParentWords;
  return derived ? sender.bytes().first(2 * words) : reported;
}

}  // namespace

void EncodeRequest(const NSResolveRequest& request, ByteWriter& out) {
  const auto& [request_id, name] = request;
  out.U16(name ? kResolveName : kResolveAddress).U16(kVersionWithOwnWords).U32(request_id);
  if (name) out.WideText(*name).U16(0);
}

const NSNodeInfo* NSResolveReply::info() const {
  return reinterpret_cast<const NSNodeInfo*>(&copy[kHeaderSize / sizeof(char16_t)]);
}

std::optional<NSResolveReply> DecodeReply(ByteView payload, const NodeAddress& sender) {
  NSResolveReply reply;
  ByteReader in(payload);
  if (in.U16() != kReply || payload.size() > sizeof reply.copy) return std::nullopt;
  reply.version = in.U16();
  reply.request_id = in.U32();
  const InfoHead head = ReadHead(in, reply.version);
  const size_t parent_position = in.position();
  const ByteView reported_parent = in.Bytes(2 * head.parent_words);
  const size_t names_position = in.position();
  CheckName(in, head.node_name_length);
  CheckName(in, head.device_name_length);
  if (head.vendor_name_length) CheckName(in, *head.vendor_name_length);
  if (!in.ok() || head.parent_words > kMaxAddressWords) return std::nullopt;

  const ByteView parent = ParentAsSeenHere(head, reply.version, sender, reported_parent);
  ByteWriter out({reinterpret_cast<uint8_t*>(reply.copy.data()), sizeof reply.copy});
  out.Bytes(payload.first(parent_position)).Bytes(parent).Bytes(payload.subspan(names_position));
  if (reply.version >= kVersionWithVendor) {
    out.Patch(kOwnWordsPosition, uint8_t{0});
    out.Patch(kParentWordsPosition, static_cast<uint16_t>(parent.size() / 2));
  }
  if (!out.ok()) return std::nullopt;
  return reply;
}

}  // namespace nameservice

NodeDescription DescribeNode(const NSNodeInfo* info, uint16_t version) {
  if (info == nullptr) return {};
  ByteReader in(AsBytes(info, nameservice::kInfoRoom));
  const nameservice::InfoHead head = nameservice::ReadHead(in, version);
  NodeDescription node = head.node;
  node.parent = NodeAddress::FromBytes(in.Bytes(2 * head.parent_words));
  node.node_name = nameservice::TakeName(in, head.node_name_length);
  node.device_name = nameservice::TakeName(in, head.device_name_length);
  if (head.vendor_name_length) {
    node.vendor_name = nameservice::TakeName(in, *head.vendor_name_length);
  }
  return node;
}

}  // namespace obrinda
