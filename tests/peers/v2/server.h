// Stand-in V2 controllers behind one of the four links, on 127.0.0.1 or a pseudo-terminal.
//
//   v2::Controller plc(v2::NumberedProject(100));
//   v2::Server server(plc, v2::Link::kLevel2Route);  // target id 0, on server.port()
//   ...
//   EXPECT_THAT(server.complaints(), IsEmpty());
#pragma once

#include "tests/peers/common/pty.h"
#include "tests/peers/common/tcp_listener.h"
#include "tests/peers/v2/controller.h"
#include "tests/peers/v2/line.h"

namespace obrinda::peers::v2 {

// Numbered like the driver types.
enum class Link { kLevel2Route = 1, kLevel4 = 2, kLevel2 = 3, kSerial = 4 };

// A frame for an id and route word that no target has is malformed.
struct Target {
  Controller* controller = nullptr;  // outlives the server
  uint32_t id = 0;
  uint32_t route = 0;
};

struct ServerOptions {
  uint16_t port = 0;  // 0 takes a free one
  // Replies are cut into blocks of this size; by default 128 on Level 2, 0x20000 on Level 2 Route.
  std::optional<size_t> block_size;
};

// Start and Stop are for one thread at a time, the rest for any. A malformed frame earns a
// complaint and ends its connection.
class Server {
 public:
  // Both serve at once, and throw std::system_error when they can't.
  Server(Controller& controller, Link link, ServerOptions options = {})
      : Server({Target{&controller}}, link, options) {}
  // Links other than Level 2 Route reach the first target alone.
  explicit Server(std::vector<Target> targets, Link link = Link::kLevel2Route,
                  ServerOptions options = {});

  // 0 on the serial link.
  uint16_t port() const { return listener_ ? listener_->port() : 0; }
  // The path for OBRINDA_COMn; empty on the other links.
  std::string device() const { return pty_ ? pty_->path() : ""; }

  // As though the controllers were switched off, and on again at the same port or device. They
  // keep their values and files.
  void Stop() { listener_ ? listener_->Stop() : pty_->Stop(); }
  void Start() { listener_ ? listener_->Start() : pty_->Start(); }
  void Restart() {
    Stop();
    Start();
  }
  // Closes the connections, and goes on listening.
  void HangUp() { listener_ ? listener_->HangUp() : pty_->HangUp(); }

  Line& line() { return line_; }

  // Its own, and those of its controllers.
  std::vector<std::string> complaints() const;
  // Of TCP.
  int accepted() const { return listener_ ? listener_->accepted() : 0; }
  int open_connections() const { return listener_ ? listener_->open_connections() : 0; }

 private:
  void Serve(Stream& stream);

  const std::vector<Target> targets_;
  const Link link_;
  const ServerOptions options_;
  Line line_;
  Complaints complaints_;
  bool line_served_ = false;  // the serial link's thread alone

  // One of the two. They come last, so that their threads end first.
  std::optional<TcpListener> listener_;
  std::optional<Pty> pty_;
};

}  // namespace obrinda::peers::v2
