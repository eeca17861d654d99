// The driver's side of the slots, with the test in the gateway's place.
#include "components/cmpgwclientcommdrvshm/driver.h"

#include <cstring>

#include "tests/harness/log.h"
#include "tests/harness/runtime.h"
#include "tests/peers/common/shared_words.h"

namespace obrinda {
namespace {

using platform::SharedArea;

// The order is the layout of a slot, one 32-bit word each. The first three words describe the
// chunk to the gateway, the next three the chunk to the client.
enum Field : size_t { kSendFlag, kSendLength, kSendOffset, kFlag, kLength, kOffset, kState };

// The test plays the gateway by writing the slot words itself. Between such writes it calls Step,
// as the driver moves its connects on in Cycle.
class Slots : public testing::Test {
 protected:
  Slots() {
    // The driver takes the area for usable only with its marks in place: the first test clears the
    // second one and the connect fails.
    peers::WordAt(service_->bytes(), 0) = 0xAB4621FC;
    peers::WordAt(service_->bytes(), 4) = 0xF423121C;
  }
  ~Slots() override { driver_.CloseAll(); }

  std::atomic_ref<uint32_t> At(Field field, size_t slot = 0) const {
    // The state of slot 2 lies at 16 + 56 + 24 = 96. Ten slots end at 16 + 280 = 296, the size of
    // the area.
    return peers::WordAt(service_->bytes(), 16 + 28 * slot + 4 * field);
  }
  void Step() {
    for (int i = 0; i < 47; ++i) driver_.Cycle();
  }
  // A failed ASSERT leaves only this helper, and the calling test goes on.
  void Request() {
    ASSERT_EQ(driver_.BeginConnect(&completion_), ERR_PENDING);
    EXPECT_EQ(At(kState), 1U);
    Step();
    EXPECT_EQ(At(kState), 2U);
  }
  ResultCode Conclude() {
    Step();
    Word connection = 0;
    return driver_.EndConnect(completion_.request_id, &connection);
  }
  void Connect() {
    Request();
    // State 3 is the gateway's consent; without it EndConnect does not succeed.
    At(kState) = 3;
    ASSERT_EQ(Conclude(), ERR_OK);
  }
  void Offer(uint32_t length, uint32_t offset) const {
    At(kLength) = length;
    At(kOffset) = offset;
    // The flag goes last, as it declares the length and the offset valid.
    At(kFlag) = 1;
  }

