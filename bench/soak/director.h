// Upsets one station and its connections at random, and sees to it that they all come back.
#pragma once

#include <chrono>
#include <deque>
#include <random>

#include "bench/soak/client.h"

namespace obrinda::bench {

using Clock = std::chrono::steady_clock;

// How long a connection may take to come back, or to end.
inline constexpr std::chrono::seconds kPatience{60};

// For one thread at a time.
class Director {
 public:
  struct Record {
    int restarts = 0;
    int project_changes = 0;
    int connection_stops = 0;
    Clock::duration slowest_return{};
    Clock::duration slowest_stop{};
  };

  // Gives the station its project, and starts so many connections of each kind.
  Director(std::unique_ptr<Station> station, int drivers, int velmors, uint32_t seed);

  // Afterwards all connections work, unless there is a finding.
  void UpsetUntil(Clock::time_point end);
  void StopAll();

  const Station& station() const { return *station_; }
  const Tally& tally() const { return tally_; }
  const Record& record() const { return record_; }
  size_t connections() const { return seats_.size(); }

 private:
  void Upset();
  void RestartStation(bool cycle_connection);
  void ChangeProject();
  void Stop(size_t index);
  void CycleConnection();
  void AwaitAll();
  size_t Below(size_t limit) { return random_() % limit; }
  void PauseUpTo(std::chrono::milliseconds longest);

  const std::unique_ptr<Station> station_;
  std::mt19937 random_;
  Names names_;
  Tally tally_;
  Record record_;
  std::deque<Seat> seats_;
  std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace obrinda::bench
