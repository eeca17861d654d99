/*
 * Exercises a PLC connection over a shared-memory gateway that runs either inside the test, where
 * its faults and connections can be counted, or in a child process that can be killed. The
 * fixture's destructor holds the checks common to the tests. It ends the connection before it
 * waits for the gateway's open connections to fall to zero, because an open one would keep that
 * count up.
 */
#include "tests/peers/gateway/shm_gateway.h"

#include "tests/plc/local/fixture.h"

namespace obrinda::test {
namespace {

class SharedMemoryGateway : public LocalWay {
 protected:
  ~SharedMemoryGateway() override {
    plc_.reset();
    if (gateway_) {
      EXPECT_TRUE(Eventually([&] { return gateway_->open_connections() == 0; }));
      EXPECT_THAT(gateway_->complaints(), IsEmpty());
    }
    if (process_) {
      EXPECT_EQ(process_->Stop(), 0);
    }
  }

  std::optional<peer::ShmGateway> gateway_;
  std::optional<Child> process_;
  ScopedRuntime runtime_;
};

TEST_F(SharedMemoryGateway, CarriesLongMessagesAndSleepsWithoutAConnection) {
  gateway_.emplace(controller_);
  ExpectAsleep("GwClientCommDrvShm");
  ASSERT_TRUE(Connect(IT_GATEWAY3, "0001"));
  ExpectReadsAndWrites();
  plc_->Disconnect();
  ExpectAsleep("GwClientCommDrvShm");
}

TEST_F(SharedMemoryGateway, ASlotThatTheGatewayClosesFailsTheRequestAtOnce) {
  gateway_.emplace(controller_);
  ASSERT_TRUE(Connect(IT_GATEWAY3, "0001"));
  // Without keep-alive traffic the Read below is what meets the fault, so fired() rises by exactly
  // one in each round.
  plc_->DisableKeepAlive();
  for (const auto fault : {peers::Fault::kHangUp, peers::Fault::kTruncate}) {
    const int accepted = gateway_->accepted();
    const int fired = gateway_->faults().fired();
    plc_->EnterOnlineAccess();
    gateway_->faults().Add({.fault = fault, .only = peer::kSend});
    EXPECT_THAT(Read(kBlock, kBlockSize), IsEmpty());
    plc_->LeaveOnlineAccess();
    EXPECT_EQ(gateway_->faults().fired(), fired + 1);
    ASSERT_TRUE(Runs());
    EXPECT_GT(gateway_->accepted(), accepted);
  }
  ExpectReadsAndWrites();
}

TEST_F(SharedMemoryGateway, IsFoundAgainAfterItWasKilled) {
  const auto start = [&] {
    process_.emplace("stand_in_gateway", std::vector<std::string>{"--shared-memory", "--variables",
                                                                  "1500", "--seconds", "200"});
  };
  start();
  ASSERT_TRUE(Connect(IT_GATEWAY3, "0001"));
  // The child is killed by the reset and replaced by a new one from start.
  ExpectToOutlive(
      1500, [&] { process_.reset(); }, start);
}

}  // namespace
}  // namespace obrinda::test
