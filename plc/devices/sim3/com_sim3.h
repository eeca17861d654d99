// The device of IT_SIMULATION3, whose project is the name of an XML symbol configuration. A
// structure or an array has a value of its own, apart from those of its members and elements.
#pragma once

#include "plc/devices/simulation.h"

namespace obrinda {

class CPLCComSim3 final : public SimulationDevice {
 public:
  CPLCComSim3(const PlcIni& ini, Handle logger);
  CPLCComSim3(const PlcConfig* config, const PlcDeviceDesc* device, Handle logger);
  CPLCComSim3(uint32_t id, Handle logger);

  DeviceResult CheckProjectIds() override { return kDeviceOk; }

  // Clears every value. A load that fails changes nothing.
  DeviceResult LoadSymbols() override;
  // Loads them first when there are none.
  DeviceResult GetSymbols(const SymbolListEntry** entries, uint32_t* count) override;
  bool IsSymbolListSorted() const override { return false; }

  std::unique_ptr<DeviceVarList> DefineVarList(const char* const* names, uint32_t count,
                                               bool detect_changes) override;
  // Of a string, only the text and its terminator are read and stored.
  DeviceResult WriteVars(const char* const* names, uint32_t count,
                         const void* const* values) override;

 private:
  std::optional<SymbolList> ReadSymbols(const std::string& path) const;

  bool expand_simple_arrays_ = true;
};

}  // namespace obrinda
