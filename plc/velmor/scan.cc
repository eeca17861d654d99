// The search for controllers, on a device that is made for it alone.
#include "plc/devices/factory.h"
#include "plc/velmor/operation.h"
#include "plc/velmor/scan_records.h"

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

  // The task hands the records to the caller, and then deletes the device, which can't be deleted
  // from its own last callback. A failed start stops it before any record came.
  auto deliver = [this, alive = shared_from_this(), kept = device]() mutable {
    while (DeliverScanRecords() && scan_task_.Sleep(platform::kForever)) continue;
    kept.reset();
  };
  if (scan_task_.Start(kScanTask, std::move(deliver)) != ERR_OK) return RESULT_FAILED;

  const DeviceResult result = device->ScanNetwork(this, OnScanRecord);
  if (result == kDeviceOk) return RESULT_OK;
  if (result == kDeviceScanBusy) return RESULT_SCAN_ACTIVE;
  return result == kDeviceNotSupported ? RESULT_NOT_SUPPORTED : RESULT_FAILED;
}

// On the thread of the network, which may hold the gateway client's or the router's lock: the
// record only changes hands here.
void Connection::OnScanRecord(void* connection, PlcScanResult* record) {
  Connection& self = *static_cast<Connection*>(connection);
  if (record->result != kDeviceOk) {
    record->result = record->result == kDeviceScanEnded ? RESULT_TIMEOUT : RESULT_FAILED;
  }
  self.scan_records_.Add(*record);
  self.scan_task_.Wake();
}

bool Connection::DeliverScanRecords() {
  ScanRecords::Taken taken = scan_records_.Take();
  for (ScanRecordCopy& copy : taken.records) {
    PlcScanResult* const record = copy.record();
    NotifyPlcFound(*record);
    if (record->last != 0) {
      EndScan();
      return false;
    }
  }
  if (!taken.lost_end) return true;
  PlcScanResult failed{.result = RESULT_FAILED, .last = 1};
  NotifyPlcFound(failed);
  EndScan();
  return false;
}

void Connection::NotifyPlcFound(PlcScanResult& record) {
  CNotifyCallback* const callback = plc_found_;
  if (callback != nullptr && !scan_orphaned_) {
    callback->Notify(owner_, NOTIFY_PLC_FOUND, reinterpret_cast<intptr_t>(&record));
  }
}

void Connection::EndScan() { plc_found_ = nullptr; }

void Connection::AwaitScan() {
  // The scan can't end while its callback waits here, so it goes on with nobody listening.
  if (scan_task_.IsCurrent()) {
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
