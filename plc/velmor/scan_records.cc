#include "plc/velmor/scan_records.h"

#include <utility>

#include "support/scope.h"

namespace obrinda {
namespace {

// Keeps null as null: a record names no text where it has none.
template <typename Char>
const Char* Keep(std::basic_string<Char>& copy, const Char* text) {
  if (text == nullptr) return nullptr;
  copy = text;
  return copy.c_str();
}

}  // namespace

ScanRecordCopy::ScanRecordCopy(const PlcScanResult& record) : record_(record) {
  record_.address = Keep(address_, record.address);
  record_.parent_address = Keep(parent_address_, record.parent_address);
  record_.node_name = Keep(node_name_, record.node_name);
  record_.device_name = Keep(device_name_, record.device_name);
  record_.vendor_name = Keep(vendor_name_, record.vendor_name);
}

void ScanRecords::Add(const PlcScanResult& record) {
  std::list<ScanRecordCopy> added;
  const bool copied = CatchingExhaustion(false, [&] {
    added.emplace_back(record);
    return true;
  });
  const std::lock_guard guard(mutex_);
  if (copied) {
    records_.splice(records_.end(), added);
  } else if (record.last != 0) {
    lost_end_ = true;
  }
}

ScanRecords::Taken ScanRecords::Take() {
  Taken taken;
  const std::lock_guard guard(mutex_);
  taken.records.splice(taken.records.end(), records_);
  taken.lost_end = std::exchange(lost_end_, false);
  return taken;
}

}  // namespace obrinda
