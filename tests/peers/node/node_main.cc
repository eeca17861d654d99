// The stand-in node as a program, with one controller that runs the small plant.
#include <filesystem>

#include "tests/peers/common/program.h"
#include "tests/peers/node/node.h"
#include "tests/peers/node/serial_link.h"
#include "tests/peers/node/shm_link.h"
#include "tests/peers/v3/plant.h"

namespace obrinda::peers::v3 {
namespace {

constexpr char kUsage[] = R"(Usage: stand_in_node [OPTION]...
Serves a stand-in V3 controller as a node of the V3 network, over UDP on 127.0.0.1, until Ctrl-C.

  --shared-memory N   in place of UDP, with the address N; an even one can be reached
  --serial PATH       in place of UDP, on a pseudo-terminal to which PATH becomes a link
  --name NAME         the node's name (plc)
  --variables N       adds the DINTs App.Main.v0, App.Main.v1, ...
  --seconds N         ends after so long
  --help              shows this text

Its first line tells the node's address, once it listens. It ends with 1 when it could not listen or
a request was malformed. The plant's variables:

)";

struct Arguments : CommonArguments {
  std::optional<uint8_t> shm_address;
  std::string serial_path;
  Options controller;
};

Arguments Parse(std::span<char*> words) {
  Arguments arguments;
  ReadOptions(words, arguments, [&](const std::string& option, const auto& value) {
    if (option == "--shared-memory") {
      arguments.shm_address = Number<uint8_t>(value());
    } else if (option == "--serial") {
      arguments.serial_path = value();
    } else if (option == "--name") {
      arguments.controller.identity.node_name = value();
    } else {
      return false;
    }
    return true;
  });
  return arguments;
}

// Null for UDP.
std::unique_ptr<NodeLink> MakeLink(const Arguments& arguments) {
  if (arguments.shm_address) return std::make_unique<ShmLink>(ShmOptions{arguments.shm_address});
  if (arguments.serial_path.empty()) return nullptr;
  auto link = std::make_unique<SerialLink>();
  std::filesystem::create_symlink(link->path(), arguments.serial_path);
  return link;
}

int Run(const Arguments& arguments) {
  const Cycle cycle;
  Controller plc(PlantProject(arguments.variables), arguments.controller);
  StartPlant(plc);
  const Node node(plc, {}, MakeLink(arguments));
  std::printf("listening at %s\n", node.address_text().c_str());
  std::fflush(stdout);

  cycle.Run(arguments.lifetime, [&] { StepPlant(plc); });
  if (!arguments.serial_path.empty()) std::filesystem::remove(arguments.serial_path);
  return node.complaints().empty() ? 0 : 1;
}

}  // namespace
}  // namespace obrinda::peers::v3

int main(int count, char** words) {
  namespace peers = obrinda::peers;
  return peers::StandInMain("stand_in_node", peers::v3::kUsage, std::span(words, count),
                            peers::v3::Parse, peers::v3::Run);
}
