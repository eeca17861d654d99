// What a peer found wrong with the requests that it got. A test ends by expecting none.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace obrinda::peers {

// For any thread.
class Complaints {
 public:
  // It is printed too, for the programs and tests that never ask.
  void Add(std::string text) {
    const std::lock_guard guard(mutex_);
    if (texts_.size() == kMostKept) return;
    std::fprintf(stderr, "stand-in complains: %s\n", text.c_str());
    texts_.push_back(std::move(text));
  }

  std::vector<std::string> List() const {
    const std::lock_guard guard(mutex_);
    return texts_;
  }

 private:
  static constexpr size_t kMostKept = 100;

  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace obrinda::peers
