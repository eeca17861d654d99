// The driver under the router, with the test in the other processes' place.
#include <cstring>
#include <future>
#include <mutex>

#include <gmock/gmock.h>

#include "components/cmplog/cmplog.h"
#include "components/cmprouter/cmprouter.h"
#include "platform/clock.h"
#include "platform/named_sync.h"
#include "platform/shared_area.h"
#include "tests/harness/child.h"
#include "tests/harness/log.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/common/shared_words.h"

namespace obrinda {
namespace {

using peers::WordAt;
using platform::SharedArea;
using test::Eventually;
using test::Hex;
using test::Logged;

constexpr uint8_t kProtocol = 0x77;
enum : size_t { kState = 0, kBlockCount = 4, kClaimed = 8, kFilled = 12 };

std::mutex g_mutex;
std::string g_heard;

ResultCode Hear(Handle, uint32_t, PeerAddress, PeerAddress, const uint8_t* payload, uint32_t size,
                uint8_t, uint16_t) {
  const std::lock_guard guard(g_mutex);
  g_heard += AsText({payload, size});
  return ERR_OK;
}

// Each step is a cycle of the idle task.
bool Soon(const std::function<bool()>& condition) {
  return Eventually([&] {
    platform::AdvanceTicks(10);
    return condition();
  });
}

bool Hears(std::string_view text) {
  return Soon([&] {
    const std::lock_guard guard(g_mutex);
    return g_heard == text;
  });
}

// From the node 0002 to the node 0000, with one character.
void FillBlock(ByteSpan block, char character, uint16_t length = 13, uint8_t sender = 2) {
  std::ranges::copy(Hex("0000 0000 C5FB4077 0011 0000 0002 0000"), block.begin());
  std::memcpy(block.data(), &length, sizeof length);
  block[2] = sender;
  block[16] = character;
}

class ShmDriver : public testing::Test {
 protected:
  void Start(const std::string& settings = {}) {
    runtime_.reset();
    g_heard.clear();
    runtime_.emplace(
        "[CmpRouter]\n0.MainNet=BlkDrvShm\n0.MainNet.AddressUpdateInterval=0\n"
        "[CmpBlkDrvShm]\n" +
        settings);
    RouterRegisterProtocolHandler(kProtocol, Hear);
  }

  static std::unique_ptr<SharedArea> Area(int address) {
    return SharedArea::Create("SHMBlkDrvShm_" + std::to_string(address) + "_0", 2596);
  }

  // No address means all nodes.
  static ResultCode Send(std::optional<uint8_t> address) {
    Handle router = nullptr;
    RouterGetInstanceByName(nullptr, &router);
    const auto word = static_cast<uint16_t>(address.value_or(0) << 8);
    return RouterSend(router, {.word_count = address ? 1U : 0U, .words = &word}, kProtocol, 0, 1,
                      "x", 1);
  }

  std::optional<test::ScopedRuntime> runtime_;
};

TEST_F(ShmDriver, TakesTheFirstAddressThatNoLivingProcessHas) {
  std::optional<test::Child> other;
  other.emplace("stand_in_node",
                std::vector<std::string>{"--shared-memory", "0", "--seconds", "200"});
  Start();
  EXPECT_TRUE(Logged("Local address (BlkDrvShm) set to <adress>1</adress>"));
  Start("ForcedAddress=0\n");
  EXPECT_TRUE(Logged("Allocating the receive channel failed"));
  EXPECT_TRUE(Logged("Local address was forced to 0"));

  // As a sender would, this keeps the dead owner's area with its bits.
  const auto area = Area(0);
  other.reset();
  EXPECT_EQ(WordAt(area->bytes(), kState), 3U);
  WordAt(area->bytes(), kClaimed) = 0x1F;
  Start();
  EXPECT_TRUE(Logged("<adress>0</adress>"));
  EXPECT_EQ(WordAt(area->bytes(), kClaimed), 0U);
  runtime_.reset();
  EXPECT_EQ(WordAt(area->bytes(), kState), 0U);
}

TEST_F(ShmDriver, TheBaseNameHasAtMost69Characters) {
  const std::string name(69, 'n');
  Start("BaseName=" + name + "\n");
  EXPECT_TRUE(SharedArea::Open("BCSHM" + name + "__0"));
  EXPECT_TRUE(Logged("Network interface <" + name.substr(0, 19) + "> registered"));
  Start("BaseName=" + name + "n\n");
  EXPECT_TRUE(Logged("Basename for BlkDrvShm too long: <name>nnn"));
  EXPECT_FALSE(Logged("Local address (BlkDrvShm)"));
}

TEST_F(ShmDriver, SendsIntoTheFiveBlocksOfAReadyArea) {
  Start("ForcedAddress=4\n");
  EXPECT_EQ(Send(100), 262);
  EXPECT_EQ(Send(2), 17);
  auto other = Area(2);
  const ByteSpan area = other->bytes();
  WordAt(area, kState) = 1;
  EXPECT_EQ(Send(2), 3);

  WordAt(area, kState) = 3;
  WordAt(area, kBlockCount) = 32;
  const auto event = platform::NamedEvent::Open("EVTBlkDrvShm_2_0");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Send(2), 0);
  EXPECT_TRUE(event->Wait(0));
  EXPECT_EQ(Send(2), 6);
  EXPECT_EQ(WordAt(area, kClaimed), 0x1FU);
  EXPECT_EQ(WordAt(area, kFilled), 0x1FU);
  EXPECT_THAT(area.subspan(16 + 4 * 516, 17),
              testing::ElementsAreArray(Hex("0D00 04 00 C5F34077 0011 0002 0004 0000 78")));

