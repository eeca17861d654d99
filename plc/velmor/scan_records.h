// The records of a network scan on their way from the thread of the network, which finds them
// while it holds locks of its own, to the scan's task, which hands them to the caller with none.
#pragma once

#include <list>
#include <mutex>
#include <string>

#include "obrinda/plc_info.h"
#include "support/scope.h"

namespace obrinda {

// A record with its own copies of the texts, which the finder's live only for its call.
class ScanRecordCopy : Pinned {
 public:
  explicit ScanRecordCopy(const PlcScanResult& record);

  // Points into this copy.
  PlcScanResult* record() { return &record_; }

 private:
  std::string address_;
  std::string parent_address_;
  std::u16string node_name_;
  std::u16string device_name_;
  std::u16string vendor_name_;
  PlcScanResult record_;
};

// Its lock is held only to add or take records, never while one is handed on.
class ScanRecords : Pinned {
 public:
  // A record that can't be copied for want of memory is lost, as it would be on the network. The
  // last one is not: the caller then gets a closing record that says the scan failed.
  void Add(const PlcScanResult& record);

  struct Taken {
    std::list<ScanRecordCopy> records;  // In the order in which they came.
    bool lost_end = false;              // After them.
  };
  // What has come, the loss of the last record included.
  Taken Take();

 private:
  std::mutex mutex_;
  std::list<ScanRecordCopy> records_;  // Guarded by mutex_.
  bool lost_end_ = false;              // Guarded by mutex_.
};

}  // namespace obrinda
