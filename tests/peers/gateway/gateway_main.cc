// The stand-in gateway as a program, with one controller that runs the small plant.
#include <cstdio>

#include "tests/peers/common/program.h"
#include "tests/peers/gateway/shm_gateway.h"
#include "tests/peers/gateway/tcp_gateway.h"
#include "tests/peers/v3/plant.h"

namespace obrinda::peers::v3 {
namespace {

constexpr char kUsage[] = R"(Usage: stand_in_gateway [OPTION]...
Serves a stand-in V3 controller through a stand-in gateway on 127.0.0.1, until Ctrl-C.

  --port N               the TCP port (1217); 0 takes a free one
  --shared-memory        serves the comm driver "SharedMemory" in place of TCP
  --address A            the controller's address (0001), such as 000A.0B01
  --name NAME            its node name (plc)
  --big-endian           its byte order
  --user NAME:PASSWORD   admits this user alone; may be repeated
  --variables N          adds the DINTs App.Main.v0, App.Main.v1, ...
  --gateway-version M.N  the version that the gateway speaks (1.0)
  --seconds N            ends after so long
  --help                 shows this text

Its first line tells the port, once it listens. It ends with 1 when it could not listen or a
request was malformed. The plant's variables:

)";

struct Arguments : CommonArguments {
  uint16_t port = 1217;
  bool shared_memory = false;
  Address address{0x0001};
  Options controller;
  GatewayOptions gateway;
};

Arguments Parse(std::span<char*> words) {
  Arguments arguments;
  ReadOptions(words, arguments, [&](const std::string& option, const auto& value) {
    if (option == "--port") {
      arguments.port = Number<uint16_t>(value());
    } else if (option == "--shared-memory") {
      arguments.shared_memory = true;
    } else if (option == "--address") {
      arguments.address.clear();
      for (std::string_view text = value(); !text.empty();) {
        arguments.address.push_back(Number<uint16_t>(Field(text, '.'), 16));
      }
    } else if (option == "--name") {
      arguments.controller.identity.node_name = value();
    } else if (option == "--big-endian") {
      arguments.controller.order = std::endian::big;
    } else if (option == "--user") {
      std::string_view text = value();
      const std::string user(Field(text, ':'));
      arguments.controller.users[user] = text;
    } else if (option == "--gateway-version") {
      std::string_view text = value();
      arguments.gateway.version = {Number<uint16_t>(Field(text, '.')), Number<uint16_t>(text)};
    } else {
      return false;
    }
    return true;
  });
  return arguments;
}

int Run(const Arguments& arguments) {
  const Cycle cycle;
  Controller plc(PlantProject(arguments.variables), arguments.controller);
  StartPlant(plc);
  const auto serve = [&](const auto& gateway, const std::string& place) {
    std::printf("listening on %s\n", place.c_str());
    std::fflush(stdout);
    cycle.Run(arguments.lifetime, [&] { StepPlant(plc); });
    return gateway.complaints().empty() ? 0 : 1;
  };
  const std::vector<GatewayNode> nodes{{&plc, arguments.address}};
  if (arguments.shared_memory) {
    ShmGateway gateway(nodes, arguments.gateway);
    return serve(gateway, "shared memory");
  }
  TcpGateway gateway(nodes, arguments.gateway, arguments.port);
  return serve(gateway, "127.0.0.1:" + std::to_string(gateway.port()));
}

}  // namespace
}  // namespace obrinda::peers::v3

int main(int count, char** words) {
  namespace peers = obrinda::peers;
  return peers::StandInMain("stand_in_gateway", peers::v3::kUsage, std::span(words, count),
                            peers::v3::Parse, peers::v3::Run);
}
