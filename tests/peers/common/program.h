// What the stand-ins' programs share: their arguments, their cycle and their exit codes.
#pragma once

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace obrinda::peers {

template <typename T>
T Number(std::string_view text, int base = 10) {
  T value{};
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value, base);
  if (error != std::errc() || end != last) {
    throw std::invalid_argument("'" + std::string(text) + "' is no number that fits");
  }
  return value;
}

// Takes the text up to the separator, and the separator, off the front.
std::string_view Field(std::string_view& text, char separator) {
  const std::string_view field = text.substr(0, text.find(separator));
  text.remove_prefix(std::min(field.size() + 1, text.size()));
  return field;
}

// Made before any thread starts, so that Ctrl-C and SIGTERM reach it alone.
class Cycle {
 public:
  Cycle() {
    sigemptyset(&stop_);
    sigaddset(&stop_, SIGINT);
    sigaddset(&stop_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_, nullptr);
  }

  // Takes ten steps a second, until a signal comes or the time is up.
  template <typename Step>
  void Run(std::optional<std::chrono::seconds> lifetime, const Step& step) const {
    constexpr timespec kPeriod{.tv_nsec = 100'000'000};
    const auto start = std::chrono::steady_clock::now();
    while (sigtimedwait(&stop_, nullptr, &kPeriod) < 0) {
      if (lifetime && std::chrono::steady_clock::now() - start > *lifetime) break;
      step();
    }
  }

 private:
  sigset_t stop_{};
};

// Answers what the body does, 2 when it finds the arguments wrong, and 1 for other exceptions.
template <typename Body>
int RunProgram(const char* name, const Body& body) {
  try {
    return body();
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "%s: %s; see --help\n", name, error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return 1;
  }
}

}  // namespace obrinda::peers
