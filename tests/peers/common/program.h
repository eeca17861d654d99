// What the stand-ins' programs share: their arguments, their cycle, their help and their exit
// codes.
#pragma once

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "tests/peers/common/plant.h"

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
inline std::string_view Field(std::string_view& text, char separator) {
  const std::string_view field = text.substr(0, text.find(separator));
  text.remove_prefix(std::min(field.size() + 1, text.size()));
  return field;
}

// The options that every stand-in takes.
struct CommonArguments {
  bool help = false;
  // Numbered DINTs beside the plant's variables.
  uint32_t variables = 0;
  std::optional<std::chrono::seconds> lifetime;
};

// Hands each option to `take`, with a function that takes the option's value off the words. `take`
// answers false for an option that it does not know; the common ones it leaves to this.
template <typename Take>
void ReadOptions(std::span<char*> words, CommonArguments& common, const Take& take) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string option = words[i];
    const auto value = [&]() -> std::string_view {
      if (++i == words.size()) throw std::invalid_argument(option + " needs a value");
      return words[i];
    };
    if (option == "--help") {
      common.help = true;
    } else if (option == "--variables") {
      common.variables = Number<int>(value());
    } else if (option == "--seconds") {
      common.lifetime = std::chrono::seconds(Number<uint32_t>(value()));
    } else if (!take(option, value)) {
      throw std::invalid_argument("unknown option " + option);
    }
  }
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

// The whole of a stand-in's main function. `parse` answers arguments derived from CommonArguments,
// and the help text ends with the plant's variables.
template <typename Parse, typename Serve>
int StandInMain(const char* name, const char* usage, std::span<char*> words, const Parse& parse,
                const Serve& serve) {
  return RunProgram(name, [&] {
    const auto arguments = parse(words.subspan(1));
    if (!arguments.help) return serve(arguments);
    std::printf("%s%s", usage, kPlantVariables);
    return 0;
  });
}

}  // namespace obrinda::peers
