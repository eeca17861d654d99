#include "bench/soak/director.h"

#include <thread>

#include "support/text.h"
#include "tests/harness/process.h"

namespace obrinda::bench {

using namespace std::chrono_literals;

Director::Director(std::unique_ptr<Station> station, int drivers, int velmors, uint32_t seed)
    : station_(std::move(station)),
      random_(seed),
      names_(NumberedNames((drivers + velmors) * Seat::kVariables)) {
  station_->ChangeProject(names_);
  for (auto first = names_.begin(); first != names_.end(); first += Seat::kVariables) {
    seats_.emplace_back(*station_, tally_, std::ssize(seats_) < drivers,
                        std::span(first, Seat::kVariables));
    clients_.push_back(Client::Start(seats_.back()));
  }
}

void Director::UpsetUntil(Clock::time_point end) {
  while (Clock::now() < end && tally_.findings == 0) {
    PauseUpTo(2s);
    Upset();
    AwaitAll();
  }
}

void Director::StopAll() {
  for (size_t i = 0; i < clients_.size(); ++i) Stop(i);
  for (const std::string& text : station_->complaints()) tally_.Finding(*station_, text);
}

void Director::Upset() {
  enum Kind { kRestart, kRestartTwice, kCycleDuringRestart, kCycle, kChangeProject, kKinds };
  switch (Below(kKinds)) {
    case kRestartTwice:
      RestartStation(false);
      PauseUpTo(1s);
      [[fallthrough]];
    case kRestart:
      return RestartStation(false);
    case kCycleDuringRestart:
      return RestartStation(true);
    case kCycle:
      return CycleConnection();
    default:
      return ChangeProject();
  }
}

// Some outages are shorter than a time-out, and some longer.
void Director::RestartStation(bool cycle_connection) {
  station_->Kill();
  PauseUpTo(Below(2) == 0 ? 50ms : 5s);
  if (cycle_connection) CycleConnection();
  station_->Revive();
  ++record_.restarts;
}

// The variables move, so that whoever keeps their former places reads the wrong ones.
void Director::ChangeProject() {
  std::ranges::shuffle(names_, random_);
  station_->ChangeProject(names_);
  ++record_.project_changes;
}

void Director::Stop(size_t index) {
  const auto start = Clock::now();
  clients_[index].reset();
  record_.slowest_stop = std::max(record_.slowest_stop, Clock::now() - start);
  ++record_.connection_stops;
}

void Director::CycleConnection() {
  const size_t index = Below(clients_.size());
  Stop(index);
  PauseUpTo(200ms);
  clients_[index] = Client::Start(seats_[index]);
}

void Director::AwaitAll() {
  const auto start = Clock::now();
  // The round that is under way may have begun before the upset.
  std::vector<int> goals;
  for (const Seat& seat : seats_) goals.push_back(seat.rounds + 2);
  for (size_t i = 0; i < seats_.size(); ++i) {
    if (test::Eventually([&] { return seats_[i].rounds >= goals[i]; }, kPatience)) continue;
    return tally_.Finding(*station_, Format("connection %zu never came back", i));
  }
  record_.slowest_return = std::max(record_.slowest_return, Clock::now() - start);
}

void Director::PauseUpTo(std::chrono::milliseconds longest) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Below(longest.count())));
}

}  // namespace obrinda::bench
