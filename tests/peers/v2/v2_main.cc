// The stand-in V2 controller as a program that runs the small plant.
#include <cstdio>
#include <map>

#include "tests/peers/common/program.h"
#include "tests/peers/v2/plant.h"
#include "tests/peers/v2/server.h"

namespace obrinda::peers::v2 {
namespace {

constexpr char kUsage[] = R"(Usage: stand_in_v2 [OPTION]...
Serves a stand-in V2 controller on 127.0.0.1 or a pseudo-terminal, until Ctrl-C.

  --link LINK       route (Level 2 Route, the default), level4, level2 or serial
  --port N          the TCP port (1200); 0 takes a free one
  --target N        the controller's target id on Level 2 Route (0)
  --big-endian      its byte order, also called Motorola
  --buffer-size N   its communication buffer, in bytes (131072)
  --variables N     adds the DINTs App.Main.v0, App.Main.v1, ...
  --seconds N       ends after so long
  --help            shows this text

Its first line tells the port or the device, once it listens. It ends with 1 when it could not
listen or a request was malformed. The plant's variables:

)";

// The number of variables and the lifetime that Run uses come from the base.
struct Arguments : CommonArguments {
  Link link = Link::kLevel2Route;
  uint16_t port = 1200;
  uint32_t target = 0;
  Options controller;
};

Link LinkNamed(std::string_view name) {
  const std::map<std::string_view, Link> links = {{"route", Link::kLevel2Route},
                                                  {"level4", Link::kLevel4},
                                                  {"level2", Link::kLevel2},
                                                  {"serial", Link::kSerial}};
  // Checked here so that the message names the word; at() alone would throw std::out_of_range
  // without it.
  if (!links.contains(name)) throw std::invalid_argument("unknown link " + std::string(name));
  return links.at(name);
}

Arguments Parse(std::span<char*> words) {
  Arguments arguments;
  // The callback answers false for an option that is not one of its own. It calls value() only
  // where the option takes a value, which --big-endian does not.
  ReadOptions(words, arguments, [&](const std::string& option, const auto& value) {
    if (option == "--link") {
      arguments.link = LinkNamed(value());
    } else if (option == "--port") {
      arguments.port = Number<uint16_t>(value());
    } else if (option == "--target") {
      arguments.target = Number<uint32_t>(value());
    } else if (option == "--big-endian") {
      arguments.controller.order = std::endian::big;
    } else if (option == "--buffer-size") {
      arguments.controller.buffer_size = Number<uint32_t>(value());
    } else {
      return false;
    }
    return true;
  });
  return arguments;
}

int Run(const Arguments& arguments) {
  const Cycle cycle;
  // Declared ahead of the server, which keeps a pointer to it and so must be destroyed first.
  Controller plc(PlantProject(arguments.variables), arguments.controller);
  // Before the server exists, so that no client meets a plant that has not been started.
  StartPlant(plc);
  const Server server({{&plc, arguments.target}}, arguments.link, {.port = arguments.port});
  if (arguments.link == Link::kSerial) {
    std::printf("listening on %s\n", server.device().c_str());
  } else {
    // Asks the server rather than the arguments, because with --port 0 the real port is known only
    // once it listens.
    std::printf("listening on 127.0.0.1:%u\n", server.port());
  }
  // Into a pipe, stdout is buffered in full, and a program waiting for this line to learn the port
  // would wait until the end.
  std::fflush(stdout);

  cycle.Run(arguments.lifetime, [&] { StepPlant(plc); });
  // A single complaint is enough for a 1, even if everything else was served well.
  return server.complaints().empty() ? 0 : 1;
}

}  // namespace
}  // namespace obrinda::peers::v2

int main(int count, char** words) {
  namespace peers = obrinda::peers;
  // Parse and Run are handed over as functions. Neither catches anything here, so an unknown link
  // or a port that can't be opened leaves them as an exception.
  return peers::StandInMain("stand_in_v2", peers::v2::kUsage, std::span(words, count),
                            peers::v2::Parse, peers::v2::Run);
}
