// What the library costs, apart from the stand-ins in the same process. Threads are told apart by
// their names, which a thread hands down to those that it starts.
#pragma once

#include <pthread.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace obrinda::bench {

inline constexpr char kStandInThread[] = "stand-in";
inline constexpr char kBaselineThread[] = "baseline";

// Does the work on a thread of that name.
template <typename Work>
auto RunAs(const char* name, const Work& work) {
  return std::async(std::launch::async, [name, work] {
    pthread_setname_np(pthread_self(), name);
    return work();
  });
}

template <typename Kind, typename... Args>
std::unique_ptr<Kind> MakeStandIn(const Args&... args) {
  return RunAs(kStandInThread, [&] { return std::make_unique<Kind>(args...); }).get();
}

// Of all threads but those of the two names above.
size_t CountAllocations(const std::function<void()>& work);
double ProcessorSeconds();

template <typename Work>
double SecondsOf(const Work& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Percentile(std::vector<double> figures, size_t percent);
inline double Median(const std::vector<double>& figures) { return Percentile(figures, 50); }

}  // namespace obrinda::bench
