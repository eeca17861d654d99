// soak [MINUTES [SEED]]: sixteen connections while their peers restart and they themselves are
// stopped and started, across the wrap of the millisecond counter. Fails on a wrong value, a write
// reported wrongly, a connection that does not come back or end, and growth.
#include <cstdio>
#include <future>
#include <list>

#include "bench/soak/director.h"
#include "bench/usage.h"
#include "platform/clock.h"
#include "tests/harness/isolation.h"
#include "tests/harness/process.h"

namespace obrinda::bench {
namespace {

using namespace std::chrono_literals;
using Directors = std::list<Director>;

constexpr double kDefaultMinutes = 20;
constexpr double kMostMinutes = 7 * 24 * 60;
constexpr int kPhases = 10;
// The allocator's caches fill in the first moments, so those say nothing of growth.
constexpr auto kWarmUp = 55s;
constexpr size_t kCompared = 3;
constexpr size_t kKiB = 1024;
// The stand-ins' buffers and the allocator's caches for each thread come and go.
constexpr size_t kHeapSlack = 128 * kKiB;

struct Sample {
  size_t threads = SIZE_MAX;
  size_t descriptors = SIZE_MAX;
  size_t heap = SIZE_MAX;
};

double Seconds(Clock::duration time) { return std::chrono::duration<double>(time).count(); }

Directors Cast(uint32_t seed) {
  using peers::v2::Link;
  const Names none;
  // The first director starts the runtime.
  auto serial = std::make_unique<V2Station>(none, Link::kSerial);
  Directors directors;
  directors.emplace_back(std::make_unique<UdpStation>(none), 0, 3, seed++);
  directors.emplace_back(std::make_unique<GatewayStation>(none), 3, 2, seed++);
  directors.emplace_back(std::make_unique<V2Station>(none, Link::kLevel2Route), 3, 2, seed++);
  directors.emplace_back(std::make_unique<V2Station>(none, Link::kLevel4), 0, 1, seed++);
  directors.emplace_back(std::make_unique<V2Station>(none, Link::kLevel2), 0, 1, seed++);
  directors.emplace_back(std::move(serial), 0, 1, seed);
  return directors;
}

// A thread that hangs can't be joined, so the process ends there, with a core to look at.
template <typename Work>
void SideBySide(Directors& directors, Clock::time_point end, const Work& work) {
  std::vector<std::future<void>> running;
  for (Director& director : directors) {
    running.push_back(std::async(std::launch::async, work, std::ref(director)));
  }
  const auto limit = std::max(end, Clock::now()) + 3 * kPatience;
  for (auto done = running.begin(); const Director& director : directors) {
    if (done->wait_until(limit) == std::future_status::timeout) {
      std::fprintf(stderr, "%s: a connection never ended\n", director.station().link_name.c_str());
      std::abort();
    }
    done++->get();
  }
}

// The least of several looks, which leaves out what is only passing.
Sample TakeSample() {
  constexpr int kLooks = 10;
  Sample least;
  for (int look = 0; look < kLooks; ++look) {
    std::this_thread::sleep_for(50ms);
    least.threads = std::min<size_t>(least.threads, test::ThreadCount());
    least.descriptors = std::min<size_t>(least.descriptors, test::DescriptorCount());
    least.heap = std::min(least.heap, HeapInUse());
  }
  return least;
}

Sample PrintSample(const std::string& moment) {
  const Sample sample = TakeSample();
  std::printf("| %s | %u | %zu | %zu | %zu | %zu |\n", moment.c_str(), platform::TickCount(),
              sample.threads, sample.descriptors, sample.heap / kKiB, ResidentBytes() / kKiB);
  return sample;
}

// Whether each of the last samples lies above all of the first.
bool Grew(std::span<const Sample> samples, size_t Sample::*figure, size_t slack = 0) {
  if (samples.size() < 2 * kCompared) return false;
  return std::ranges::min(samples.last(kCompared), {}, figure).*figure >
         std::ranges::max(samples.first(kCompared), {}, figure).*figure + slack;
}

int Findings(const Directors& directors) {
  int findings = 0;
  for (const Director& director : directors) findings += director.tally().findings;
  return findings;
}

void PrintRecords(const Directors& directors) {
  std::puts(
      "\n| link | connections | restarts | new projects | stops | values | writes "
      "| slowest return | slowest stop | findings |\n|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|");
  for (const Director& director : directors) {
    const Director::Record& record = director.record();
    const Tally& tally = director.tally();
    std::printf("| %s | %zu | %d | %d | %d | %jd | %jd | %.1f s | %.1f s | %d |\n",
                director.station().link_name.c_str(), director.connections(), record.restarts,
                record.project_changes, record.connection_stops, intmax_t{tally.values},
                intmax_t{tally.writes}, Seconds(record.slowest_return),
                Seconds(record.slowest_stop), tally.findings.load());
  }
  std::puts("");
}

bool Expect(bool condition, const char* otherwise) {
  if (!condition) std::printf("Failed: %s.\n", otherwise);
  return condition;
}

bool Soak(std::chrono::milliseconds length, uint32_t seed) {
  // The counter wraps in the middle of a phase.
  const auto phase_length = length / kPhases;
  platform::AdvanceTicks(0U - platform::TickCount() - (length / 2 - phase_length / 2).count());
  const uint32_t first_tick = platform::TickCount();
  const auto start = Clock::now();

  std::puts("| after | ticks | threads | descriptors | heap, KiB | resident, KiB |");
  std::puts("|--:|--:|--:|--:|--:|--:|");
  // A sanitizer starts a thread of its own along with the first of ours.
  std::thread([] {}).join();
  const Sample before = PrintSample("nothing");
  Directors directors = Cast(seed);
  std::vector<Sample> samples;
  for (int phase = 1; phase <= kPhases && Findings(directors) == 0; ++phase) {
    const auto end = start + phase * phase_length;
    SideBySide(directors, end, [end](Director& director) { director.UpsetUntil(end); });
    const auto elapsed = Clock::now() - start;
    const Sample sample = PrintSample(std::to_string(elapsed / 1s) + " s");
    if (elapsed > kWarmUp) samples.push_back(sample);
  }
  SideBySide(directors, Clock::now(), [](Director& director) { director.StopAll(); });
  PrintRecords(directors);
  bool passed = Expect(Findings(directors) == 0, "there are findings");
  directors.clear();

  const Sample after = TakeSample();
  passed = passed && Expect(platform::TickCount() < first_tick, "the counter did not wrap");
  passed &= Expect(!Grew(samples, &Sample::threads), "the threads grew");
  passed &= Expect(!Grew(samples, &Sample::descriptors), "the descriptors grew");
  passed &= Expect(!Grew(samples, &Sample::heap, kHeapSlack), "the heap grew");
  passed &= Expect(after.threads <= before.threads, "a thread was left behind");
  passed &= Expect(after.descriptors <= before.descriptors, "a descriptor was left behind");
  if (samples.size() < 2 * kCompared) std::puts("The run was too short to show growth.");
  if (passed) std::puts("Passed.");
  return passed;
}

}  // namespace
}  // namespace obrinda::bench

int main(int argc, char** argv) {
  namespace bench = obrinda::bench;
  const double minutes = argc > 1 ? std::strtod(argv[1], nullptr) : bench::kDefaultMinutes;
  const uint32_t seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : std::random_device()();
  if (argc > 3 || !(minutes >= 1 && minutes <= bench::kMostMinutes)) {
    std::fputs("usage: soak [MINUTES [SEED]], for a minute to a week\n", stderr);
    return 2;
  }
  const obrinda::test::Isolation isolation;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Soak of %g minutes, seed %u.\n\n", minutes, seed);
  const std::chrono::duration<double, std::ratio<60>> length(minutes);
  return bench::Soak(duration_cast<std::chrono::milliseconds>(length), seed) ? 0 : 1;
}
