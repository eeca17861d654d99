#include "components/cmpchannelclient/meta_packages.h"

#include "components/cmpchannelmgr/packages.h"

namespace obrinda::channel {
namespace {

enum MetaType : uint8_t {
  kOpenResponse = 0x83,
  kServerClose = 0x84,
  kOpenRequest = 0xC3,
  kClientClose = 0xC4,
};

// Its open response ends before the flags.
constexpr uint16_t kFirstMetaVersion = 0x0100;
constexpr uint8_t kBigEndianServer = 0x01;

ByteWriter BeginPackage(ByteSpan package, MetaType type) {
  ByteWriter out(package);
  WriteMetaHeader(out, {.type = type});
  return out;
}

}  // namespace

std::array<uint8_t, 20> EncodeOpenRequest(const OpenRequest& request) {
  std::array<uint8_t, 20> package{};
  ByteWriter out = BeginPackage(package, kOpenRequest);
  out.U32(request.request_id).U32(request.buffer_size).U32(request.max_address_size);
  return package;
}

std::array<uint8_t, 12> EncodeClose(const CloseNotice& notice) {
  std::array<uint8_t, 12> package{};
  BeginPackage(package, kClientClose).U16(notice.channel_id).U16(notice.reason);
  return package;
}

std::optional<OpenResponse> DecodeOpenResponse(ByteView package) {
  ByteReader in(package);
  const MetaPackageHeader header = ReadMetaHeader(in);
  if (header.type != kOpenResponse) return std::nullopt;
  OpenResponse response{.request_id = in.U32(),
                        .result = OpenResult{in.U16()},
                        .channel_id = in.U16(),
                        .buffer_size = in.U32()};
  if (header.version != kFirstMetaVersion || !in.empty()) {
    response.big_endian = (in.U8() & kBigEndianServer) != 0;
    response.max_address_size = in.U8();
    in.Skip(2);
  }
  if (!in.ok()) return std::nullopt;
  return response;
}

std::optional<CloseNotice> DecodeServerClose(ByteView package) {
  ByteReader in(package);
  if (ReadMetaHeader(in).type != kServerClose) return std::nullopt;
  const CloseNotice notice{.channel_id = in.U16(), .reason = in.U16()};
  if (!in.ok()) return std::nullopt;
  return notice;
}

}  // namespace obrinda::channel
