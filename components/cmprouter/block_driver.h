// What all block drivers share. The router calls a driver's send callback under its own lock, so a
// driver registers, unregisters and hands over packets only while it holds no lock that the
// callback takes. The router's CH_EXIT comes before the drivers': state that a driver keeps until
// then outlives every call of its callback.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "components/cmprouter/cmprouter.h"
#include "components/systask/task.h"
#include "support/text.h"

namespace obrinda {

// For the links whose nodes are numbered by one byte.
inline NetworkAddress OneByteAddress(uint8_t node) { return {.length = 1, .bytes = {node}}; }

// The name is cut to what the record holds.
inline NetworkInterfaceInfo DescribeLink(NetworkSendCallback send, uint32_t driver_handle,
                                         uint32_t address_bits, const NetworkAddress& local_address,
                                         std::string_view name) {
  NetworkInterfaceInfo info{.send = send,
                            .driver_handle = driver_handle,
                            .address_bits = address_bits,
                            .local_address = local_address};
  CopyText(info.name, name);
  return info;
}

// A link's registration with the router, for one thread at a time. Destroying it leaves the
// registration to the router's own stop.
class RouterLink : Pinned {
 public:
  // Ends an earlier registration first.
  ResultCode Register(const NetworkInterfaceInfo& info) {
    Unregister();
    uint32_t handle = 0;
    const ResultCode result = RouterRegisterNetworkInterface(&info, &handle);
    if (result == ERR_OK) handle_ = handle;
    return result;
  }

  void Unregister() {
    if (const auto handle = std::exchange(handle_, {})) RouterUnregisterNetworkInterface(*handle);
  }

  // Dropped while the link is not registered. The router changes the packet in place.
  void Deliver(const NetworkAddress& sender, ByteSpan packet) const {
    if (!handle_) return;
    RouterHandleData(*handle_, sender, packet.data(), static_cast<uint32_t>(packet.size()));
  }

  bool registered() const { return handle_.has_value(); }

 private:
  std::optional<uint32_t> handle_;
};

// Starts a driver's task. False when there is none to be had: the driver then works in the cyclic
// hook.
template <typename Body>
bool StartDriverTask(Task& task, const Task::Options& options, Body body) {
  return CatchingExhaustion(false, [&] { return task.Start(options, std::move(body)) == ERR_OK; });
}

}  // namespace obrinda
