// The requests and replies of the online services that every V2 controller offers. Numbers are in
// the controller's byte order, and a reply begins with a 16-bit result.
#pragma once

#include <optional>
#include <string_view>

#include "arti/client/service_messages.h"
#include "obrinda/plc_info.h"
#include "support/byte_reader.h"
#include "support/bytes.h"

namespace obrinda::v2_messages {

constexpr uint8_t ServiceByte(arti::Service service) { return static_cast<uint8_t>(service); }

inline constexpr uint8_t kStop[] = {ServiceByte(arti::Service::kStop)};
inline constexpr uint8_t kRun[] = {ServiceByte(arti::Service::kRun)};
inline constexpr uint8_t kGetStatus[] = {ServiceByte(arti::Service::kRunState)};
inline constexpr uint8_t kGetProjectInfo[] = {ServiceByte(arti::Service::kIdentity)};
inline constexpr uint8_t kUploadNext[] = {ServiceByte(arti::Service::kReadFileNext), 0};
inline constexpr uint8_t kReload[] = {
    ServiceByte(arti::Service::kReload), 0, 0, 0, 0, 'r', 'e', 'l', 'o', 'a', 'd', 0};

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
