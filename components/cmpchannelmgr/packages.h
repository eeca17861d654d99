// The packages of the channel layer as they travel: blocks, acknowledges and keep-alives, and the
// header that all meta packages share.
#pragma once

#include <optional>

#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace obrinda::channel {

inline constexpr uint32_t kMaxPackageSize = 512;
inline constexpr uint32_t kBlockHeaderSize = 12;
inline constexpr uint32_t kFirstBlockHeaderSize = 20;

enum class PackageType : uint8_t { kData = 1, kAcknowledge = 2, kKeepAlive = 3 };

enum PackageFlag : uint8_t {
  PTF_FIRSTPACKAGE = 0x01,
  PTF_MISSINGPACKAGE = 0x02,
  PTF_CLIENT = 0x80,
};

// What the first block tells of its whole message.
struct MessageHeader {
  uint32_t size = 0;
  uint32_t crc = 0;
};

struct L4PackageHeader {
  bool first() const { return (flags & PTF_FIRSTPACKAGE) != 0; }

  PackageType type{};
  uint8_t flags = 0;
  uint16_t channel_id = 0;
  uint32_t block = 0;
  uint32_t acknowledged = 0;
  // Empty in a first block that is too short for it. That block's acknowledge still counts.
  std::optional<MessageHeader> message;
};

struct Package : L4PackageHeader {
  ByteView payload;
};

bool IsPackageType(uint8_t type);
// Empty for an unknown type, or when the package is shorter than its header.
std::optional<Package> DecodePackage(ByteView bytes);
void EncodePackage(ByteWriter& out, const Package& package);

uint32_t ChecksumOf(ByteView message);

inline constexpr uint32_t kMetaHeaderSize = 8;
inline constexpr uint16_t kMetaVersion = 0x0101;
// The first byte tells the three kinds of package apart.
inline constexpr uint8_t kFirstMetaResponse = 0x80;
inline constexpr uint8_t kFirstMetaRequest = 0xC0;

struct MetaPackageHeader {
  uint8_t type = 0;
  uint16_t version = kMetaVersion;
  uint32_t checksum = 0;
};

MetaPackageHeader ReadMetaHeader(ByteReader& in);
void WriteMetaHeader(ByteWriter& out, const MetaPackageHeader& header);

// Stores the checksum in the header. False when the package is shorter than that.
bool SealMetaPackage(ByteSpan package);
bool IsIntactMetaPackage(ByteView package);

}  // namespace obrinda::channel
