#include "arti/client/channel.h"

namespace obrinda::arti {
namespace {

constexpr uint32_t kDownloadThreadPriority = 128;

}  // namespace

int32_t ARTIChannel::StartDownload(std::function<void()> body) {
  const std::lock_guard guard(mutex_);
  if (subscriber_.closed) return ARTI_ERR_BAD_CHANNEL;
  downloads_.remove_if([](const Task& download) { return !download.running(); });
  const ResultCode started =
      downloads_.emplace_back().Start({"DownloadThread", kDownloadThreadPriority}, std::move(body));
  return started == ERR_OK ? ARTI_OK : ARTI_ERR_FAILED;
}

void ARTIChannel::Close() {
  driver_->Detach(subscriber_);
  // They need the mutex to end, so they are joined after it is left.
  std::list<Task> ending;
  const std::lock_guard guard(mutex_);
  ending.swap(downloads_);
}

}  // namespace obrinda::arti
