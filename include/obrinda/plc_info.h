// What CVelmor's services tell about a controller and its network.
#ifndef OBRINDA_PLC_INFO_H_
#define OBRINDA_PLC_INFO_H_

#include <array>
#include <string>
#include <vector>

#include "obrinda/base.h"

// As GetPlcStatus reports it; a controller may report other values too.
enum PlcStatus : int32_t {
  PLC_STATUS_RUN = 0,
  PLC_STATUS_STOP = 1,
  PLC_STATUS_BREAKPOINT = 2,
  PLC_STATUS_UNKNOWN = 255,
};

// Numbers and texts are passed on as the controller gives them.
struct PrjInfo {
  uint32_t project_id = 0;
  uint32_t value = 0;
  std::array<std::string, 5> texts;  // The project's name first.
};

struct AppInfo {
  uint32_t value = 0;
  std::array<std::string, 5> texts;
};

struct DirectoryEntry {
  uint32_t is_directory = 0;
  std::string name;
};

struct DirectoryList {
  std::vector<DirectoryEntry> entries;
};

// One node found by a network scan, or the scan's end. The texts last as long as the callback.
struct PlcScanResult {
  int32_t result = 0;  // RESULT_OK for a node; at the end RESULT_TIMEOUT, or RESULT_FAILED.
  int32_t last = 0;    // 1 in the final record.
  const char* address = nullptr;
  const char* parent_address = nullptr;  // Empty when the node has no parent.
  const char16_t* node_name = nullptr;
  const char16_t* device_name = nullptr;
  const char16_t* vendor_name = nullptr;
  uint32_t values[3] = {};  // Of the node's description, unchanged.
  uint16_t short_value = 0;
};

#endif  // OBRINDA_PLC_INFO_H_
