// What the configuration says about the link to a V2 controller, and about its symbol files.
#pragma once

#include <string>

#include "obrinda/arti.h"
#include "obrinda/plc_config.h"
#include "plc/config/plc_ini.h"

namespace obrinda {

// An empty text means none.
struct ArtiLinkConfig {
  static ArtiLinkConfig FromIni(const PlcIni& ini);
  static ArtiLinkConfig FromRecords(const PlcConfig* config, const PlcDeviceDesc* device);
  // Level 2 Route to a controller on this machine.
  static ArtiLinkConfig Local();

  // It points to the address, and so is good for as long as this record is.
  ARTIDriverDesc Description() const;

  uint32_t driver_type = 0;
  std::string address;
  uint16_t port = 0;
  uint16_t ping = 1;
  uint32_t target_id = 0;
  ARTISerialParams serial{};

  bool motorola = false;
  uint16_t hw_type = 0;
  uint32_t max4version = 0;

  std::string symbol_file;  // On the controller.
  std::string project_path;
  std::string symbol_directory;
  bool direct_addresses_only = false;
};

}  // namespace obrinda
