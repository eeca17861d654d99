/*
 * Accepts streams on a TCP listener or a pseudo-terminal and runs each through the protocol of the
 * chosen link. Serve turns a Malformed into a complaint and returns, and complaints() adds those
 * of the controllers.
 */
#include "tests/peers/v2/server.h"

#include "tests/peers/v2/links.h"

namespace obrinda::peers::v2 {

Server::Server(std::vector<Target> targets, Link link, ServerOptions options)
    : targets_(std::move(targets)), link_(link), options_(options) {
  const auto serve = [this](Stream& stream) { Serve(stream); };
  if (link == Link::kSerial) {
    pty_.emplace(serve);
  } else {
    listener_.emplace(serve, options.port);
  }
}

std::vector<std::string> Server::complaints() const {
  std::vector<std::string> all = complaints_.List();
  for (const Target& target : targets_) {
    std::ranges::move(target.controller->complaints(), std::back_inserter(all));
  }
  return all;
}

void Server::Serve(Stream& stream) {
  const Connection connection{stream, targets_, line_, options_.block_size,
                              link_ == Link::kSerial && std::exchange(line_served_, true)};
  try {
    if (link_ == Link::kLevel2Route) {
      ServeLevel2Route(connection);
    } else if (link_ == Link::kLevel4) {
      ServeLevel4(connection);
    } else {
      ServeLevel2(connection);
    }
  } catch (const Malformed& malformed) {
    complaints_.Add(std::string("V2 link: ") + malformed.what());
  }
}

}  // namespace obrinda::peers::v2
