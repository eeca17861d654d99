#include "arti/client/service_messages.h"

#include <algorithm>

#include "support/text.h"

namespace obrinda::arti {
namespace {

constexpr uint16_t kFirstModernVersion = 1200;
constexpr std::string_view kPackedDrive = "ide0:\\";

constexpr size_t kLoginRecordSize = 206;
constexpr size_t kLoginBufferSizeOffset = 14;

constexpr size_t kShortestNameField = 3;

// The length, then the name with its NUL, padded to an even size.
void WriteNameField(std::string_view prefix, std::string_view name, ByteWriter& out) {
  const size_t length = prefix.size() + name.size();
  const size_t size = RoundUp(length + 1, 2);
  out.U16(static_cast<uint16_t>(size)).Text(prefix).Text(name).Zeros(size - length);
}

}  // namespace

bool IsProjectNameCharacter(char c) {
  const char lower = ToLower(c);
  return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
         c == '_';
}

bool IsOldHardware(uint16_t hardware_type, uint16_t runtime_version) {
  return hardware_type == kHardwareMax4 && runtime_version < kFirstModernVersion;
}

void EncodeBareRequest(Service service, ByteWriter& out) { out.U8(static_cast<uint8_t>(service)); }

void EncodeLogin(ByteWriter& out) {
  EncodeBareRequest(Service::kLogin, out);
  // Two fixed words, then an empty text with its length.
  out.U32(3).U32(5).U32(1).U8(0);
}

void EncodeNameRequest(Service service, std::string_view name, NameLayout layout, ByteWriter& out) {
  EncodeBareRequest(service, out);
  if (layout == NameLayout::kPacked) {
    WriteNameField(kPackedDrive, name, out);
    out.U8(0);
  } else {
    WriteNameField({}, name, out.U8(0));
  }
}

void EncodeWriteFile(ByteView data, const char* name, ByteWriter& out) {
  EncodeBareRequest(name != nullptr ? Service::kWriteFile : Service::kWriteFileNext, out);
  out.U8(data.size() == kFullFileBlock ? 1 : 0).U16(static_cast<uint16_t>(data.size()));
  if (name != nullptr) WriteNameField({}, name, out);
  out.Bytes(data);
}

std::optional<int32_t> DecodeLoginBufferSize(ByteReader in) {
  in.Seek(kLoginRecordSize);
  in.Seek(kLoginBufferSizeOffset);
  const int32_t size = in.I32();
  if (!in.ok()) return std::nullopt;
  return size;
}

std::optional<Identity> DecodeIdentity(ByteReader in) {
  const uint32_t project_id = in.U32();
  if (!in.ok()) return std::nullopt;
  for (const size_t offset : kProjectNameOffsets) {
    in.Seek(offset);
    if (in.remaining() < kShortestNameField) break;
    const std::string_view name = in.Text(in.remaining());
    if (std::ranges::all_of(name, IsProjectNameCharacter)) return Identity{project_id, name};
  }
  return Identity{.project_id = project_id};
}

std::optional<FileBlock> DecodeFileBlock(ByteReader in) {
  const uint16_t more = in.U16();
  const ByteView data = in.Bytes(in.U16());
  if (!in.ok()) return std::nullopt;
  return FileBlock{more, data};
}

}  // namespace obrinda::arti
