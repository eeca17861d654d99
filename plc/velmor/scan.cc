// The search for controllers, on a device that is made for it alone.
#include "plc/devices/factory.h"
#include "plc/velmor/operation.h"

namespace obrinda {
namespace {

constexpr Task::Options kScanTask{.name = "VelmorScan", .priority = kThreadPriority};

}  // namespace

int Connection::StartScan(const GatewayConnection* gateway) {
  scan_task_.Join();
  PlcConfig config{.interface_type = gateway != nullptr ? IT_GATEWAY3 : IT_ARTI3,
                   .logging = trace_.on(),
                   .log_filter = trace_.filter()};
  if (gateway != nullptr) config.gateway = *gateway;
  Log(kLogInfo, "CVelmor: Interface: %s used for NetworkScan",
      gateway != nullptr ? "IT_GATEWAY3" : "IT_ARTI3");
  const std::shared_ptr device = MakeDevice({.config = config, .logger = trace_.logger()});
  if (!device) return RESULT_FAILED;

  // A device can't be deleted from its own last callback, so a task waits to do that.
  auto keep_device = [this, alive = shared_from_this(), kept = device]() mutable {
    while (scan_task_.Sleep(platform::kForever)) continue;
    kept.reset();
  };
  if (scan_task_.Start(kScanTask, std::move(keep_device)) != ERR_OK) return RESULT_FAILED;

  const DeviceResult result = device->ScanNetwork(this, OnScanRecord);
  if (result == kDeviceOk) return RESULT_OK;
  if (result == kDeviceScanBusy) return RESULT_SCAN_ACTIVE;
  return result == kDeviceNotSupported ? RESULT_NOT_SUPPORTED : RESULT_FAILED;
}

void Connection::OnScanRecord(void* connection, PlcScanResult* record) {
  Connection& self = *static_cast<Connection*>(connection);
  if (record->result != kDeviceOk) {
    record->result = record->result == kDeviceScanEnded ? RESULT_TIMEOUT : RESULT_FAILED;
  }
  const bool last = record->last != 0;
  CNotifyCallback* callback = self.plc_found_;
  if (callback == nullptr) return;
  if (!self.scan_orphaned_) {
    self.scan_notifier_ = std::this_thread::get_id();
    callback->Notify(self.owner_, NOTIFY_PLC_FOUND, reinterpret_cast<intptr_t>(record));
    self.scan_notifier_ = std::thread::id();
  }
  if (last) self.EndScan();
}

// In this order, since the task may hold the last reference. The next scan waits for the task.
void Connection::EndScan() {
  plc_found_ = nullptr;
  scan_task_.RequestStop();
}

void Connection::AwaitScan() {
  // The scan can't end while its callback waits here, so it goes on with nobody listening.
  if (scan_notifier_ == std::this_thread::get_id()) {
    scan_orphaned_ = true;
    return;
  }
  if (plc_found_ != nullptr) Log(kLogInfo, "CVelmor: wait for finishing last scan...");
  scan_task_.Join();
}

}  // namespace obrinda

int CVelmor::ScanNetwork(const GatewayConnection* gateway, CNotifyCallback* found) {
  const obrinda::Operation op(
      connection_, "ScanNetwork(pGatewayConnection=%p, pPlcFoundCallback=%p)", gateway, found);
  const auto answer = [&op](int result) {
    return op.AnswerWithLine(result, "CVelmor: <-ScanNetwork(lResult=%d)", result);
  };
  if (op->runtime_.start_result != ERR_OK) return answer(RESULT_RUNTIME_START_FAILED);
  if (found == nullptr) return answer(RESULT_INVALID_PARAMETER);
  CNotifyCallback* none = nullptr;
  if (!op->plc_found_.compare_exchange_strong(none, found)) return answer(RESULT_SCAN_ACTIVE);

  const int result =
      obrinda::CatchingExhaustion(RESULT_FAILED, [&] { return op->StartScan(gateway); });
  if (result != RESULT_OK) {
    op->scan_task_.Stop();
    op->plc_found_ = nullptr;
  }
  return answer(result);
}
