/*
 * Turns packages into bytes and back, and guards messages and meta packages with a CRC.
 * DecodePackage and EncodePackage must keep the same order of fields, as must ReadMetaHeader and
 * WriteMetaHeader. SealMetaPackage and IsIntactMetaPackage share MetaChecksum, so that both ends
 * reckon alike.
 */
#include "components/cmpchannelmgr/packages.h"

#include <array>

#include "components/cmpchecksum/cmpchecksum.h"

namespace obrinda::channel {
namespace {

constexpr size_t kMetaChecksumOffset = 4;

// Feeds the parts into one running CRC, which gives the same result as if they lay side by side.
uint32_t ChecksumOfParts(std::initializer_list<ByteView> parts) {
  uint32_t crc = CRC32Init();
  for (const ByteView part : parts) {
    crc = CRC32Update2(crc, part.data(), static_cast<uint32_t>(part.size()));
  }
  return CRC32Finish2(crc);
}

// The checksum's own field counts as zero.
uint32_t MetaChecksum(ByteView package) {
  // Needs a whole header of 8 bytes, which both callers make sure of first.
  constexpr std::array<uint8_t, sizeof(uint32_t)> kBlank{};
  return ChecksumOfParts(
      {package.first(kMetaChecksumOffset), kBlank, package.subspan(kMetaHeaderSize)});
}

void DecodeBlockBody(ByteReader in, Package* block) {
  // The size and CRC take 20 - 12 = 8 bytes. In a shorter first block they stay empty and the rest
  // counts as payload.
  if (block->first() && in.remaining() >= kFirstBlockHeaderSize - kBlockHeaderSize) {
    block->message = MessageHeader{.size = in.U32(), .crc = in.U32()};
  }
  block->payload = in.Rest();
}

}  // namespace

bool IsPackageType(uint8_t type) {
  const PackageType known{type};
  return known >= PackageType::kData && known <= PackageType::kKeepAlive;
}

std::optional<Package> DecodePackage(ByteView bytes) {
  ByteReader in(bytes);
  const uint8_t type = in.U8();
  // Braced initialisers run from left to right, so the fields are read in their order on the wire.
  Package package{{.type = PackageType{type}, .flags = in.U8(), .channel_id = in.U16()}};
  if (package.type == PackageType::kData) package.block = in.U32();
  if (package.type != PackageType::kKeepAlive) package.acknowledged = in.U32();
  // One test covers all the reads above: 12 bytes for data, 8 for an acknowledge, 4 for a
  // keep-alive.
  if (!in.ok() || !IsPackageType(type)) return std::nullopt;
  if (package.type == PackageType::kData) DecodeBlockBody(in, &package);
  return package;
}

void EncodePackage(ByteWriter& out, const Package& package) {
  out.U8(static_cast<uint8_t>(package.type)).U8(package.flags).U16(package.channel_id);
  if (package.type == PackageType::kData) out.U32(package.block);
  if (package.type != PackageType::kKeepAlive) out.U32(package.acknowledged);
  if (package.message) out.U32(package.message->size).U32(package.message->crc);
  out.Bytes(package.payload);
}

uint32_t ChecksumOf(ByteView message) { return ChecksumOfParts({message}); }

MetaPackageHeader ReadMetaHeader(ByteReader& in) {
  const uint8_t type = in.U8();
  in.Skip(1);
  return {.type = type, .version = in.U16(), .checksum = in.U32()};
}

void WriteMetaHeader(ByteWriter& out, const MetaPackageHeader& header) {
  out.U8(header.type).U8(0).U16(header.version).U32(header.checksum);
}

bool SealMetaPackage(ByteSpan package) {
  if (package.size() < kMetaHeaderSize) return false;
  Store(&package[kMetaChecksumOffset], MetaChecksum(package));
  return true;
}

bool IsIntactMetaPackage(ByteView package) {
  ByteReader in(package);
  const MetaPackageHeader header = ReadMetaHeader(in);
  // The order matters: a package that is too short must not reach MetaChecksum.
  return in.ok() && header.checksum == MetaChecksum(package);
}

}  // namespace obrinda::channel