  test::ScopedRuntime runtime_;
  std::unique_ptr<SharedArea> service_ = SharedArea::Create("GWDrvSharedMemShm", 296);
  gateway_shm::Driver driver_;
  GWClientAsyncInfo completion_{};
  // Longer than the 10000 bytes that one chunk takes, so that a full send is cut.
  ByteVector buffer_ = ByteVector(12000, 7);
  uint32_t count_ = 0;
};

TEST_F(Slots, AConnectNeedsARecordAGatewayAndAFreeSlot) {
  EXPECT_EQ(driver_.BeginConnect(nullptr), 1);
  EXPECT_TRUE(test::Logged("Synchronous calls to BeginConnect not yet supported."));

  // Slot 0 belongs to someone else, which leaves nine: requests 1 to 9 are accepted and the next
  // finds none.
  At(kState, 0) = 3;
  for (uint32_t slot = 1; slot < 10; ++slot) {
    EXPECT_EQ(driver_.BeginConnect(&completion_), 10);
    EXPECT_EQ(completion_.request_id, slot);
  }
  EXPECT_EQ(driver_.BeginConnect(&completion_), 11);

  peers::WordAt(service_->bytes(), 4) = 0;
  EXPECT_EQ(driver_.BeginConnect(&completion_), 1);
  EXPECT_TRUE(test::Logged("Service shared memory not available."));
  driver_.CloseAll();
  // CloseAll frees the driver's own slots and must not touch the foreign slot 0.
  EXPECT_EQ(At(kState, 0), 3U);
  EXPECT_EQ(At(kState, 9), 0U);
  service_.reset();
  EXPECT_EQ(driver_.BeginConnect(&completion_), 1);
}

TEST_F(Slots, AConnectThatIsRefusedIgnoredOrWipedFreesItsSlot) {
  // 5 is a refusal, 2 means that the gateway never answered, and 0 that the slot was wiped.
  for (const uint32_t state : {5, 2, 0}) {
    SCOPED_TRACE(state);
    Request();
    At(kState) = state;
    // Moves the clock past the driver's patience instead of waiting for it.
    if (state == 2) platform::AdvanceTicks(5001);
    EXPECT_EQ(Conclude(), 1);
    EXPECT_EQ(At(kState), 0U);
    EXPECT_FALSE(SharedArea::Open("GWDrvSharedMemShm_0_ToGateway"));
  }
}

// The gateway reads the end of every connection that got as far as its data areas, in any state.
TEST_F(Slots, TheEndTellsTheGatewayOfEachConnectionWithItsAreas) {
  Connect();
  GWClientAsyncInfo more[3] = {};
  for (GWClientAsyncInfo& completion : more) {
    ASSERT_EQ(driver_.BeginConnect(&completion), ERR_PENDING);
  }
  Step();
  At(kState, 2) = 3;
  Step();
  Word connection = 0;
  ASSERT_EQ(driver_.EndConnect(2, &connection), ERR_OK);
  // No Step follows, so the driver has not yet freed this slot and CloseAll still finds the
  // connection.
  At(kState, 2) = 5;
  ASSERT_EQ(driver_.BeginConnect(&completion_), ERR_PENDING);
  // Slots 0 to 3 are in use. Without a Step this request gets no data areas, hence the 0 at the
  // end.
  EXPECT_EQ(completion_.request_id, 4U);

  driver_.CloseAll();
  // Connected, waiting for the gateway, closed by it, and one that never had its areas.
  for (const auto& [slot, state] : {std::pair{0, 4U}, {1, 4U}, {2, 4U}, {3, 4U}, {4, 0U}}) {
    EXPECT_EQ(At(kState, slot), state) << slot;
  }
}

TEST_F(Slots, ChunksTakeTurns) {
  Offer(5, 0);  // Left by the slot's last connection.
  Connect();
  // The flag set before the connect must not count, or the new connection would read its
  // predecessor's chunk.
  EXPECT_EQ(driver_.Receive(0, buffer_, &count_), 10);

  EXPECT_EQ(driver_.Send(0, buffer_, &count_), 0);
  EXPECT_EQ(count_, 10000U);
  EXPECT_EQ(At(kSendLength), 10000U);
  EXPECT_EQ(SharedArea::Open("GWDrvSharedMemShm_0_ToGateway")->bytes()[9999], 7);
  // The first chunk stays in the area until the gateway clears the flag, so a second one has to
  // wait.
  EXPECT_EQ(driver_.Send(0, buffer_, &count_), 10);
  At(kSendFlag) = 0;
  EXPECT_EQ(driver_.Send(0, buffer_, &count_), 0);

  std::memcpy(SharedArea::Open("GWDrvSharedMemShm_0_ToGwClient")->bytes().data(), "abcde", 5);
  Offer(5, 0);
  // Takes "ab" of the five bytes. The flag stays up until the second call has fetched "cde", and
  // only then may the gateway write again.
  EXPECT_EQ(driver_.Receive(0, ByteSpan(buffer_).first(2), &count_), 0);
  EXPECT_EQ(At(kFlag), 1U);
  EXPECT_EQ(driver_.Receive(0, buffer_, &count_), 0);
  EXPECT_EQ(AsText(ByteView(buffer_).first(count_)), "cde");
  EXPECT_EQ(At(kFlag), 0U);
  driver_.Close(0);
  EXPECT_EQ(At(kState), 4U);
}

TEST_F(Slots, AChunkBeyondItsAreaEndsTheConnection) {
  Connect();
  // The length may not exceed 10000 nor the offset the length. In the last pair the difference is
  // only 1, so checking what remains would not be enough.
  for (const auto& [length, offset] : {std::pair{10001U, 0U}, {5U, 6U}, {~0U, ~0U - 1}}) {
    Offer(length, offset);
    EXPECT_EQ(driver_.Receive(0, buffer_, &count_), 257) << length;
  }
}

TEST_F(Slots, OneThatTheGatewayClosedIsFreedAndLeftToItsNextClient) {
  Connect();
  At(kState) = 5;
  Step();
  EXPECT_EQ(At(kState), 0U);
  // Another client has taken the freed slot. The old connection must neither send through it nor
  // change its state when it closes.
  At(kState) = 3;
  EXPECT_EQ(driver_.Send(0, buffer_, &count_), 257);
  EXPECT_EQ(driver_.Receive(0, buffer_, &count_), 257);
  driver_.Close(0);
  EXPECT_EQ(At(kSendFlag), 0U);
  EXPECT_EQ(At(kState), 3U);
}

}  // namespace
}  // namespace obrinda
