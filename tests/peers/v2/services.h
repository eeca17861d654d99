// What the services of a stand-in V2 controller work on.
#pragma once

#include <map>

#include "tests/peers/v2/controller.h"
#include "tests/peers/v2/image.h"

namespace obrinda::peers::v2 {

struct State {
  Image image;
  // Without its variables, which the image has.
  Project project;
  RunState run_state = kRunning;
  // Shared with the sessions that read them.
  std::map<std::string, std::shared_ptr<Octets>> files;
  std::vector<Address> invalid;
};

// One request, read up to behind the service's byte, and its reply, which is still empty.
struct Call {
  State& state;
  const Options& options;
  Session& session;
  Unpacker in;
  Packer out;
};

// Both answer false for a service that is not theirs, and throw Malformed.
bool ServeProject(uint8_t service, Call& call);
bool ServeFiles(uint8_t service, Call& call);

}  // namespace obrinda::peers::v2
