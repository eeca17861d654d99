// The messages between the gateway client and a gateway. All numbers are little-endian.
#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string>

#include "obrinda/gwclient.h"
#include "support/byte_reader.h"

namespace obrinda::gw {

inline constexpr uint32_t kHeaderSize = 16;
// Far beyond any communication buffer; a longer payload means that the framing is lost.
inline constexpr uint32_t kMaxPayloadSize = 128 << 20;
inline constexpr uint32_t kMaxAddressWords = 15;

struct GatewayVersion {
  uint16_t major = 0;
  uint16_t minor = 0;

  // NOLINTNEXTLINE(modernize-use-nullptr): it takes the 0 of the generated comparison for one.
  auto operator<=>(const GatewayVersion&) const = default;
};

inline constexpr GatewayVersion kOldestVersion{0, 2};
inline constexpr GatewayVersion kByteOrderVersion{0, 3};
inline constexpr GatewayVersion kRelativeAddressVersion{0, 4};
inline constexpr GatewayVersion kVendorNameVersion{1, 0};
inline constexpr GatewayVersion kFirstUnknownVersion{2, 0};

// Words as they lie on the wire, high byte first.
struct AddressWords {
  uint16_t count = 0;
  std::array<uint16_t, kMaxAddressWords> words{};
};

struct GWOpenChannelPayload {
  uint16_t address_type = PEER_ADDRESS_ABSOLUTE;
  uint16_t level = 0;
  AddressWords address;
  GWChannelParams params{};
};

// Each appends one whole message, header and payload.
void EncodeConnect(ByteVector* out, uint32_t request_id);
void EncodeConfirm(ByteVector* out, uint32_t request_id);
void EncodeKeepAlive(ByteVector* out, uint32_t request_id);
void EncodeResolveAll(ByteVector* out, uint32_t request_id);
void EncodeResolveName(ByteVector* out, uint32_t request_id, std::u16string_view name);
void EncodeOpenChannel(ByteVector* out, uint32_t request_id, const GWOpenChannelPayload& payload,
                       GatewayVersion version);
void EncodeCloseChannel(ByteVector* out, uint32_t request_id, GWChannelId channel);
void EncodeSend(ByteVector* out, uint32_t request_id, GWChannelId channel, ByteView data);

enum class ReplyKind : uint16_t { kFinal = 1, kPartial = 2, kProgress = 3 };

struct GWReplyHeader {
  uint32_t request_id = 0;
  ReplyKind kind{};
  uint16_t result = 0;
  uint32_t payload_size = 0;
};

struct GWRequestStatus {
  static constexpr uint32_t kUnknownTotal = 0xFFFFFFFF;

  // From counts of bytes, which are scaled down when they are large.
  static GWRequestStatus Counted(uint16_t status, uint32_t done, uint32_t total);

  uint16_t status = GW_STATUS_SENDING;
  uint8_t scale = 0;
  uint32_t done = 0;
  uint32_t total = kUnknownTotal;
};

struct OpenedChannel {
  GWChannelId id = 0;
  uint32_t buffer_size = 0;
  uint8_t motorola = 0;
};

// These are empty for bytes of the wrong length.
std::optional<GWReplyHeader> DecodeReplyHeader(ByteView bytes);
std::optional<GatewayVersion> DecodeVersion(ByteView payload);
std::optional<GWRequestStatus> DecodeProgress(ByteView payload);
std::optional<OpenedChannel> DecodeOpenedChannel(ByteView payload, GatewayVersion version);

enum class NodeLayout : uint8_t { kGWNodeInfo, kGWNodeInfo2 };

// The shorter layout leaves info words 3 and 4 and the vendor name empty.
struct NodeRecord {
  AddressWords address;
  AddressWords parent;
  uint32_t info1 = 0;
  uint32_t info2 = 0;
  uint32_t info3 = 0;
  uint32_t info4 = 0;
  std::u16string node_name;
  std::u16string device_name;
  std::u16string vendor_name;
};

// The records of a resolve reply, up to the first that is malformed.
class NodeReader {
 public:
  NodeReader(ByteView payload, NodeLayout layout)
      : in_(payload), layout_(layout), left_(in_.U32()) {}

  std::optional<NodeRecord> Next();

 private:
  ByteReader in_;
  NodeLayout layout_;
  uint32_t left_;
};

}  // namespace obrinda::gw
