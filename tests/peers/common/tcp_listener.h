// Serves TCP connections on loopback, each on a thread of its own.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/peers/common/stream.h"

namespace obrinda::peers {

// Start and Stop are for one thread at a time, the rest for any.
class TcpListener {
 public:
  // The connection is closed when the handler returns.
  using Handler = std::function<void(Stream&)>;

  // Listens at once; port 0 takes a free one. Throws std::system_error, as does Start.
  explicit TcpListener(Handler handler, uint16_t port = 0);
  ~TcpListener() { Stop(); }

  uint16_t port() const { return port_; }

  // As though the peer were killed: connections are closed, and new ones refused.
  void Stop();
  // Listens on the same port again.
  void Start();
  // Closes the connections, and goes on listening.
  void HangUp();

  int accepted() const;
  int open_connections() const;

 private:
  struct Connection {
    std::unique_ptr<Stream> stream;  // null once the handler has returned
    std::thread thread;
  };

  void Accept();
  void Run(Connection& connection);

  const Handler handler_;
  uint16_t port_;
  int socket_ = -1;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::list<Connection> connections_;
  int accepted_ = 0;
};

}  // namespace obrinda::peers
