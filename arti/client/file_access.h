// A controller keeps one open file for a link, however many channels share that, and only the first
// block of a transfer names it. So whoever moves a file holds the driver's access lock throughout.
#pragma once

#include "obrinda/arti.h"
#include "support/scope.h"

namespace obrinda::arti {

class FileAccess : Pinned {
 public:
  explicit FileAccess(ARTIChannelNumber channel)
      : channel_(channel), result_(ARTIEnterDriverAccess(channel)) {}
  ~FileAccess() {
    if (result_ == ARTI_OK) ARTILeaveDriverAccess(channel_);
  }

  int32_t result() const { return result_; }

 private:
  const ARTIChannelNumber channel_;
  const int32_t result_;
};

}  // namespace obrinda::arti
