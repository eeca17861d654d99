// How the time of a symbol load grows with the project, and what the symbols take of the heap.
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/speed/meter.h"
#include "bench/speed/table.h"
#include "bench/station.h"
#include "bench/usage.h"

namespace obrinda::bench {
namespace {

using peers::Require;

constexpr size_t kSmallProject = 10'000;
constexpr size_t kLargeProject = 100'000;
constexpr int kLoadRounds = 7;
constexpr double kMilli = 1e3;
constexpr char kXmlFile[] = "plant.xml";

struct Loads {
  // Out of order, so that sorting is work.
  explicit Loads(size_t count) : names(NumberedNames(count)) {
    // The count is the seed, so runs with the same library sort the same order and their times can
    // be compared.
    std::ranges::shuffle(names, std::mt19937(count));
  }

  Names names;
  std::vector<double> seconds;
  std::vector<double> bytes;
};

void Load(const PlcConfig& config, const PlcDeviceDesc& device, Loads& loads) {
  CVelmor plc(&config, &device, OBRINDA_INVALID_HANDLE);
  plc.Connect(CVelmor::kInfinite, nullptr, false);
  // Taken after Connect, so that the memory of the connection is not charged to the symbols.
  const size_t heap = HeapInUse();
  const SymbolListEntry* symbols = nullptr;
  uint32_t count = 0;
  loads.seconds.push_back(SecondsOf([&] {
    Require(plc.LoadSymbols() == RESULT_OK && plc.GetAllItems(&symbols, &count) == RESULT_OK,
            "the symbols can't be loaded");
  }));
  loads.bytes.push_back(static_cast<double>(HeapInUse() - heap));
  SymbolListEntry symbol;
  // The right count could still hide wrong names, so one symbol is also looked up by name.
  Require(count == loads.names.size() && plc.GetItem(loads.names[0].c_str(), &symbol) == RESULT_OK,
          "symbols are missing");
}

// Before each load provide has to put a project with the given names where the client finds it.
// The current directory is emptied every time, so it must hold nothing that is still needed.
void MeasureLoads(Table& table, const std::string& source, const PlcConfig& config,
                  const PlcDeviceDesc& device, const std::function<void(const Names&)>& provide) {
  Loads small(kSmallProject);
  Loads large(kLargeProject);
  for (int round = 0; round < kLoadRounds; ++round) {
    for (Loads* loads : {&small, &large}) {
      // A local copy of the symbol file would spare its download.
      for (const auto& file : std::filesystem::directory_iterator(".")) remove_all(file);
      // Has to follow the clearing, because WriteXml puts its file into that same directory.
      provide(loads->names);
      Load(config, device, *loads);
    }
  }
  // Linear work takes 10 times as long for 10 times the symbols, so the aim of 11 leaves little
  // room for anything steeper.
  table.Add({source + ": load of 100,000 symbols against 10,000", "ms",
             Median(large.seconds) * kMilli, Median(small.seconds) * kMilli, Row::kRelative, 15,
             11});
  // The least that a symbol can take: 30 characters, the closing zero and the record. The row is
  // absolute, so this only feeds the printed ratio, while 400 and 200 bytes decide the verdict.
  const size_t name_and_record = large.names[0].size() + 1 + sizeof(SymbolListEntry);
  table.Add({source + ": memory per symbol", "bytes", Median(large.bytes) / kLargeProject,
             static_cast<double>(name_and_record), Row::kAbsolute, 400, 200});
}

void MeasureLoadsFrom(Table& table, const std::string& source, Station& station) {
  MeasureLoads(table, source, station.config, station.device,
               [&](const Names& names) { station.ChangeProject(names); });
}

void WriteXml(const Names& names) {
  std::ofstream file(kXmlFile);
  file << "<Symbolconfiguration><TypeList>\n"
          "<TypeSimple name='T_DINT' size='4' swapsize='4' typeclass='DInt' iecname='DINT'/>\n"
          "</TypeList><NodeList><Node name='App'><Node name='Plant'><Node name='Line'>\n";
  for (const std::string& name : names) {
    // The three nodes around it already give the path, so App.Plant.Line.variable_000007 is
    // written as variable_000007. Names under another path would end up under this one.
    file << "<Node name='" << name.substr(name.rfind('.') + 1)
         << "' type='T_DINT' access='ReadWrite'/>\n";
  }
  file << "</Node></Node></Node></NodeList></Symbolconfiguration>\n";
}

}  // namespace

void MeasureSymbolLoads(Table& table) {
  MeasureLoadsFrom(table, "V3", *MakeStandIn<GatewayStation>(Names()));
  MeasureLoadsFrom(table, "\".SDB\"", *MakeStandIn<V2Station>(Names()));
  // Needs no station: the symbols come from the file that WriteXml makes anew for each load.
  MeasureLoads(table, "XML", {.interface_type = IT_SIMULATION3, .project = kXmlFile}, {}, WriteXml);
}

}  // namespace obrinda::bench
