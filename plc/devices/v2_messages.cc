#include "plc/devices/v2_messages.h"

#include <algorithm>
#include <initializer_list>

#include "support/byte_writer.h"
#include "support/text.h"

namespace obrinda::v2_messages {
namespace {

using arti::Service;

// Leaves room in the length field for the terminator and the padding.
constexpr size_t kMaxNameLength = 0xFFFD;
constexpr size_t kUnpadded = 1;
constexpr size_t kPadded = 2;

constexpr uint8_t kDirectoryAttribute = 0x01;
constexpr size_t kMinDirectoryEntrySize = 2;
constexpr size_t kReloadTextOffset = 7;

bool PutName(ByteWriter& out, std::string_view name, size_t multiple) {
  if (name.size() > kMaxNameLength) return false;
  const size_t length = RoundUp(name.size() + 1, multiple);
  out.U16(static_cast<uint16_t>(length)).Text(name).Zeros(length - name.size());
  return true;
}

std::optional<ByteVector> EncodeNames(Service service,
                                      std::initializer_list<std::string_view> names,
                                      size_t multiple, ByteOrder order) {
  ByteVector request;
  ByteWriter out(&request, order);
  arti::EncodeBareRequest(service, out);
  out.U8(0);
  for (const std::string_view name : names) {
    if (!PutName(out, name, multiple)) return std::nullopt;
  }
  return request;
}

void PutBlockHeader(ByteWriter& out, Service service, FileBlock block) {
  arti::EncodeBareRequest(service, out);
  out.U8(block.more ? 1 : 0).U16(static_cast<uint16_t>(block.data.size()));
}

bool TakeAcceptance(ByteReader& in) { return in.U16() == 0 && in.ok(); }

// The end of the reply ends a text too.
std::string_view TakeText(ByteReader& in) {
  const std::string_view text = ByteReader(in).Text(in.remaining());
  in.Skip(std::min(text.size() + 1, in.remaining()));
  return text;
}

bool IsProjectName(std::string_view text) {
  return std::ranges::all_of(text, arti::IsProjectNameCharacter);
}

}  // namespace

std::optional<ByteVector> EncodeUploadFirst(std::string_view name, ByteOrder order) {
  return EncodeNames(Service::kReadFile, {name}, kPadded, order);
}

std::optional<ByteVector> EncodeDownloadFirst(std::string_view name, FileBlock block,
                                              ByteOrder order) {
  ByteVector request;
  ByteWriter out(&request, order);
  PutBlockHeader(out, Service::kWriteFile, block);
  if (!PutName(out, name, kPadded)) return std::nullopt;
  out.Bytes(block.data);
  return request;
}

ByteVector EncodeDownloadNext(FileBlock block, ByteOrder order) {
  ByteVector request;
  ByteWriter out(&request, order);
  PutBlockHeader(out, Service::kWriteFileNext, block);
  out.Bytes(block.data);
  return request;
}

std::optional<ByteVector> EncodeRename(std::string_view old_name, std::string_view new_name,
                                       ByteOrder order) {
  return EncodeNames(Service::kRenameFile, {old_name, new_name}, kUnpadded, order);
}

std::optional<ByteVector> EncodeDelete(std::string_view name, ByteOrder order) {
  return EncodeNames(Service::kDeleteFile, {name}, kUnpadded, order);
}

std::optional<ByteVector> EncodeReadDirectory(std::string_view base, ByteOrder order) {
  return EncodeNames(Service::kListDirectory, {base}, kUnpadded, order);
}

bool IsAccepted(ByteView reply) {
  ByteReader in(reply);
  return TakeAcceptance(in);
}

bool IsReloadConfirmed(ByteView reply) {
  ByteReader in(reply);
  in.Skip(1);
  if (in.U8() != 0) return false;
  in.Seek(kReloadTextOffset);
  return AsText(in.Rest()).find("reload") != std::string_view::npos;
}

std::optional<uint8_t> DecodeStatus(ByteReader in) {
  if (!TakeAcceptance(in) || in.empty()) return std::nullopt;
  return in.U8();
}

std::optional<FileBlock> DecodeUploadBlock(ByteReader in) {
  if (!TakeAcceptance(in)) return std::nullopt;
  FileBlock block;
  block.more = in.U16() != 0;
  if (!in.empty()) block.data = in.Bytes(in.U16());
  if (!in.ok()) return std::nullopt;
  return block;
}

std::optional<DirectoryList> DecodeDirectory(ByteReader in) {
  if (!TakeAcceptance(in)) return std::nullopt;
  in.Skip(sizeof(uint16_t));
  const uint16_t count = in.U16();
  if (!in.Holds(count, kMinDirectoryEntrySize)) return std::nullopt;

  DirectoryList list;
  list.entries.resize(count);
  for (DirectoryEntry& entry : list.entries) {
    entry.is_directory = in.U8() & kDirectoryAttribute;
    entry.name = in.TerminatedText();
  }
  if (!in.ok()) return std::nullopt;
  return list;
}

std::optional<PrjInfo> DecodeProjectInfo(ByteReader in) {
  if (!TakeAcceptance(in)) return std::nullopt;
  PrjInfo info;
  info.project_id = in.U32();
  if (!in.ok()) return std::nullopt;
  info.value = in.U32();

  for (const size_t offset : arti::kProjectNameOffsets) {
    in.Seek(offset);
    if (!IsProjectName(ByteReader(in).Text(in.remaining()))) continue;
    for (std::string& text : info.texts) text = TakeText(in);
    break;
  }
  return info;
}

}  // namespace obrinda::v2_messages
