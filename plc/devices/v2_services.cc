// The status, file and project services of V2 controllers, on top of a device's SendService.
#include <algorithm>
#include <array>

#include "components/sysfile/file.h"
#include "plc/devices/device.h"
#include "plc/devices/v2_messages.h"
#include "support/text.h"

namespace obrinda {
namespace {

namespace wire = v2_messages;

// SetPlcStatus counts the other way round than GetPlcStatus.
constexpr int32_t kCommandStop = 0;
constexpr int32_t kCommandRun = 1;

// A controller that promises more for ever must not hold the connection for ever.
constexpr uint64_t kMaxUploadSize = 0xFFFFFFFF;
constexpr int kMaxEmptyBlocks = 100;

}  // namespace

ByteVector CPLCComBase::Exchange(ByteView request) {
  ByteVector reply;
  if (SendService(request, &reply) != kDeviceOk) reply.clear();
  return reply;
}

DeviceResult CPLCComBase::GetPlcStatus(int32_t* status) {
  ByteVector reply;
  const DeviceResult result = SendService(wire::kGetStatus, &reply);
  if (result != kDeviceOk || status == nullptr) return result;
  if (const auto state = wire::DecodeStatus(ByteReader(reply, target_order_))) *status = *state;
  return result;
}

DeviceResult CPLCComBase::SetPlcStatus(int32_t status) {
  if (status != kCommandStop && status != kCommandRun) return kDeviceBadArgument;
  ByteVector reply;
  return SendService(status == kCommandRun ? wire::kRun : wire::kStop, &reply);
}

DeviceResult CPLCComBase::UploadFile(const char* plc_file, const char* local_file,
                                     int32_t* refusal) {
  if (plc_file == nullptr) return Answer(kDeviceBadArgument, refusal, kDeviceFailed);
  if (local_file == nullptr) local_file = plc_file;
  return Answer(kDeviceOk, refusal, ReceiveFile(plc_file, local_file));
}

int32_t CPLCComBase::ReceiveFile(const char* plc_file, const char* local_file) {
  File file(local_file, FileAccessMode::kWrite);
  if (!file) return kDeviceNoLocalFile;
  const auto first = wire::EncodeUploadFirst(plc_file, target_order_);
  if (!first) return kDeviceNoRoom;

  uint64_t received = 0;
  int empty_blocks = 0;
  for (ByteView request = *first;; request = wire::kUploadNext) {
    const ByteVector reply = Exchange(request);
    const auto block = wire::DecodeUploadBlock(ByteReader(reply, target_order_));
    if (!block || !file.Write(block->data)) return kDeviceFailed;
    if (!block->more) return kDeviceOk;
    received += block->data.size();
    empty_blocks = block->data.empty() ? empty_blocks + 1 : 0;
    if (received > kMaxUploadSize || empty_blocks > kMaxEmptyBlocks) return kDeviceFailed;
  }
}

DeviceResult CPLCComBase::DownloadFile(const char* local_file, const char* plc_file,
                                       int32_t* refusal) {
  if (local_file == nullptr) return Answer(kDeviceBadArgument, refusal, kDeviceFailed);
  if (plc_file == nullptr) plc_file = local_file;
  return Answer(kDeviceOk, refusal, SendFile(local_file, plc_file));
}

int32_t CPLCComBase::SendFile(const char* local_file, const char* plc_file) {
  File file(local_file, FileAccessMode::kRead);
  if (!file) return kDeviceNoLocalFile;
  const size_t size = SysFileGetSizeByHandle(file.handle(), nullptr);
  if (size == 0) return kDeviceFailed;

  std::array<uint8_t, wire::kMaxDownloadBlock> buffer;
  for (size_t sent = 0; sent < size;) {
    const ByteSpan data = ByteSpan(buffer).first(std::min(size - sent, buffer.size()));
    if (file.Read(data) != data.size()) return kDeviceFailed;
    const wire::FileBlock block{.data = data, .more = sent + data.size() < size};
    const auto request = sent == 0 ? wire::EncodeDownloadFirst(plc_file, block, target_order_)
                                   : wire::EncodeDownloadNext(block, target_order_);
    if (!request) return kDeviceNoRoom;
    if (!wire::IsAccepted(Exchange(*request))) return kDeviceFailed;
    sent += data.size();
  }
  return kDeviceOk;
}

DeviceResult CPLCComBase::RunFileService(const std::optional<ByteVector>& request,
                                         int32_t* refusal) {
  if (!request) return Answer(kDeviceOk, refusal, kDeviceNoRoom);
  const ByteVector reply = Exchange(*request);
  if (reply.empty()) return Answer(kDeviceFailed, refusal, kDeviceFailed);
  return Answer(kDeviceOk, refusal, wire::IsAccepted(reply) ? kDeviceOk : kDeviceFailed);
}

DeviceResult CPLCComBase::FileRename(const char* old_name, const char* new_name, int32_t* refusal) {
  if (old_name == nullptr || new_name == nullptr) {
    return Answer(kDeviceBadArgument, refusal, kDeviceFailed);
  }
  return RunFileService(wire::EncodeRename(old_name, new_name, target_order_), refusal);
}

DeviceResult CPLCComBase::FileDelete(const char* name, int32_t* refusal) {
  if (name == nullptr) return Answer(kDeviceBadArgument, refusal, kDeviceFailed);
  return RunFileService(wire::EncodeDelete(name, target_order_), refusal);
}

DeviceResult CPLCComBase::ReadDirectory(std::unique_ptr<DirectoryList>* list, const char* base,
                                        int32_t* refusal) {
  if (list == nullptr) return Answer(kDeviceBadArgument, refusal, kDeviceFailed);
  list->reset();
  const auto request = wire::EncodeReadDirectory(TextOf(base), target_order_);
  if (!request) return Answer(kDeviceOk, refusal, kDeviceNoRoom);
  const ByteVector reply = Exchange(*request);
  if (reply.empty()) return Answer(kDeviceFailed, refusal, kDeviceFailed);

  auto directory = wire::DecodeDirectory(ByteReader(reply, target_order_));
  if (!directory) return Answer(kDeviceOk, refusal, kDeviceFailed);
  *list = std::make_unique<DirectoryList>(std::move(*directory));
  return Answer(kDeviceOk, refusal, kDeviceOk);
}

DeviceResult CPLCComBase::CheckReload(int32_t* refusal) {
  const ByteVector reply = Exchange(wire::kReload);
  if (reply.empty()) return Answer(kDeviceFailed, refusal, kDeviceFailed);
  return Answer(kDeviceOk, refusal, wire::IsReloadConfirmed(reply) ? kDeviceOk : kDeviceFailed);
}

DeviceResult CPLCComBase::GetPrjInfo(const PrjInfo** project) {
  if (project == nullptr) return kDeviceBadArgument;
  *project = nullptr;
  project_info_ = {};
  const ByteVector reply = Exchange(wire::kGetProjectInfo);
  if (reply.empty()) return kDeviceFailed;
  if (auto info = wire::DecodeProjectInfo(ByteReader(reply, target_order_))) {
    project_info_ = std::move(*info);
    *project = &project_info_;
  }
  return kDeviceOk;
}

}  // namespace obrinda
