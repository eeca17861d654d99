// The requests and replies of the online services that every V2 controller offers. Numbers are in
// the controller's byte order, and a reply begins with a 16-bit result.
#pragma once

#include <optional>
#include <string_view>

#include "obrinda/plc_info.h"
#include "support/byte_reader.h"
#include "support/bytes.h"

namespace obrinda::v2_messages {

inline constexpr uint8_t kStop[] = {0x03};
inline constexpr uint8_t kRun[] = {0x04};
inline constexpr uint8_t kGetStatus[] = {0x10};
inline constexpr uint8_t kGetProjectInfo[] = {0x11};
inline constexpr uint8_t kUploadNext[] = {0x32, 0};
inline constexpr uint8_t kReload[] = {0x92, 0, 0, 0, 0, 'r', 'e', 'l', 'o', 'a', 'd', 0};

inline constexpr size_t kMaxDownloadBlock = 1000;

struct FileBlock {
  ByteView data;
  bool more = false;
};

// Those with a name are empty when it is too long for its length field.
std::optional<ByteVector> EncodeUploadFirst(std::string_view name, ByteOrder order);
std::optional<ByteVector> EncodeDownloadFirst(std::string_view name, FileBlock block,
                                              ByteOrder order);
ByteVector EncodeDownloadNext(FileBlock block, ByteOrder order);
std::optional<ByteVector> EncodeRename(std::string_view old_name, std::string_view new_name,
                                       ByteOrder order);
std::optional<ByteVector> EncodeDelete(std::string_view name, ByteOrder order);
std::optional<ByteVector> EncodeReadDirectory(std::string_view base, ByteOrder order);

bool IsAccepted(ByteView reply);
bool IsReloadConfirmed(ByteView reply);

// Each is empty when the controller refused, or the reply ends before what it announces.
std::optional<uint8_t> DecodeStatus(ByteReader in);
std::optional<FileBlock> DecodeUploadBlock(ByteReader in);
std::optional<DirectoryList> DecodeDirectory(ByteReader in);
std::optional<PrjInfo> DecodeProjectInfo(ByteReader in);

}  // namespace obrinda::v2_messages
