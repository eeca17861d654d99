// The exported functions that write a file to the controller.
#include <algorithm>
#include <string>

#include "arti/client/client.h"
#include "arti/client/services.h"
#include "components/sysevent/sysevent.h"
#include "components/sysfile/file.h"

namespace obrinda::arti {
namespace {

constexpr size_t kLargestFile = INT32_MAX;

struct Destination {
  uint32_t flags;
  uint32_t timeout_ms;
  std::string name;
};

template <typename Body>
int32_t WithAccess(ARTIChannel& channel, Body body) {
  if (const int32_t entered = channel.EnterAccess(); entered < 0) return entered;
  const ScopeExit leave([&] { channel.LeaveAccess(); });
  return CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&]() -> int32_t { return body(); });
}

int32_t WriteBlock(ARTIChannel& channel, const Destination& to, ByteView block, bool first) {
  const int32_t sent = SendRequest(
      channel, to.flags | ARTI_SYNCHRONOUS, to.timeout_ms,
      [&](ByteWriter& out) { EncodeWriteFile(block, first ? to.name.c_str() : nullptr, out); });
  return sent < 0 ? sent : ExpectResult(channel, kControllerDone);
}

// This and the next want the access lock held.
int32_t WriteData(ARTIChannel& channel, const Destination& to, ByteView data) {
  channel.WithTransfer(
      [&](Transfer& it) { it = {.total = static_cast<int32_t>(data.size()), .running = true}; });
  const ScopeExit end([&] { channel.WithTransfer([](Transfer& it) { it.running = false; }); });
  for (size_t done = 0; done < data.size();) {
    if (!channel.WithTransfer([](Transfer& it) { return it.running; })) return ARTI_ERR_STOPPED;
    const ByteView block = data.subspan(done, std::min(data.size() - done, kFullFileBlock));
    if (const int32_t result = WriteBlock(channel, to, block, done == 0); result < 0) return result;
    done += block.size();
    channel.WithTransfer([&](Transfer& it) { it.done = static_cast<int32_t>(done); });
  }
  return ARTI_OK;
}

int32_t WriteLocalFile(ARTIChannel& channel, const Destination& to, const std::string& name) {
  std::string content;
  if (ReadWholeFile(name, kLargestFile, &content) != ERR_OK) {
    return File(name, FileAccessMode::kRead) ? ARTI_ERR_MEMORYFATAL : ARTI_ERR_NO_FILE;
  }
  return content.empty() ? ARTI_ERR_NO_FILE : WriteData(channel, to, AsBytes(content));
}

// The result is stored under the access lock, so that it can't pass for that of the next transfer.
int32_t Download(ARTIChannel& channel, const Destination& to, const std::string& name) {
  const int32_t entered = channel.EnterAccess();
  const ScopeExit leave([&] {
    if (entered == ARTI_OK) channel.LeaveAccess();
  });
  const int32_t result = CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&] {
    return entered == ARTI_OK ? WriteLocalFile(channel, to, name) : entered;
  });
  return channel.WithTransfer([&](Transfer& it) { return it.result = result; });
}

int32_t StartDownload(ARTIChannel& channel, Destination to, std::string name, Handle event) {
  return WithAccess(channel, [&] {
    const int32_t started =
        channel.StartDownload([&channel, to = std::move(to), name = std::move(name), event] {
          Download(channel, to, name);
          SysEventSet(event);
        });
    // Until the thread gets going, the transfer before it must not show as this one.
    if (started == ARTI_OK) channel.WithTransfer([](Transfer& it) { it = {}; });
    return started;
  });
}

int32_t StateOf(const Transfer& transfer) {
  if (transfer.total == 0) return ARTI_TRANSFER_NONE;
  if (transfer.running) return ARTI_TRANSFER_RUNNING;
  return transfer.done == transfer.total ? ARTI_TRANSFER_COMPLETE : ARTI_TRANSFER_BROKEN;
}

int32_t PercentOf(const Transfer& transfer) {
  if (transfer.total == 0) return 0;
  return static_cast<int32_t>(int64_t{transfer.done} * 100 / transfer.total);
}

}  // namespace

extern "C" {

OBRINDA_API int32_t ARTIPutFile(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                const char* local_name, const char* controller_name) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (local_name == nullptr || controller_name == nullptr) return ARTI_ERR_FAILED;
    return WithAccess(it, [&] {
      return WriteLocalFile(it, {flags, timeout_ms, controller_name}, local_name);
    });
  });
}

OBRINDA_API int32_t ARTIPutFileData(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                    const void* data, int32_t size, const char* controller_name) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (data == nullptr || size < 0 || controller_name == nullptr) return ARTI_ERR_FAILED;
    return WithAccess(it, [&] {
      return WriteData(it, {flags, timeout_ms, controller_name}, AsBytes(data, size));
    });
  });
}

OBRINDA_API int32_t ARTIPutFileExt(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                   const char* local_name, const char* controller_name,
                                   ObrindaHandle event) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    const bool at_once = event == kInvalidHandle;
    if (local_name == nullptr || controller_name == nullptr) {
      if (at_once) it.WithTransfer([](Transfer& transfer) { transfer.result = ARTI_ERR_FAILED; });
      return ARTI_ERR_FAILED;
    }
    const Destination to{flags, timeout_ms, controller_name};
    return at_once ? Download(it, to, local_name) : StartDownload(it, to, local_name, event);
  });
}

OBRINDA_API int32_t ARTIResultPutFileExt(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) {
    return it.WithTransfer([](Transfer& transfer) { return transfer.result; });
  });
}

OBRINDA_API int32_t ARTIGetTransferState(ARTIChannelNumber channel, int32_t* percent,
                                         int32_t* total_size) {
  return WithChannel(channel, [&](ARTIChannel& it) -> int32_t {
    if (percent == nullptr) return ARTI_ERR_FAILED;
    const Transfer transfer = it.WithTransfer([](Transfer& now) { return now; });
    *percent = PercentOf(transfer);
    if (total_size != nullptr) *total_size = transfer.total;
    return StateOf(transfer);
  });
}

OBRINDA_API int32_t ARTIStopTransfer(ARTIChannelNumber channel) {
  return WithChannel(channel, [](ARTIChannel& it) {
    it.WithTransfer([](Transfer& transfer) { transfer.running = false; });
    return ARTI_OK;
  });
}

}  // extern "C"

}  // namespace obrinda::arti
