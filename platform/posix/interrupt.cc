#include "platform/interrupt.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "platform/file.h"
#include "platform/posix/wait.h"
#include "support/text.h"

namespace obrinda::platform {
namespace {

constexpr uint32_t kMaxDevices = 64;

class DeviceInterrupt final : public Interrupt {
 public:
  DeviceInterrupt(Descriptor device, Descriptor cancelled)
      : device_(std::move(device)), cancelled_(std::move(cancelled)) {
    struct stat status = {};
    switchable_ = fstat(device_.get(), &status) == 0 && S_ISCHR(status.st_mode);
    Switch(true);
  }
  ~DeviceInterrupt() override {
    const Uncancellable whole;
    Switch(false);
  }

  bool Wait() override {
    std::array<pollfd, 2> watched{{{device_.get(), POLLIN}, {cancelled_.get(), POLLIN}}};
    if (Poll(watched, Deadline(kForever)) < 0 || watched[1].revents != 0) return false;
    uint32_t count = 0;
    return Uninterrupted([&] { return read(device_.get(), &count, sizeof count); }) > 0;
  }

  void Acknowledge() override { Switch(true); }
  void Cancel() override { eventfd_write(cancelled_.get(), 1); }

 private:
  // A driver that masks nothing refuses the write; in a pipe we would read it back.
  void Switch(bool on) {
    const uint32_t value = on ? 1 : 0;
    if (switchable_) Uninterrupted([&] { return write(device_.get(), &value, sizeof value); });
  }

  const Descriptor device_;
  const Descriptor cancelled_;
  bool switchable_;
};

}  // namespace

std::optional<uint32_t> SystemInterruptOf(uint32_t hardware_number) {
  for (uint32_t number = 0; number < kMaxDevices; ++number) {
    OpenFile file(Format("/sys/class/uio/uio%u/device/irq", number).c_str(), Access::kRead);
    std::array<uint8_t, 16> text{};
    const size_t size = file.Read(text).size;
    if (AsText(ByteView(text).first(size)) == Format("%u\n", hardware_number)) return number;
  }
  return std::nullopt;
}

std::unique_ptr<Interrupt> Interrupt::Open(uint32_t number) {
  std::string name(TextOf(std::getenv(Format("OBRINDA_IRQ%u", number).c_str())));
  if (name.empty()) name = Format("/dev/uio%u", number);
  Descriptor device(Uninterrupted([&] { return open(name.c_str(), O_RDWR | O_CLOEXEC); }));
  Descriptor cancelled(eventfd(0, EFD_CLOEXEC));
  if (!device || !cancelled) return nullptr;
  return std::make_unique<DeviceInterrupt>(std::move(device), std::move(cancelled));
}

}  // namespace obrinda::platform
