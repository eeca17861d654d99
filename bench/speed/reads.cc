// Steady reads by handle, and what a connection costs between them.
#include <cstring>
#include <ctime>
#include <thread>

#include "bench/speed/bare_client.h"
#include "bench/speed/meter.h"
#include "bench/speed/table.h"

namespace obrinda::bench {
namespace {

using namespace std::chrono_literals;
using peers::Require;

constexpr size_t kFew = 100;
constexpr size_t kMany = 10'000;
constexpr double kMicro = 1e6;
constexpr double kNano = 1e9;
constexpr double kPercent = 100;

// The library and its baseline take turns, so that a busy moment of the machine hits both.
constexpr int kRounds = 40;
constexpr double kRoundSeconds = 0.025;

constexpr auto kCycle = 10ms;
// A read that waits for the cycle loses half of it on average.
constexpr double kNoCycleMicroseconds = kCycle / 1us / 2.0;
// Two keep-alives fall within it.
constexpr auto kIdleTime = 8s;

// The first variables of a station, each of which holds its own index.
class ReadList {
 public:
  ReadList(CVelmor& plc, const Names& names, size_t count) : plc_(plc) {
    handle_ = plc_.SyncReadVarsFromPlc(PointersTo(names).data(), count, &values_, &count_);
    Require(handle_ != 0 && count_ == count, "a list can't be defined");
    // Buffers reach their size.
    Read();
  }

  void Read() {
    Require(plc_.SyncReadVarsFromPlc(handle_, &values_, &count_) == RESULT_OK, "a read failed");
  }

  void Check() const {
    for (uint32_t i = 0; i < count_; ++i) {
      Require(values_[i]->valid != 0 && std::memcmp(values_[i]->data, &i, sizeof i) == 0,
              "a wrong value was read");
    }
  }

  // The lesser of two counts, since every few seconds the library looks for new adapters.
  double AllocationsPerRead() {
    constexpr int kReads = 20;
    const auto reads = [this] {
      for (int i = 0; i < kReads; ++i) Read();
    };
    return static_cast<double>(std::min(CountAllocations(reads), CountAllocations(reads))) / kReads;
  }

 private:
  CVelmor& plc_;
  VarListHandle handle_ = 0;
  VarValue** values_ = nullptr;
  uint32_t count_ = 0;
};

template <typename Reader>
void TimeRound(Reader& reader, std::vector<double>& times) {
  for (double spent = 0; spent < kRoundSeconds; spent += times.back()) {
    times.push_back(SecondsOf([&] { reader.Read(); }));
  }
}

void ConnectAtOnce(CVelmor& plc) {
  Require(plc.Connect(CVelmor::kInfinite, nullptr, true) == RESULT_OK, "no connection");
}

template <typename Kind>
void MeasureReadsOf(Table& table) {
  const Names names = NumberedNames(kMany);
  const auto station = MakeStandIn<Kind>(names);
  for (int32_t index = 0; const std::string& name : names) station->Set(name, index++);
  CVelmor plc(&station->config, &station->device, OBRINDA_INVALID_HANDLE);
  ConnectAtOnce(plc);
  ReadList many(plc, names, kMany);
  ReadList few(plc, names, kFew);
  const auto bare = BareClient::Mimic(*station);
  Require(bare->Read() > kFew * sizeof(int32_t), "the bare client got no values");

  std::vector<double> few_times;
  std::vector<double> bare_times;
  std::vector<double> many_times;
  for (int round = 0; round < kRounds; ++round) {
    TimeRound(few, few_times);
    TimeRound(*bare, bare_times);
    TimeRound(many, many_times);
    few.Check();
    many.Check();
  }
  Require(station->complaints().empty(), "the stand-in complains");

  const std::string& link = station->link_name;
  table.Add({link + ": read of 100, median", "µs", Median(few_times) * kMicro,
             Median(bare_times) * kMicro, Row::kRelative, 3, 2});
  table.Add({link + ": read of 100, 99th percentile", "µs", Percentile(few_times, 99) * kMicro,
             Percentile(bare_times, 99) * kMicro, Row::kAbsolute, kNoCycleMicroseconds});
  table.Add({link + ": per variable, read of 10,000 against 100", "ns",
             Median(many_times) * kNano / kMany, Median(few_times) * kNano / kFew, Row::kRelative,
             1});
  table.Add({link + ": allocations, read of 10,000 against 100", "", many.AllocationsPerRead(),
             few.AllocationsPerRead(), Row::kRelative, 1, 0});
}

// Answers the processor time of a thread that does nothing but wake for every cycle.
double SleepInCycles() {
  for (auto left = kIdleTime / kCycle; left > 0; --left) std::this_thread::sleep_for(kCycle);
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / kNano;
}

template <typename Kind>
void MeasureIdlenessOf(Table& table) {
  const auto station = MakeStandIn<Kind>(NumberedNames(kFew));
  CVelmor plc(&station->config, &station->device, OBRINDA_INVALID_HANDLE);
  ConnectAtOnce(plc);

  double baseline = 0;
  const double before = ProcessorSeconds();
  const double time = SecondsOf([&] { baseline = RunAs(kBaselineThread, SleepInCycles).get(); });
  const double used = ProcessorSeconds() - before;
  Require(used > 0, "the system tells no processor times");
  Require(plc.GetState() == STATE_RUNNING, "the idle connection was lost");
  table.Add({station->link_name + ": idle connection, of a core", "%", used / time * kPercent,
             baseline / time * kPercent, Row::kAbsolute, 1, 0.3});
}

}  // namespace

void MeasureReads(Table& table) {
  MeasureReadsOf<GatewayStation>(table);
  MeasureReadsOf<V2Station>(table);
  MeasureReadsOf<UdpStation>(table);
}

void MeasureIdleness(Table& table) {
  MeasureIdlenessOf<GatewayStation>(table);
  MeasureIdlenessOf<V2Station>(table);
  MeasureIdlenessOf<UdpStation>(table);
}

}  // namespace obrinda::bench
