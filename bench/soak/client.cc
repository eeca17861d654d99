#include "bench/soak/client.h"

#include <cstdio>
#include <cstring>
#include <stop_token>
#include <thread>

#include "support/text.h"
#include "tests/host/rig/scripted_host.h"

namespace obrinda::bench {
namespace {

using test::ScriptedHost;

constexpr std::chrono::milliseconds kPause{20};
constexpr uint32_t kTimeoutMs = 3000;
constexpr int32_t kReconnectMs = 500;

int32_t NumberAt(const uint8_t* data) {
  int32_t number = 0;
  std::memcpy(&number, data, sizeof number);
  return number;
}

// The inputs never have the same value twice, so that one that is stale or misplaced shows.
int32_t InputValue(int32_t serial, size_t index) {
  return static_cast<int32_t>(static_cast<uint32_t>(serial) * Seat::kVariables + index);
}

void ChangeInputs(Seat& seat) {
  const int32_t serial = ++seat.serial;
  for (size_t i = 0; i < seat.inputs.size(); ++i) {
    seat.station.Set(seat.inputs[i], InputValue(serial, i));
  }
}

void Compare(Seat& seat, const char* what, const std::string& name, int32_t value) {
  const int32_t truth = seat.station.Get(name);
  if (value == truth) return;
  seat.tally.Finding(seat.station,
                     Format("%s was %s as %d, but is %d", name.c_str(), what, value, truth));
}

void CheckRead(Seat& seat, const std::string& name, const uint8_t* data) {
  Compare(seat, "read", name, NumberAt(data));
  ++seat.tally.values;
}

void CheckWritten(Seat& seat, int32_t value) {
  Compare(seat, "reported written", seat.target, value);
  ++seat.tally.writes;
}

// Acts between the driver's passes, on the host's thread: a pass that read is followed by a write.
class DriverClient final : public Client {
 public:
  explicit DriverClient(Seat& seat) : seat_(seat), host_(comdrv_main, Script()) {}
  ~DriverClient() override {
    host_.Stop();
    for (const std::string& text : host_.complaints()) seat_.tally.Finding(seat_.station, text);
  }

 private:
  ScriptedHost::Script Script() {
    return {.parameters = seat_.station.host_parameters,
            .items = seat_.inputs,
            .on_value =
                [this](auto&, const auto& name, const auto& value) {
                  CheckRead(seat_, name, value.data());
                  ++values_;
                },
            .on_status = [this](auto& host, auto) { EndPass(host); }};
  }

  void EndPass(ScriptedHost& host) {
    if (write_.valid() && write_.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
        write_.get().front() == COMDRV_ITEM_OK) {
      CheckWritten(seat_, seat_.serial);
      ++seat_.rounds;
    }
    if (std::exchange(values_, 0) != seat_.inputs.size() || write_.valid()) return;
    ChangeInputs(seat_);
    write_ = host.Write({{seat_.target, test::BytesOf(seat_.serial.load())}});
    std::this_thread::sleep_for(kPause);
  }

  Seat& seat_;
  size_t values_ = 0;
  std::future<ScriptedHost::WriteResults> write_;
  ScriptedHost host_;
};

PlcConfig Impatient(PlcConfig config) {
  config.timeout = kTimeoutMs;
  config.tries = 1;
  config.reconnecttime = kReconnectMs;
  return config;
}

class VelmorClient final : public Client, private CNotifyCallback {
 public:
  explicit VelmorClient(Seat& seat) : seat_(seat) {}

 private:
  void Run(const std::stop_token& stop) {
    // As a host would end a connection from another thread: whatever this one waits for then ends.
    const std::stop_callback end(stop, [this] { plc_.Disconnect(); });
    plc_.Connect(kTimeoutMs, nullptr, true);
    for (; !stop.stop_requested(); std::this_thread::sleep_for(kPause)) {
      if (plc_.GetState() != STATE_RUNNING) continue;
      KeepCyclicList();
      ChangeInputs(seat_);
      if (Read() && Write() && updated_.exchange(false)) ++seat_.rounds;
    }
    plc_.Disconnect();
    if (list_ != 0) plc_.SyncReadVarsFromPlcReleaseValues(list_);
  }

  bool Read() {
    VarValue** values = nullptr;
    uint32_t count = 0;
    if (list_ == 0) {
      list_ = plc_.SyncReadVarsFromPlc(names_.data(), names_.size(), &values, &count);
    } else if (plc_.SyncReadVarsFromPlc(list_, &values, &count) != RESULT_OK) {
      plc_.SyncReadVarsFromPlcReleaseValues(std::exchange(list_, 0));
    }
    size_t valid = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (values[i]->valid == 0) continue;
      CheckRead(seat_, seat_.inputs[i], values[i]->data);
      ++valid;
    }
    return valid == names_.size();
  }

  bool Write() {
    const char* name = seat_.target.c_str();
    const int32_t value = seat_.serial;
    const void* data = &value;
    if (plc_.SyncWriteVarsToPlc(&name, 1, &data) != RESULT_OK) return false;
    CheckWritten(seat_, value);
    return true;
  }

  void KeepCyclicList() {
    if (plc_.IsCycVarListValid(cyclic_)) return;
    plc_.CycDeleteVarList(cyclic_);
    cyclic_ = plc_.CycDefineVarList(names_.data(), names_.size(), 2 * kPause.count(), this);
  }

  // The inputs change meanwhile. Each must be one that the variable has had since the last update.
  int Notify(CVelmor* plc, NotifyKind, intptr_t list) override {
    VarValue** values = nullptr;
    uint32_t count = 0;
    if (plc->CycReadVars(list, &values, &count) != RESULT_OK) return 0;
    const int32_t newest = seat_.serial;
    for (uint32_t i = 0; i < count; ++i) {
      if (values[i]->valid == 0) continue;
      const int32_t value = NumberAt(values[i]->data);
      if (value % Seat::kVariables != i || value < InputValue(oldest_, i) ||
          value > InputValue(newest, i)) {
        seat_.tally.Finding(seat_.station, Format("%s was updated to %d", names_[i], value));
      }
      ++seat_.tally.values;
    }
    // The newest may not have reached every input yet.
    oldest_ = newest - 1;
    updated_ = true;
    return 1;
  }

  Seat& seat_;
  const std::vector<const char*> names_ = PointersTo(seat_.inputs);
  const PlcConfig config_ = Impatient(seat_.station.config);
  CVelmor plc_{&config_, &seat_.station.device, OBRINDA_INVALID_HANDLE};
  VarListHandle list_ = 0;
  CycVarListHandle cyclic_ = 0;
  int32_t oldest_ = 0;  // under the online access
  std::atomic<bool> updated_ = false;
  std::jthread thread_{[this](const std::stop_token& stop) { Run(stop); }};
};

}  // namespace

void Tally::Finding(const Station& station, const std::string& text) {
  constexpr int kMostPrinted = 20;
  if (++findings > kMostPrinted) return;
  std::fprintf(stderr, "%s: %s\n", station.link_name.c_str(), text.c_str());
}

std::unique_ptr<Client> Client::Start(Seat& seat) {
  ChangeInputs(seat);
  if (seat.through_driver) return std::make_unique<DriverClient>(seat);
  return std::make_unique<VelmorClient>(seat);
}

}  // namespace obrinda::bench
