/*
 * Serves the master end of a pseudo-terminal with a handler, over and over, on one background
 * thread. The constructor opens both ends and starts that thread. Run makes a new PtyStream for
 * each call of the handler, and HangUp closes the current one to make the handler return. The
 * mutex guards the stream pointer and the stop flag, which Run shares with the threads that call
 * Stop and HangUp.
 */
#include "tests/peers/common/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace obrinda::peers {
namespace {

class PtyStream : public Stream {
 public:
  explicit PtyStream(int master) : master_(master) {}
  ~PtyStream() override { close(interrupted_); }

  bool Write(OctetView octets) override {
    while (!octets.empty()) {
      if (!Await(POLLOUT)) return false;
      // The master is non-blocking, so a write may take a part or fail; a failure counts as 0
      // octets and leads back to the wait.
      octets = octets.subspan(std::max<ssize_t>(write(master_, octets.data(), octets.size()), 0));
    }
    return true;
  }

 private:
  size_t Receive(std::span<uint8_t> into) override {
    while (Await(POLLIN)) {
      const ssize_t received = read(master_, into.data(), into.size());
      if (received > 0) return received;
    }
    return 0;
  }
  void Interrupt() override { eventfd_write(interrupted_, 1); }

  bool Await(int16_t event) const {
    std::array<pollfd, 2> watched{{{interrupted_, POLLIN}, {master_, event}}};
    TEMP_FAILURE_RETRY(poll(watched.data(), watched.size(), -1));
    // The event counter is never read back to zero, so once Interrupt has run each later wait ends
    // at once, even if the master is ready too.
    return watched[0].revents == 0;
  }

  const int master_;
  const int interrupted_ = eventfd(0, EFD_CLOEXEC);
};

}  // namespace

Pty::Pty(Handler handler)
    : handler_(std::move(handler)),
      master_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  std::array<char, PATH_MAX> path{};
  if (master_ >= 0 && unlockpt(master_) == 0 && ptsname_r(master_, path.data(), path.size()) == 0) {
    slave_ = open(path.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  if (slave_ < 0) {
    const int error = errno;
    close(master_);
    throw std::system_error(error, std::generic_category(), "pseudo-terminal");
  }
  path_ = path.data();
  termios settings{};
  tcgetattr(slave_, &settings);
  // Without raw mode the terminal would echo the peer's octets back to it, and translate or hold
  // back others.
  cfmakeraw(&settings);
  tcsetattr(slave_, TCSANOW, &settings);
  Start();
}

Pty::~Pty() {
  Stop();
  close(slave_);
  close(master_);
}

void Pty::Start() {
  if (thread_.joinable()) return;
  tcflush(master_, TCIFLUSH);
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Pty::Stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard guard(mutex_);
    // Set before HangUp: Run either sees the flag before its next stream, or has already stored
    // the stream that HangUp closes.
    stopping_ = true;
  }
  HangUp();
  thread_.join();
}

void Pty::HangUp() {
  const std::lock_guard guard(mutex_);
  if (stream_) stream_->Close();
}

void Pty::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    stream_ = std::make_unique<PtyStream>(master_);
    lock.unlock();
    handler_(*stream_);
    lock.lock();
  }
}

}  // namespace obrinda::peers
