// CPLCComBase3: moving files to and from the controller, and keeping its directories.
#include <algorithm>
#include <iterator>
#include <utility>

#include "components/sysfile/sysfile.h"
#include "plc/devices/v3/com_base3.h"
#include "plc/devices/v3/file_messages.h"

namespace obrinda {

// A refusal is the controller's or the local file's, and says nothing against the connection.
enum class v3::FileOutcome : uint8_t { kDone, kRefused, kBadArgument, kUnanswered };
using v3::FileOutcome;

namespace {

// The controller's other way to accept a file that was sent.
constexpr uint16_t kDownloadAccepted = 0x801;

// These end a listing that a controller continues for ever.
constexpr size_t kMaxListingBytes = size_t{64} << 20;
constexpr int kMaxEmptyPages = 16;

class LocalFile : Pinned {
 public:
  LocalFile(const char* name, FileAccessMode mode) : handle_(SysFileOpen(name, mode, nullptr)) {}
  ~LocalFile() { Close(); }

  bool is_open() const { return IsValid(handle_); }
  Handle handle() const { return handle_; }
  bool Close() {
    return is_open() && SysFileClose(std::exchange(handle_, kInvalidHandle)) == ERR_OK;
  }

 private:
  Handle handle_;
};

FileOutcome OutcomeOf(std::optional<uint16_t> result) {
  if (!result) return FileOutcome::kUnanswered;
  return result == ERR_OK ? FileOutcome::kDone : FileOutcome::kRefused;
}

DeviceResult ReportOutcome(FileOutcome outcome, int32_t* refusal) {
  if (outcome == FileOutcome::kDone) return Answer(kDeviceOk, refusal, kDeviceOk);
  if (outcome == FileOutcome::kRefused) return Answer(kDeviceOk, refusal, kDeviceFailed);
  if (outcome == FileOutcome::kBadArgument) return Answer(kDeviceOk, refusal, kDeviceBadArgument);
  return Answer(kDeviceFailed, refusal, kDeviceFailed);
}

}  // namespace

DeviceResult CPLCComBase3::EndFileOperation(const char* operation, FileOutcome outcome,
                                            int32_t* refusal) const {
  int32_t reason = kDeviceOk;
  const DeviceResult answer = ReportOutcome(outcome, &reason);
  if (outcome == FileOutcome::kDone) {
    TraceLine("CPLCComBase3: <-%s() successful", operation);
  } else {
    TraceFailedStep("CPLCComBase3: <-%s() failed, return value: %d, lResult=%d", operation, answer,
                    reason);
  }
  return Answer(answer, refusal, reason);
}

DeviceResult CPLCComBase3::UploadFile(const char* plc_file, const char* local_file,
                                      int32_t* refusal) {
  TraceLine("CPLCComBase3: ->UploadFile(): pszPlc=%p, pszHost=%p", plc_file, local_file);
  if (plc_file == nullptr) {
    return EndFileOperation("UploadFile", FileOutcome::kBadArgument, refusal);
  }

  LocalFile local(local_file != nullptr ? local_file : plc_file, FileAccessMode::kWrite);
  FileOutcome outcome = local.is_open() ? Upload(plc_file, local.handle()) : FileOutcome::kRefused;
  if (!local.Close() && outcome == FileOutcome::kDone) outcome = FileOutcome::kRefused;
  return EndFileOperation("UploadFile", outcome, refusal);
}

FileOutcome CPLCComBase3::Upload(const char* plc_file, Handle local) {
  const auto file = v3::DecodeOpen(Call(v3::kOpenForReading, v3::EncodeOpen, plc_file, 0));
  if (!file) return FileOutcome::kUnanswered;
  const bool opened = file->result == ERR_OK;
  if (!file->handle) return FileOutcome::kRefused;
  if (file->handle == 0) return opened ? FileOutcome::kDone : FileOutcome::kRefused;

  const FileOutcome transfer = opened && file->size
                                   ? ReceiveChunks(*file->handle, *file->size, local)
                                   : FileOutcome::kRefused;
  return CloseFile(*file->handle, plc_file, transfer);
}

FileOutcome CPLCComBase3::ReceiveChunks(uint32_t handle, uint32_t size, Handle local) {
  for (uint32_t remaining = size; remaining != 0;) {
    const auto chunks = v3::DecodeChunks(Call(v3::kReadChunk, v3::EncodeReadChunk, handle));
    if (!chunks) return FileOutcome::kUnanswered;

    const uint32_t before = remaining;
    for (const ByteView data : chunks->data) {
      if (data.size() > remaining ||
          SysFileWrite(local, data.data(), data.size(), nullptr) != data.size()) {
        return FileOutcome::kRefused;
      }
      remaining -= data.size();
    }
    if (chunks->failed || remaining == before || chunks->last != (remaining == 0)) {
      return FileOutcome::kRefused;
    }
  }
  return FileOutcome::kDone;
}

DeviceResult CPLCComBase3::DownloadFile(const char* local_file, const char* plc_file,
                                        int32_t* refusal) {
  TraceLine("CPLCComBase3: ->DownloadFile(): pszHost=%p, pszPlc=%p", local_file, plc_file);
  if (local_file == nullptr) {
    return EndFileOperation("DownloadFile", FileOutcome::kBadArgument, refusal);
  }
  if (plc_file == nullptr) plc_file = local_file;

  const LocalFile local(local_file, FileAccessMode::kRead);
  const bool done = local.is_open() && Download(local.handle(), plc_file) == FileOutcome::kDone;
  // Whatever goes wrong, a download tells it in `refusal` alone.
  return EndFileOperation("DownloadFile", done ? FileOutcome::kDone : FileOutcome::kRefused,
                          refusal);
}

FileOutcome CPLCComBase3::Download(Handle local, const char* plc_file) {
  ResultCode measured = ERR_OK;
  const uint32_t size = SysFileGetSizeByHandle(local, &measured);
  if (measured != ERR_OK) return FileOutcome::kRefused;

  const auto file = v3::DecodeOpen(Call(v3::kOpenForWriting, v3::EncodeOpen, plc_file, size));
  if (!file) return FileOutcome::kUnanswered;
  const bool opened = file->result == ERR_OK;
  if (!file->handle) return FileOutcome::kRefused;
  if (file->handle == 0) return opened ? FileOutcome::kDone : FileOutcome::kRefused;

  const FileOutcome transfer =
      opened ? SendChunks(*file->handle, size, local) : FileOutcome::kRefused;
  return CloseFile(*file->handle, plc_file, transfer, kDownloadAccepted);
}

FileOutcome CPLCComBase3::SendChunks(uint32_t handle, uint32_t size, Handle local) {
  for (uint32_t remaining = size; remaining != 0;) {
    v3::Request request = Begin(v3::kWriteChunk);
    const ByteSpan chunk = v3::EncodeWriteChunk(request, handle, remaining);
    if (chunk.empty() || SysFileRead(local, chunk.data(), chunk.size(), nullptr) != chunk.size()) {
      return FileOutcome::kRefused;
    }
    const FileOutcome written = OutcomeOf(v3::DecodeWriteChunk(Send(request)));
    if (written != FileOutcome::kDone) return written;
    remaining -= chunk.size();
  }
  return FileOutcome::kDone;
}

// The kind of close tells the controller whether to keep what it was sent.
FileOutcome CPLCComBase3::CloseFile(uint32_t handle, const char* plc_file, FileOutcome transfer,
                                    uint16_t also_success) {
  const bool complete = transfer == FileOutcome::kDone;
  const auto result = v3::DecodeClose(Call(complete ? v3::kCloseComplete : v3::kCloseIncomplete,
                                           v3::EncodeClose, handle, plc_file));
  if (result && !complete) return transfer;
  return result == also_success ? FileOutcome::kDone : OutcomeOf(result);
}

FileOutcome CPLCComBase3::ChangeFiles(v3::Service service,
                                      std::initializer_list<const char*> names) {
  if (!AllGiven(names.begin(), names.size())) return FileOutcome::kBadArgument;
  return OutcomeOf(v3::DecodeChange(Call(service, v3::EncodeNames, names)));
}

DeviceResult CPLCComBase3::FileRename(const char* old_name, const char* new_name,
                                      int32_t* refusal) {
  TraceLine("CPLCComBase3: ->FileRename(): pszOldFile=%p, pszNewFile=%p", old_name, new_name);
  return EndFileOperation("FileRename", ChangeFiles(v3::kRenameFile, {old_name, new_name}),
                          refusal);
}

DeviceResult CPLCComBase3::FileDelete(const char* name, int32_t* refusal) {
  TraceLine("CPLCComBase3: ->FileDelete(): pszFile=%p", name);
  return EndFileOperation("FileDelete", ChangeFiles(v3::kDeleteFile, {name}), refusal);
}

DeviceResult CPLCComBase3::CreateDirectory(const char* name, int32_t* refusal) {
  TraceLine("CPLCComBase3: ->CreateDirectory(): pszDir=%p", name);
  return EndFileOperation("CreateDirectory", ChangeFiles(v3::kCreateDirectory, {name}), refusal);
}

DeviceResult CPLCComBase3::RenameDirectory(const char* old_name, const char* new_name,
                                           int32_t* refusal) {
  TraceLine("CPLCComBase3: ->RenameDirectory(): pszOldDir=%p, pszNewDir=%p", old_name, new_name);
  const FileOutcome outcome = ChangeFiles(v3::kRenameDirectory, {old_name, new_name});
  return EndFileOperation("RenameDirectory", outcome, refusal);
}

DeviceResult CPLCComBase3::DeleteDirectory(const char* name, int32_t* refusal) {
  TraceLine("CPLCComBase3: ->DeleteDirectory(): pszDir=%p", name);
  return EndFileOperation("DeleteDirectory", ChangeFiles(v3::kDeleteDirectory, {name}), refusal);
}

DeviceResult CPLCComBase3::ReadDirectory(std::unique_ptr<DirectoryList>* list, const char* base,
                                         int32_t* refusal) {
  TraceLine("CPLCComBase3: ->ReadDirectory(): pszBaseDir=%p", base);
  if (list == nullptr) return ReportOutcome(FileOutcome::kBadArgument, refusal);
  auto listed = std::make_unique<DirectoryList>();
  const FileOutcome outcome = ListDirectory(base, listed.get());
  *list = outcome == FileOutcome::kDone ? std::move(listed) : nullptr;
  return ReportOutcome(outcome, refusal);
}

FileOutcome CPLCComBase3::ListDirectory(const char* base, DirectoryList* list) {
  v3::Reply reply = Call(v3::kListDirectory, v3::EncodeListing, base);
  uint32_t continuation = 0;
  size_t bytes = 0;
  int empty_pages = 0;
  while (auto page = v3::DecodeListing(reply)) {
    if (page->refused) return FileOutcome::kRefused;
    std::ranges::move(page->entries, std::back_inserter(list->entries));
    continuation = page->continuation.value_or(continuation);
    if (!page->more || continuation == 0) return FileOutcome::kDone;

    bytes += reply.size();
    if (page->entries.empty()) ++empty_pages;
    if (bytes > kMaxListingBytes || empty_pages > kMaxEmptyPages) return FileOutcome::kRefused;
    reply = Call(v3::kListDirectory, v3::EncodeContinuation, continuation);
  }
  return FileOutcome::kUnanswered;
}

}  // namespace obrinda
