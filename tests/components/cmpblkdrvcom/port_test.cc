#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "components/cmpblkdrvcom/port_settings.h"
#include "components/cmprouter/cmprouter.h"
#include "components/cmpsettings/cmpsettings.h"
#include "platform/clock.h"
#include "platform/posix/descriptor.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

constexpr uint8_t kProtocol = 0x50;
constexpr std::string_view kPayload = "#\x11\x13 packet";

// Two ptys, which the files "com1" and "com2" lead to, joined end to end.
class Cable {
 public:
  Cable() {
    for (const int i : {0, 1}) {
      const std::string name = "com" + std::to_string(i + 1);
      ends_[i] = platform::Descriptor(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
      EXPECT_EQ(unlockpt(ends_[i].get()), 0);
      std::filesystem::remove(name);
      std::filesystem::create_symlink(ptsname(ends_[i].get()), name);
    }
    carrier_ = std::jthread([this](const std::stop_token& stop) {
      for (int from = 0; !stop.stop_requested(); from = 1 - from) Carry(from);
    });
  }

  std::atomic<bool> noisy = false;

 private:
  void Carry(int from) {
    char bytes[512];
    const ssize_t size = read(ends_[from].get(), bytes, sizeof bytes);
    if (size > 0 && noisy) bytes[size / 2] ^= 0x40;
    if (size <= 0 || write(ends_[1 - from].get(), bytes, size) < 0) poll(nullptr, 0, 1);
  }

  std::array<platform::Descriptor, 2> ends_;
  std::jthread carrier_;
};

std::atomic<Handle> g_reached;

// Each port is the main network of a router instance of its own.
class TwoPorts : public testing::Test {
 protected:
  void Start(const std::string& mode) {
    setenv("OBRINDA_COM1", "com1", 1);
    setenv("OBRINDA_COM2", "com2", 1);
    runtime_.emplace(
        "[CmpRouter]\nNumRouters=2\nEnableLoopDetection=0\n"
        "0.Name=a\n0.MainNet=COM<1>\n1.Name=b\n1.MainNet=second\n"
        "[CmpBlkDrvCom]\nCom.0.Port=1\nCom.1.Port=2\nCom.1.Name=second\nCom.1.LocalAddress=1\n"
        "Com.0." +
        mode + "\nCom.1." + mode + "\n");
    RouterRegisterProtocolHandler(
        kProtocol,
        [](Handle instance, uint32_t, PeerAddress, PeerAddress, const uint8_t* payload,
           uint32_t size, uint8_t, uint16_t) -> ResultCode {
          EXPECT_EQ(AsText({payload, size}), kPayload);
          if (instance != Instance(sender_)) g_reached = instance;
          return ERR_OK;
        });
  }

  static Handle Instance(const char* name) {
    Handle instance = nullptr;
    RouterGetInstanceByName(name, &instance);
    return instance;
  }

  static void Broadcast(const char* from) {
    sender_ = from;
    RouterSend(Instance(from), {}, kProtocol, 0, kNormalPriority, kPayload.data(), kPayload.size());
  }

  static bool Carries(const char* from, const char* to) {
    g_reached = nullptr;
    return test::Eventually([&] {
      Broadcast(from);
      return g_reached == Instance(to);
    });
  }

  static int32_t StoredAddress(const char* key) { return IntSetting("CmpBlkDrvCom", key, 1); }

  static inline std::atomic<const char*> sender_ = "a";
  std::optional<Cable> cable_{std::in_place};
  std::optional<test::ScopedRuntime> runtime_;
};

TEST(SerialSettings, TheFirstPortsKeyDecidesBetweenTheTwoForms) {
  // None of these numbers may lead to a real line.
  for (const char* name : {"OBRINDA_COM4", "OBRINDA_COM5", "OBRINDA_COM6"}) setenv(name, "none", 1);
  const std::pair<std::string, std::vector<int>> cases[] = {
      {"Com.0.Port=4\nCom.2.Port=5\nComPort=6\n", {4, 5}},
      {"Com.1.Port=5\nComPort=6\n", {6}},
      {"Com.1.Port=5\n", {}},
  };
  for (const auto& [keys, expected] : cases) {
    const test::ScopedRuntime runtime("[CmpBlkDrvCom]\n" + keys);
    std::vector<int> numbers;
    for (const auto& port : serial::ReadPortSettings()) numbers.push_back(port.line.port);
    EXPECT_EQ(numbers, expected) << keys;
  }
}

TEST_F(TwoPorts, SettleEqualAddressesAndStoreTheNewOne) {
  Start("EnableAutoAddressing=1");
  EXPECT_TRUE(test::Eventually(
      [] { return StoredAddress("Com.0.LocalAddress") != StoredAddress("Com.1.LocalAddress"); }));
  EXPECT_TRUE(Carries("a", "b"));
}

TEST_F(TwoPorts, CarryPacketsBothWaysInHalfDuplexAlsoAfterNoise) {
  Start("HalfDuplexAutoNegotiate=1");
  EXPECT_TRUE(Carries("a", "b"));
  cable_->noisy = true;
  EXPECT_TRUE(test::Eventually([] { return test::Logged("BlockDrvCom: CRC error"); }));
  cable_->noisy = false;
  EXPECT_TRUE(Carries("b", "a"));
  EXPECT_TRUE(Carries("a", "b"));
}

TEST_F(TwoPorts, AreOpenedAgainAfterTheLineWasGone) {
  Start("Baudrate=115200");
  EXPECT_TRUE(Carries("a", "b"));
  cable_.reset();
  std::filesystem::remove("com1");
  std::filesystem::remove("com2");
  for (const auto& [instance, line] : {std::pair{"a", "close COM<1>"}, {"b", "close COM<2>"}}) {
    EXPECT_TRUE(test::Eventually([&] {
      Broadcast(instance);
      return test::Logged(line);
    }));
  }
  cable_.emplace();
  EXPECT_TRUE(Carries("b", "a"));
}

}  // namespace
}  // namespace obrinda