  // An idle channel lets go of the area.
  other.reset();
  platform::AdvanceTicks(10001);
  EXPECT_TRUE(Soon([] { return !SharedArea::Open("SHMBlkDrvShm_2_0"); }));
}

TEST_F(ShmDriver, DeliversOnlySoundBlocksAndFreesThemAll) {
  Start();
  const auto own = Area(0);
  const auto block = [&](size_t index) { return own->bytes().subspan(16 + 516 * index); };
  FillBlock(block(0), 'a', 513);
  FillBlock(block(1), 'b', 0);
  FillBlock(block(2), 'c', 13, 0);
  FillBlock(block(3), 'd');
  // The sender of the fifth died before it had filled it.
  WordAt(own->bytes(), kClaimed) = 0x1F;
  WordAt(own->bytes(), kFilled) = 0xFFFFFFEF;
  platform::NamedEvent::Open("EVTBlkDrvShm_0_0")->Set();
  EXPECT_TRUE(Hears("d"));
  EXPECT_TRUE(Logged("BlkDrvShm detected invalid receive block size (<size>513</size>); dropped"));
  EXPECT_TRUE(Soon([&] { return WordAt(own->bytes(), kClaimed) == 0; }));
}

TEST_F(ShmDriver, BroadcastsGoOnWhenTheirCounterWraps) {
  const auto shared = SharedArea::Create("BCSHMBlkDrvShm__0", 2640);
  const auto lock = platform::NamedLock::Open("BCSEMBlkDrvShm__0");
  const ByteSpan area = shared->bytes();
  WordAt(area, 0) = 0xFFFFFFFC;
  Start();
  const auto broadcast = [&](std::string_view characters) {
    ASSERT_TRUE(lock->Enter(60000));
    for (const char character : characters) {
      const uint32_t number = ++WordAt(area, 0);
      FillBlock(area.subspan(60 + 516 * (number % 5)), character);
      WordAt(area, 4 + 4 * (number % 5)) = number;
    }
    lock->Leave();
  };
  broadcast("abc");
  EXPECT_TRUE(Hears("abc"));
  broadcast("defg");
  EXPECT_TRUE(Hears("abcdefg"));

  // The router hands an own broadcast to its own handlers; it must not come back a second time.
  Send(std::nullopt);
  EXPECT_EQ(WordAt(area, 0), 4U);
  EXPECT_EQ(WordAt(area, 4 + 4 * 4), 4U);
  EXPECT_EQ(area[60 + 4 * 516 + 2], 0);
  broadcast("h");
  EXPECT_TRUE(Hears("abcdefgxh"));
}

TEST_F(ShmDriver, TheRouterIsCalledWithTheBroadcastLockFree) {
  Start();
  static std::atomic<int> entered;
  entered = -1;
  RouterRegisterProtocolHandler(kProtocol + 1, [](auto...) -> ResultCode {
    entered = std::async(std::launch::async, [] {
                return platform::NamedLock::Open("BCSEMBlkDrvShm__0")->Enter(0);
              }).get();
    return ERR_OK;
  });
  const auto shared = SharedArea::Open("BCSHMBlkDrvShm__0");
  const ByteSpan block = shared->bytes().subspan(60 + 516);
  FillBlock(block, 'a');
  block[7] = kProtocol + 1;
  WordAt(shared->bytes(), 8) = 1;
  WordAt(shared->bytes(), 0) = 1;
  ASSERT_TRUE(Soon([] { return entered != -1; }));
  EXPECT_EQ(entered, 1);
}

}  // namespace
}  // namespace obrinda
