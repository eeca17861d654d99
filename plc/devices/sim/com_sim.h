// The device of IT_SIMULATION, which takes its symbols from the ".SDB" file of a V2 project.
#pragma once

#include "arti/symbolic/sdb_file.h"
#include "plc/devices/simulation.h"

namespace obrinda {

class CPLCComSim : public SimulationDevice {
 public:
  CPLCComSim(const PlcIni& ini, Handle logger) : SimulationDevice(ini, logger) {}
  CPLCComSim(const PlcConfig* config, Handle logger) : SimulationDevice(config, logger) {}

  DeviceResult CheckProjectIds() override;

  // Clears every value. A load that fails changes nothing.
  DeviceResult LoadSymbols() override;
  DeviceResult DeleteSymbols() override;
  DeviceResult GetSymbols(const SymbolListEntry** entries, uint32_t* count) override;

  DeviceResult WriteVars(const char* const* names, uint32_t count,
                         const void* const* values) override;

  // Tests neither the file size nor the checksum. The symbols get type codes, and no swap unit.
  virtual bool ParseBinarySymFile(ByteView image, symbolic::SymbolFile* file,
                                  uint16_t* highest_area);
  virtual bool SortSymbolList(SymbolList* list);

 private:
  uint32_t ValueSize(const SymbolListEntry& symbol) const override;
  void WriteCell(uint32_t index, const void* value) override;

  bool LoadFile(const std::string& path);
};

}  // namespace obrinda
