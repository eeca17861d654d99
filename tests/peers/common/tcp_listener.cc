/*
 * Accepts loopback connections on one thread and runs the handler for each on another. Start opens
 * the socket and the accepting thread; Accept adds a list entry with a stream and a thread, and
 * Run clears the stream when the handler is done. The entry itself stays until a later accept or
 * Stop joins its thread. The mutex guards the list and the count, and the handler runs without it.
 */
#include "tests/peers/common/tcp_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace obrinda::peers {
namespace {

void Enable(int socket, int level, int option) {
  const int on = 1;
  setsockopt(socket, level, option, &on, sizeof on);
}

class TcpStream : public Stream {
 public:
  explicit TcpStream(int socket) : socket_(socket) { Enable(socket, IPPROTO_TCP, TCP_NODELAY); }
  ~TcpStream() override { close(socket_); }

  bool Write(OctetView octets) override {
    while (!octets.empty()) {
      const ssize_t sent =
          TEMP_FAILURE_RETRY(send(socket_, octets.data(), octets.size(), MSG_NOSIGNAL));
      if (sent < 0) return false;
      octets = octets.subspan(sent);
    }
    return true;
  }

 private:
  size_t Receive(std::span<uint8_t> into) override {
    const ssize_t received = TEMP_FAILURE_RETRY(recv(socket_, into.data(), into.size(), 0));
    return std::max<ssize_t>(received, 0);
  }
  // Only shuts down: a close here would free the descriptor's number while the serving thread may
  // still use it.
  void Interrupt() override { shutdown(socket_, SHUT_RDWR); }

  const int socket_;
};

}  // namespace

TcpListener::TcpListener(Handler handler, uint16_t port)
    : handler_(std::move(handler)), port_(port) {
  Start();
}

void TcpListener::Start() {
  if (socket_ >= 0) return;
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Enable(socket_, SOL_SOCKET, SO_REUSEADDR);
  sockaddr_in address{
      .sin_family = AF_INET, .sin_port = htons(port_), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  auto* name = reinterpret_cast<sockaddr*>(&address);
  socklen_t size = sizeof address;
  if (bind(socket_, name, size) != 0 || listen(socket_, SOMAXCONN) != 0 ||
      getsockname(socket_, name, &size) != 0) {
    const int error = errno;
    // Back to -1, so that Start can be tried again and Stop has nothing to do.
    close(std::exchange(socket_, -1));
    throw std::system_error(error, std::generic_category(), "port " + std::to_string(port_));
  }
  // Not written at a restart, when other threads may be reading it.
  if (port_ == 0) port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

void TcpListener::Stop() {
  if (socket_ < 0) return;
  shutdown(socket_, SHUT_RDWR);
  // The acceptor ends before the descriptor is closed, and adds no entry after this.
  acceptor_.join();
  close(std::exchange(socket_, -1));

  HangUp();
  // Joined without the mutex, which Run takes at its end.
  for (Connection& connection : connections_) connection.thread.join();
  const std::lock_guard guard(mutex_);
  connections_.clear();
}

void TcpListener::HangUp() {
  const std::lock_guard guard(mutex_);
  for (Connection& connection : connections_) {
    if (connection.stream) connection.stream->Close();
  }
}

int TcpListener::accepted() const {
  const std::lock_guard guard(mutex_);
  return accepted_;
}

int TcpListener::open_connections() const {
  const std::lock_guard guard(mutex_);
  return std::ranges::count_if(
      connections_, [](const Connection& connection) { return connection.stream != nullptr; });
}

void TcpListener::Accept() {
  for (;;) {
    const int socket = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0 && errno == EINVAL) return;  // shut down by Stop
    if (socket < 0) continue;

    const std::lock_guard guard(mutex_);
    connections_.remove_if([](Connection& connection) {
      // A null stream was cleared under this mutex, so the thread has no lock left to wait for and
      // the join is short.
      if (!connection.stream) connection.thread.join();
      return !connection.stream;
    });
    ++accepted_;
    Connection& connection = connections_.emplace_back();
    connection.stream = std::make_unique<TcpStream>(socket);
    // The list keeps the entry's address while others come and go. The mutex is still held, so Run
    // can't mark the entry finished before its thread is stored.
    connection.thread = std::thread([this, &connection] { Run(connection); });
  }
}

void TcpListener::Run(Connection& connection) {
  handler_(*connection.stream);
  const std::lock_guard guard(mutex_);
  connection.stream.reset();
}

}  // namespace obrinda::peers
