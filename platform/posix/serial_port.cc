#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "platform/posix/wait.h"
#include "support/text.h"

namespace obrinda::platform {
namespace {

using Parity = LineSettings::Parity;
using Signal = LineSettings::Signal;

constexpr std::pair<uint32_t, speed_t> kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
};
constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
constexpr uint8_t kFewestDataBits = 5;
constexpr auto kMostDataBits = static_cast<uint8_t>(kFewestDataBits + std::size(kSizes) - 1);

std::optional<speed_t> SpeedOf(uint32_t baud_rate) {
  for (const auto& [rate, speed] : kSpeeds) {
    if (rate == baud_rate) return speed;
  }
  return std::nullopt;
}

uint32_t RateOf(speed_t wanted) {
  for (const auto& [rate, speed] : kSpeeds) {
    if (speed == wanted) return rate;
  }
  return 0;
}

std::string DeviceOf(uint16_t number) {
  const std::string_view named = TextOf(std::getenv(Format("OBRINDA_COM%u", number).c_str()));
  return named.empty() ? Format("/dev/ttyS%d", number - 1) : std::string(named);
}

// Every flag is set, so that nothing of the port's last user stays.
void Describe(const LineSettings& line, termios& mode) {
  const auto when = [](bool condition, tcflag_t flag) { return condition ? flag : 0; };
  mode.c_iflag =
      IGNBRK | INPCK | IGNPAR | when(line.xon_xoff_output, IXON) | when(line.xon_xoff_input, IXOFF);
  mode.c_oflag = 0;
  mode.c_lflag = 0;
  mode.c_cflag = CREAD | CLOCAL | kSizes[line.data_bits - kFewestDataBits] |
                 when(line.long_stop, CSTOPB) | when(line.parity != Parity::kNone, PARENB) |
                 when(line.parity == Parity::kOdd, PARODD) |
                 when(line.cts_flow || line.rts == Signal::kHandshake, CRTSCTS);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  mode.c_cc[VSTART] = line.xon;
  mode.c_cc[VSTOP] = line.xoff;
}

// Bytes pass as they are, whatever a terminal's user left on the line: no echo, no lines, no
// translation, no signals. Its rate, framing and flow control stay as they were.
bool PassBytesAsTheyAre(int line) {
  termios mode{};
  if (tcgetattr(line, &mode) != 0) return false;
  mode.c_iflag &= ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IMAXBEL);
  mode.c_iflag |= IGNBRK;
  mode.c_oflag = 0;
  mode.c_lflag = 0;
  mode.c_cflag |= CREAD | CLOCAL;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // A line without wires (a pty) takes all but parity and size, and says EINVAL.
  return tcsetattr(line, TCSANOW, &mode) == 0 || errno == EINVAL;
}

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(Descriptor line) : line_(std::move(line)) {}

  ~PosixSerialPort() override {
    // Closing waits for queued output, which flow control may hold back for long.
    termios mode{};
    if (tcgetattr(line_.get(), &mode) != 0) return;
    if ((mode.c_cflag & CRTSCTS) != 0 || (mode.c_iflag & IXON) != 0) tcflush(line_.get(), TCOFLUSH);
  }

  bool Configure(const LineSettings& settings) override {
    const auto speed = SpeedOf(settings.baud_rate);
    if (!speed || settings.data_bits < kFewestDataBits || settings.data_bits > kMostDataBits) {
      return false;
    }
    termios mode{};
    if (tcgetattr(line_.get(), &mode) != 0) return false;
    Describe(settings, mode);
    cfsetspeed(&mode, *speed);
    // A line without wires (a pty) takes all but parity and size, and says EINVAL.
    if (tcsetattr(line_.get(), TCSANOW, &mode) != 0 && errno != EINVAL) return false;
    SetSignal(TIOCM_DTR, settings.dtr);
    SetSignal(TIOCM_RTS, settings.rts);
    if (settings.rts == Signal::kToggle) {
      serial_rs485 switching{.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND};
      ioctl(line_.get(), TIOCSRS485, &switching);
    }
    return true;
  }

  std::optional<LineSettings> Settings() override {
    termios mode{};
    if (tcgetattr(line_.get(), &mode) != 0) return std::nullopt;
    const auto size = std::ranges::find(kSizes, mode.c_cflag & CSIZE);
    const bool parity = (mode.c_cflag & PARENB) != 0;
    return LineSettings{
        .baud_rate = RateOf(cfgetospeed(&mode)),
        .data_bits = static_cast<uint8_t>(kFewestDataBits + (size - std::begin(kSizes))),
        .parity =
            !parity ? Parity::kNone : ((mode.c_cflag & PARODD) != 0 ? Parity::kOdd : Parity::kEven),
        .long_stop = (mode.c_cflag & CSTOPB) != 0,
        .cts_flow = (mode.c_cflag & CRTSCTS) != 0,
        .xon_xoff_output = (mode.c_iflag & IXON) != 0,
        .xon_xoff_input = (mode.c_iflag & IXOFF) != 0,
        .xon = mode.c_cc[VSTART],
        .xoff = mode.c_cc[VSTOP]};
  }

  std::optional<size_t> Read(ByteSpan buffer, uint32_t timeout_ms, uint32_t gap_ms) override {
    return Transfer(buffer.size(), POLLIN, timeout_ms, gap_ms, [&](size_t done) {
      return read(line_.get(), buffer.data() + done, buffer.size() - done);
    });
  }

  std::optional<size_t> Write(ByteView data, uint32_t timeout_ms) override {
    return Transfer(data.size(), POLLOUT, timeout_ms, kForever, [&](size_t done) {
      return write(line_.get(), data.data() + done, data.size() - done);
    });
  }

  void Purge() override {
    tcflush(line_.get(), TCIOFLUSH);
    const std::lock_guard guard(mutex_);
    if (purged_.use_count() > 1) eventfd_write(std::exchange(purged_, nullptr)->get(), 1);
  }

 private:
  void SetSignal(int wire, Signal signal) {
    const bool on = signal == Signal::kOn || signal == Signal::kHandshake;
    ioctl(line_.get(), on ? TIOCMBIS : TIOCMBIC, &wire);
  }

  std::shared_ptr<Descriptor> NextPurge() {
    const std::lock_guard guard(mutex_);
    if (!purged_) purged_ = std::make_shared<Descriptor>(eventfd(0, EFD_CLOEXEC));
    return purged_;
  }

  template <typename Step>
  std::optional<size_t> Transfer(size_t size, int16_t event, uint32_t timeout_ms, uint32_t gap_ms,
                                 Step step) {
    const Deadline deadline(timeout_ms);
    const auto purged = NextPurge();
    size_t done = 0;
    while (done < size) {
      const ssize_t moved = Uninterrupted([&] { return step(done); });
      if (moved > 0) {
        done += moved;
        continue;
      }
      if (moved == 0 || errno != EAGAIN) return std::nullopt;
      std::array<pollfd, 2> watched{{{line_.get(), event}, {purged->get(), POLLIN}}};
      const int woken =
          Poll(watched, Deadline(std::min(deadline.remaining_ms(), done > 0 ? gap_ms : kForever)));
      if (woken == 0) break;
      if (woken < 0 || watched[1].revents != 0 || (watched[0].revents & event) == 0) {
        return std::nullopt;
      }
    }
    return done;
  }

  const Descriptor line_;
  std::mutex mutex_;  // A leaf.
  // Shared with the transfers in progress, and readable once they are to end. Guarded by mutex_.
  std::shared_ptr<Descriptor> purged_;
};

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(uint16_t number) {
  const std::string device = DeviceOf(number);
  Descriptor line(Uninterrupted(
      [&] { return open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!line || flock(line.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
  if (!PassBytesAsTheyAre(line.get())) return nullptr;
  return std::make_unique<PosixSerialPort>(std::move(line));
}

}  // namespace obrinda::platform
