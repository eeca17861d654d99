// The library's own network stack, over shared memory and over a serial line.
#include "tests/peers/node/node.h"

#include <filesystem>

#include "tests/harness/log.h"
#include "tests/peers/node/serial_link.h"
#include "tests/peers/node/shm_link.h"
#include "tests/plc/local/fixture.h"

namespace obrinda::test {
namespace {

using peer::LineMode;

class LocalNode : public LocalWay {
 protected:
  ~LocalNode() override {
    // The client goes first, as it uses the runtime. Left to the members' own order it would go
    // last, because it belongs to the base class.
    plc_.reset();
    if (node_) {
      EXPECT_THAT(node_->complaints(), IsEmpty());
    }
    if (line_ != nullptr) {
      EXPECT_THAT(line_->complaints(), IsEmpty());
    }
    runtime_.reset();
    unsetenv("OBRINDA_COM1");
  }

  void StartProcess(const char* option, const char* value) {
    process_.emplace("stand_in_node", std::vector<std::string>{option, value, "--variables", "200",
                                                               "--seconds", "200"});
  }

  void StartOnLine(const std::string& path, const std::string& settings = {}) {
    // Set before the runtime starts with ComPort=1, and removed by the destructor so that it does
    // not reach the next test.
    setenv("OBRINDA_COM1", path.c_str(), 1);
    runtime_.emplace(MainNet("line") + "[CmpBlkDrvCom]\nComPort=1\nName=line\n" + settings);
  }

  void StartNodeOnLine(LineMode mode, const std::string& settings = {}) {
    auto line = std::make_unique<peer::SerialLink>(peer::SerialOptions{mode});
    // Taken before the move, after which line is empty. The link belongs to node_, so line_ is
    // valid only as long as that node.
    line_ = line.get();
    node_.emplace(controller_, peer::NodeOptions{}, std::move(line));
    StartOnLine(line_->path(), settings);
  }

  std::optional<peer::Node> node_;
  peer::SerialLink* line_ = nullptr;
  std::optional<Child> process_;
  std::optional<ScopedRuntime> runtime_;
};

TEST_F(LocalNode, OverSharedMemoryIsFoundByNameAndCarriesLongMessages) {
  node_.emplace(controller_, peer::NodeOptions{}, std::make_unique<peer::ShmLink>());
  runtime_.emplace(MainNet("BlkDrvShm"));
  ASSERT_TRUE(Connect(IT_ARTI3, "plc"));
  ExpectReadsAndWrites();
}

TEST_F(LocalNode, OverSharedMemoryIsFoundAgainAfterItWasKilled) {
  const auto start = [&] { StartProcess("--shared-memory", "2"); };
  start();
  runtime_.emplace(MainNet("BlkDrvShm"));
  ASSERT_TRUE(Connect(IT_ARTI3, "0002"));
  ExpectToOutlive(
      200, [&] { process_.reset(); }, start);
}

TEST_F(LocalNode, OverANoisyLineCarriesLongMessages) {
  StartNodeOnLine(LineMode::kPlain);
  ASSERT_TRUE(Connect(IT_ARTI3, "0002"));
  // Spoiled only once connected, so the errors fall into the long messages. These must arrive
  // whole without the port being closed.
  line_->SpoilFrames(2);
  ExpectReadsAndWrites();
  EXPECT_EQ(line_->frames_to_spoil(), 0);
  EXPECT_TRUE(Logged("BlockDrvCom: CRC error"));
  EXPECT_FALSE(Logged("close COM<1>"));
}

TEST_F(LocalNode, OverALineWithEqualAddressesMovesTheOwnOne) {
  StartNodeOnLine(LineMode::kAutoAddressing, "EnableAutoAddressing=1\nLocalAddress=2\n");
  // Both ends start with address 2. The library's end must have moved to 3 first, or "0002" would
  // not be clear.
  ASSERT_TRUE(Soon([] { return Logged("address to <address>(0003)"); }, 20));
  ASSERT_TRUE(Connect(IT_ARTI3, "0002"));
  ExpectReadsAndWrites();
}

TEST_F(LocalNode, OverAHalfDuplexLineCarriesLongMessages) {
  StartNodeOnLine(LineMode::kHalfDuplex, "HalfDuplexAutoNegotiate=1\n");
  ASSERT_TRUE(Connect(IT_ARTI3, "0002"));
  ExpectReadsAndWrites();
}

TEST_F(LocalNode, OverALineIsFoundAgainAfterItWasKilled) {
  const auto start = [&] { StartProcess("--serial", "line"); };
  // The link goes first: the system soon gives the terminal's name to somebody else.
  const auto kill = [&] {
    // While the node is down, the library finds no port behind "line" until start makes the link
    // again.
    std::filesystem::remove("line");
    process_.reset();
  };
  start();
  StartOnLine("line");
  ASSERT_TRUE(Connect(IT_ARTI3, "0002"));
  ExpectToOutlive(200, kill, start);
}

TEST_F(LocalNode, WithoutALineTheSerialThreadSleeps) {
  // No serial port is configured here, so the thread has nothing to wait for and must not poll.
  runtime_.emplace();
  ExpectAsleep("BlkDrvCom");
}

}  // namespace
}  // namespace obrinda::test
