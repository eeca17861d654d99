#include "arti/client/client.h"

#include <algorithm>

#include "arti/singleton_holder.h"
#include "arti/transport/factory.h"
#include "components/cmplog/cmplog.h"

namespace obrinda::arti {

ARTIClient& GetARTIClient() {
  static SingletonHolder<ARTIClient> holder;
  return holder.object;
}

ARTIChannelNumber ARTIClient::OpenChannel(const Target& target, int32_t buffer_size,
                                          Handle logger) {
  std::unique_lock guard(mutex_);
  AwaitClosingDrivers(guard, target);
  SharedDriver driver;
  if (const int32_t taken = TakeDriver(target, buffer_size, logger, &driver); taken < 0) {
    return taken;
  }
  const ARTIChannelNumber number =
      CatchingExhaustion(ARTI_ERR_MEMORYFATAL, [&] { return AddChannel(driver, target.route); });
  guard.unlock();
  if (number < 0) {
    LogAdd(nullptr, ComponentId::kCmpVelmor, kLogError, ERR_FAILED, 0,
           "ARTICLIENT: AddChannel failed, lChannel=%d", number);
    return ARTI_ERR_FAILED;
  }

  const int32_t opened = driver->Open();
  if (opened < 0) {
    LogAdd(nullptr, ComponentId::kCmpVelmor, kLogError, ERR_FAILED, 0,
           "ARTICLIENT: pDriver->Open failed, lResult=%d", opened);
    guard.lock();
    RemoveChannel(guard, number);
    return ARTI_ERR_FAILED;
  }
  guard.lock();
  channels_[number].open = true;
  return number;
}

int32_t ARTIClient::CloseChannel(ARTIChannelNumber number) {
  if (number < 0) return ARTI_ERR_BAD_CHANNEL;
  std::unique_lock guard(mutex_);
  if (!IsOpen(number)) return ARTI_ERR_FAILED;
  RemoveChannel(guard, number);
  return ARTI_OK;
}

void ARTIClient::CloseAll() {
  std::unique_lock guard(mutex_);
  for (ARTIChannelNumber number = 0; number < std::ssize(channels_); ++number) {
    if (IsOpen(number)) RemoveChannel(guard, number);
  }
}

std::shared_ptr<ARTIChannel> ARTIClient::Find(ARTIChannelNumber number) const {
  const std::lock_guard guard(mutex_);
  return IsOpen(number) ? channels_[number].channel : nullptr;
}

int32_t ARTIClient::TakeDriver(const Target& target, int32_t buffer_size, Handle logger,
                               SharedDriver* taken) {
  for (const SharedDriver& driver : drivers_) {
    // Were a broken driver handed out, two channels that reconnect in turn would keep it for ever.
    if (!InUse(*driver) || driver->mailbox().GetCommError() != ARTI_OK) continue;
    const Match match = driver->Matches(target);
    if (match == Match::kConflict) return ARTI_ERR_FAILED;
    if (match == Match::kSameTarget) *taken = driver;
  }
  if (*taken) return ARTI_OK;
  *taken = CreateDriver(target, logger);
  if (!*taken) return ARTI_ERR_NO_DRIVER;
  (*taken)->SetSizes(0, buffer_size);
  return ARTI_OK;
}

ARTIChannelNumber ARTIClient::AddChannel(const SharedDriver& driver, Route route) {
  auto channel = std::make_shared<ARTIChannel>(driver, route);
  auto entry = std::ranges::find_if(channels_, [](const Entry& it) { return !it.channel; });
  if (entry == channels_.end()) entry = channels_.emplace(entry);
  if (!InUse(*driver)) drivers_.push_back(driver);
  entry->channel = std::move(channel);
  return static_cast<ARTIChannelNumber>(entry - channels_.begin());
}

bool ARTIClient::IsOpen(ARTIChannelNumber number) const {
  return number >= 0 && number < std::ssize(channels_) && channels_[number].open;
}

bool ARTIClient::InUse(const ARTIDriver& driver) const {
  return std::ranges::any_of(channels_, [&](const Entry& entry) {
    return entry.channel && &entry.channel->driver() == &driver;
  });
}

// A serial port can't be opened while its last driver has it, and some controllers take only one
// connection.
void ARTIClient::AwaitClosingDrivers(std::unique_lock<std::mutex>& guard, const Target& target) {
  const auto in_the_way = [&](const SharedDriver& driver) {
    return !InUse(*driver) && driver->Matches(target) <= Match::kConflict;
  };
  while (true) {
    const auto found = std::ranges::find_if(drivers_, in_the_way);
    if (found == drivers_.end()) return;
    const SharedDriver closing = *found;
    guard.unlock();
    closing->Close();
    guard.lock();
    std::erase(drivers_, closing);
  }
}

void ARTIClient::RemoveChannel(std::unique_lock<std::mutex>& guard, ARTIChannelNumber number) {
  const std::shared_ptr<ARTIChannel> channel = std::exchange(channels_[number], {}).channel;
  ARTIDriver& driver = channel->driver();
  const bool last = !InUse(driver);
  guard.unlock();
  channel->Close();
  if (last) driver.Close();
  guard.lock();

  if (last) std::erase_if(drivers_, [&](const SharedDriver& it) { return it.get() == &driver; });
  if (drivers_.empty()) {
    drivers_ = std::vector<SharedDriver>();
    channels_ = std::vector<Entry>();
  }
}

}  // namespace obrinda::arti
