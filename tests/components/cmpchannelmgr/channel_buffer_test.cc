// The block protocol of one channel, with the packages and the time in the test's hands.
#include <random>

#include <gmock/gmock.h>

#include "components/cmpchannelmgr/cmpchannelmgr.h"
#include "tests/harness/log.h"
#include "tests/harness/runtime.h"

namespace obrinda::test {
namespace {

using channel::Package;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using ::testing::SizeIs;

ByteVector Counting(size_t size) {
  ByteVector bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// Its blocks carry 20 bytes, the first one 12.
class BlockTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kMaxMessage = 190;

  BlockTest() { Make(32); }

  void Make(uint16_t block_size, uint32_t max_message = kMaxMessage) {
    const channel::Setup setup{.id = 0x1234,
                               .flags = kChannelSendMode,
                               .block_size = block_size,
                               .layout = channel::LayoutForMessage(max_message, block_size)};
    memory_ = std::make_unique<uint8_t[]>(channel::BufferSizeOf(setup.layout));
    channel_ = ChannelBuffer::Create(memory_.get(), setup, now_);
  }

  std::vector<ByteVector> Sent() {
    std::vector<ByteVector> packages;
    while (const auto dispatch = channel_->BeginDispatch(room_, tuning_, now_)) {
      packages.emplace_back(dispatch->bytes.begin(), dispatch->bytes.end());
      channel_->EndDispatch(*dispatch, ERR_OK);
    }
    return packages;
  }
  std::vector<uint32_t> SentBlocks() {
    std::vector<uint32_t> numbers;
    for (const ByteVector& package : Sent()) {
      if (package[0] == 1) numbers.push_back(Load<uint32_t>(&package[4]));
    }
    return numbers;
  }

  std::optional<ByteVector> Receive(const Package& package) {
    const auto message = channel_->Receive(package, tuning_, now_);
    if (!message) return std::nullopt;
    return ByteVector(message->begin(), message->end());
  }
  std::optional<ByteVector> Receive(std::string_view hex) {
    const ByteVector bytes = Hex(hex);
    return Receive(channel::DecodePackage(bytes).value());
  }
  void Acknowledge(uint32_t block) {
    Receive(Package{{.type = channel::PackageType::kAcknowledge, .acknowledged = block}});
  }
  // A piece of `reply_`, which is a message of `size` bytes.
  std::optional<ByteVector> Block(uint32_t number, size_t start, size_t length, uint32_t size) {
    Package block{{.type = channel::PackageType::kData, .block = number},
                  ByteView(reply_).subspan(start, length)};
    if (start == 0) {
      block.flags = channel::PTF_FIRSTPACKAGE;
      block.message = channel::MessageHeader{size};
    }
    return Receive(block);
  }
  void AwaitReply() {
    ASSERT_EQ(channel_->StartMessage(AsBytes("?")), ERR_OK);
    Acknowledge(SentBlocks().at(0));
  }

  ScopedRuntime runtime_;
  const ByteVector reply_ = Counting(400);
  uint32_t now_ = 0xFFFFFF00;  // About to wrap.
  channel::Tuning tuning_;
  std::array<uint8_t, channel::kMaxPackageSize> room_{};
  std::unique_ptr<uint8_t[]> memory_;
  ChannelBuffer* channel_ = nullptr;
};

TEST_F(BlockTest, AnExchangeOnTheWire) {
  ASSERT_EQ(channel_->StartMessage(AsBytes("123456789")), ERR_OK);
  EXPECT_THAT(Sent(), ElementsAre(Hex("01 81 3412 01000000 00000000 09000000 2639f4cb"
                                      "313233343536373839")));
  EXPECT_EQ(channel_->StartMessage(AsBytes("x")), 421);
  // The reply's checksum is wrong, and nobody minds.
  EXPECT_THAT(Receive("01 01 3412 01000000 01000000 02000000 00000000 abcd"),
              Optional(Hex("abcd")));

  now_ += 199;
  EXPECT_THAT(Sent(), IsEmpty());
  now_ += 1;
  EXPECT_THAT(Sent(), ElementsAre(Hex("02 80 3412 01000000")));
  EXPECT_FALSE(Receive("01 01 3412 01000000 01000000 02000000 00000000 abcd"));
  EXPECT_THAT(Sent(), ElementsAre(Hex("02 80 3412 01000000")));
  now_ += 999;
  EXPECT_THAT(Sent(), IsEmpty());
  now_ += 1;
  EXPECT_THAT(Sent(), ElementsAre(Hex("03 80 3412")));

  EXPECT_FALSE(Receive("01 01 3412 02000000 01000000 01000000 00000000 ee")) << "out of turn";
  EXPECT_EQ(channel_->StartMessage(Counting(kMaxMessage + 1)), 425);
  EXPECT_EQ(channel_->StartMessage({}), ERR_PARAMETER);
  ASSERT_EQ(channel_->StartMessage(AsBytes("a")), ERR_OK);
  EXPECT_THAT(Sent(), ElementsAre(Hex("01 81 3412 02000000 01000000 01000000 43beb7e8 61")));
}

TEST_F(BlockTest, TheFirstBlockHasLessRoom) {
  Make(512, 1000);
  const ByteVector message = Counting(513);
  ASSERT_EQ(channel_->StartMessage(message), ERR_OK);
  EXPECT_THAT(Sent(), ElementsAre(SizeIs(20 + 492), SizeIs(12 + 21)));
}

TEST_F(BlockTest, TheWindowHoldsBlocksBackAndTheOldestIsSentAgain) {
  const ByteVector message = Counting(70);
  ASSERT_EQ(channel_->StartMessage(message), ERR_OK);
  const std::vector<ByteVector> first = Sent();
  ASSERT_THAT(first, SizeIs(2));
  EXPECT_EQ(channel_->progress().state, 16);
  EXPECT_EQ(channel_->progress().done, 32);
  EXPECT_EQ(channel_->progress().total, 70U);

  Acknowledge(3);
  Acknowledge(0xFFFFFFFF);
  now_ += 2000;
  EXPECT_THAT(SentBlocks(), IsEmpty());
  now_ += 1;
  EXPECT_THAT(Sent(), ElementsAre(first[0]));
  Acknowledge(2);
  EXPECT_THAT(SentBlocks(), ElementsAre(3)) << "the loss has halved the window";
  Acknowledge(3);
  EXPECT_THAT(SentBlocks(), ElementsAre(4));
  Acknowledge(4);
  EXPECT_EQ(channel_->progress().state, 4096);
}

TEST_F(BlockTest, ABlockThatFoundTheLinkBusyIsBuiltAgain) {
  const ByteVector message = Counting(70);
  ASSERT_EQ(channel_->StartMessage(message), ERR_OK);
  auto dispatch = channel_->BeginDispatch(room_, tuning_, now_);
  EXPECT_FALSE(channel_->BeginDispatch(room_, tuning_, now_));
  channel_->EndDispatch(dispatch.value(), ERR_EXHAUSTED);
  // After any other failure it waits for its retransmission.
  dispatch = channel_->BeginDispatch(room_, tuning_, now_);
  EXPECT_EQ(channel::DecodePackage(dispatch.value().bytes).value().block, 1U);
  channel_->EndDispatch(dispatch.value(), ERR_FAILED);
  EXPECT_THAT(SentBlocks(), ElementsAre(2));

  channel_->Shut();
  now_ += 5000;
  EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(BlockTest, OnlyFullBlocksThatWereSentOnceAdaptTheTimeout) {
  Make(512, 4000);
  tuning_ = {.adapt_window = false, .print_interval = 1};
  const ByteVector message = Counting(1100);
  ASSERT_EQ(channel_->StartMessage(message), ERR_OK);
  Sent();
  now_ += 100;
  Acknowledge(1);
  EXPECT_TRUE(Logged("# Received ACK for block 1, RTT: 100 ms, new RTO: 1656 ms"));
  now_ += 1600;
  EXPECT_THAT(SentBlocks(), ElementsAre(2, 3));
  Acknowledge(2);
  Acknowledge(3);
  EXPECT_TRUE(Logged("block 2, RTT: 0 ms, new RTO: 1656 ms"));
  EXPECT_TRUE(Logged("block 3, RTT: 0 ms, new RTO: 1656 ms"));

  EXPECT_EQ(channel::AdaptTimeout(400, 137), 400U);
  EXPECT_EQ(channel::AdaptTimeout(400, 138), 402U);
  EXPECT_EQ(channel::AdaptTimeout(4000, 1337), 3999U);
  EXPECT_EQ(channel::AdaptTimeout(4000, 0xFFFFFFFF), 4000U);
}

TEST_F(BlockTest, EarlyBlocksAreTakenInOnceTheGapIsFilled) {
  AwaitReply();
  EXPECT_FALSE(Block(4, 52, 8, 60));
  EXPECT_FALSE(Block(2, 12, 20, 60));
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_FALSE(Block(1, 0, 12, 60));
  EXPECT_THAT(Sent(), ElementsAre(Hex("02 80 3412 02000000")));
  EXPECT_EQ(channel_->progress().done, 32);
  EXPECT_THAT(Block(3, 32, 20, 60), Optional(Counting(60)));
  EXPECT_EQ(channel_->progress().state, 1);
}

// Whatever the sizes of a peer's blocks, and however they are shuffled and repeated.
TEST_F(BlockTest, AMessageArrivesWholeAndOnce) {
  std::minstd_rand random(7);  // NOLINT(cert-msc51-cpp)
  uint32_t last_block = 0;
  for (int round = 0; round < 300; ++round) {
    AwaitReply();
    const uint32_t size = 1 + random() % kMaxMessage;
    std::vector<uint32_t> starts{0};
    while (starts.back() < size) {
      starts.push_back(std::min<uint32_t>(size, starts.back() + 13 + random() % 16));
    }
    const auto count = static_cast<uint32_t>(starts.size() - 1);
    int arrivals = 0;
    for (int shot = 0; shot < 2000 && (arrivals == 0 || shot < 40); ++shot) {
      const uint32_t i = random() % count;
      if (auto got = Block(last_block + 1 + i, starts[i], starts[i + 1] - starts[i], size)) {
        ASSERT_EQ(*got, Counting(size)) << "round " << round;
        ++arrivals;
      }
    }
    ASSERT_EQ(arrivals, 1) << "round " << round;
    last_block += count;
  }
}

TEST_F(BlockTest, BlocksBeyondTheMessageNeitherJoinItNorTheNext) {
  AwaitReply();
  EXPECT_FALSE(Block(2, 100, 20, 0));
  EXPECT_FALSE(Block(3, 120, 20, 0));
  EXPECT_FALSE(Block(12, 140, 20, 0)) << "beyond the buffer";
  EXPECT_FALSE(Block(1, 0, 12, 15));
  EXPECT_THAT(Block(2, 12, 3, 15), Optional(Counting(15)));

  AwaitReply();
  EXPECT_FALSE(Block(4, 200, 20, 0));
  EXPECT_THAT(Block(3, 0, 5, 5), Optional(Counting(5)));
}

TEST_F(BlockTest, MalformedBlocksAreLoggedAndChangeNothing) {
  const auto refused = [&](std::string_view hex, std::string_view line) {
    EXPECT_FALSE(Receive(hex));
    EXPECT_TRUE(Logged(line)) << line;
  };
  AwaitReply();
  refused("01 00 3412 01000000 01000000 aa",
          "Expected flag PTF_FIRSTPACKAGE not set for block nr 1");
  refused("01 01 3412 01000000 01000000 01000000", "Invalid package size 16 for the first package");
  refused("01 01 3412 01000000 01000000 bf000000 00000000 aa", "Message size 191 exceeds");
  refused("01 01 3412 01000000 01000000 01000000 00000000 aabb", "Block 1 exceeds message size 1");
  refused("01 00 3412 10000000 01000000 aa", "Sender exceeded window of 16 unacknowledged blocks");
  refused("02 02 3412 01000000", "'missing package' request for an unsent package");
  EXPECT_EQ(channel_->progress().state, 4096);

  EXPECT_FALSE(Block(1, 0, 12, 14));
  refused("01 01 3412 02000000 01000000 01000000 00000000 aa", "Unexpected flag PTF_FIRSTPACKAGE");
  refused("01 00 3412 02000000 01000000 aabbcc", "Block 2 exceeds message size 14");
  EXPECT_THAT(Block(2, 12, 2, 14), Optional(Counting(14)));
}

TEST(PackageTest, ShortAndUnknownPackagesAreNone) {
  for (const char* hex : {"", "03 00 34", "02 00 3412 010000", "01 00 3412 01000000 000000",
                          "00 00 3412 01000000", "04 00 3412 01000000"}) {
    EXPECT_FALSE(channel::DecodePackage(Hex(hex))) << hex;
  }
  EXPECT_FALSE(channel::IsIntactMetaPackage(Hex("84 00 0101 000000")));
}

TEST(WindowTest, RestsBelowTheSizeAtWhichLossesKeepComing) {
  channel::Window window(2);
  const auto grow_to = [&](uint16_t size, uint32_t now) {
    int blocks = 0;
    for (; window.size() < size && blocks < 1000; ++blocks) window.Adapt(false, now);
    return blocks;
  };
  EXPECT_EQ(grow_to(3, 0), 7);
  EXPECT_EQ(grow_to(4, 0), 9);
  for (const int after_loss : {3, 3, 5}) {
    grow_to(6, 0);
    window.Adapt(true, 0);
    EXPECT_EQ(window.size(), 6) << "too soon after the change";
    for (int i = 0; i < 5; ++i) window.Adapt(false, 0);
    window.Adapt(true, 0);
    EXPECT_EQ(window.size(), after_loss);
  }
  grow_to(6, 60000);
  EXPECT_EQ(window.size(), 5);
  grow_to(16, 60001);
  EXPECT_EQ(window.size(), 15);
}

TEST(ChannelMemoryTest, ABufferIsSizedAndChecked) {
  const ScopedRuntime runtime;
  uint16_t slots = 0;
  EXPECT_EQ(NetworkGetChBufferSize(1000, 512, &slots), 1000U + 64 + 124);
  EXPECT_EQ(slots, 4);
  EXPECT_EQ(NetworkGetChBufferSize(0xFFFFFFF0, 512, &slots), 0U);

  alignas(8) std::array<uint8_t, 1200> memory{};
  const std::array<uint16_t, 16> words{};
  const auto make = [&](size_t offset, uint32_t size, uint32_t word_count, uint32_t wanted) {
    return NetworkInitChannelBuffer2(&memory[offset], nullptr, size, 1,
                                     {PEER_ADDRESS_ABSOLUTE, 0, word_count, words.data()},
                                     kChannelSendMode, wanted, 512);
  };
  EXPECT_EQ(make(4, 1188, 15, 5000), 1000U);
  EXPECT_EQ(make(0, 1188, 1, 600), 600U);
  EXPECT_EQ(make(0, 1170, 1, 5000), 984U) << "two slots leave more than four would";
  EXPECT_EQ(make(0, 123, 1, 5000), 0U);
  EXPECT_EQ(make(0, 1188, 16, 5000), 0U);
  EXPECT_EQ(make(2, 1188, 1, 5000), 0U);
  EXPECT_TRUE(Logged("pChBuffer not aligned on a 4 boundary. Refusing to create the channel."));
}

}  // namespace
}  // namespace obrinda::test
