#include <functional>

#include "components/cm/component_list.h"
#include "components/cmpnameserviceclient/cmpnameserviceclient.h"
#include "tests/components/cmprouter/fake_links.h"

namespace obrinda::test {
namespace {

// Of the node "N", a "De" made by "V", with one word below the parent 0009.
constexpr char kInfo[] =
    "0400 05 01 0100 0100 0200 0100 11000000 22000000 33000000 0009 4e000000 440065000000 56000000";

class NameService : public WithFakeLinks {
 protected:
  NameService() { Start("0.MainNet.AddressUpdateInterval=0\n", {{"up"}}); }

  static void OnCall(ResultCode result, NodeAddress node, const NSNodeInfo* info, uint16_t version,
                     void* context, int32_t last) {
    auto& self = *static_cast<NameService*>(context);
    const NodeDescription it = DescribeNode(info, version);
    if (result == ERR_OK) self.during_call_();
    self.calls_.push_back(
        result != ERR_OK
            ? Format("%d last %d", result, last)
            : Format("%s v%x below %s: %s %s %s, %x %x %x %x %x, last %d",
                     AddressText(node).c_str(), version, AddressText(it.parent).c_str(),
                     Narrow(it.node_name.data()).c_str(), Narrow(it.device_name).c_str(),
                     Narrow(it.vendor_name).c_str(), it.short_value, it.byte_value, it.values[0],
                     it.values[1], it.values[2], last));
  }

  // The id of the request that went out, as it travels.
  std::string TakeRequest(const std::string& pattern) {
    const std::string line = std::exchange(seen_, {}).at(0);
    EXPECT_THAT(line, testing::MatchesRegex(pattern));
    return line.substr(line.find(':') + 1 + 2 * 16, 8);
  }

  void Reply(std::string_view node, const std::string& payload) {
    const size_t words = node.size() / 4;
    Arrive("up", "0003",
           Hex(Format("c5 fb 40 04 00 %zx1 010a", words) + std::string(node) +
               (words % 2 == 1 ? "0000" : "") + payload));
  }

  Lines TakeCalls() { return std::exchange(calls_, {}); }

  Lines calls_;
  std::function<void()> during_call_ = [] {};
};

TEST_F(NameService, ANameMayBeAnsweredByManyUntilTheTimeOut) {
  ASSERT_EQ(NSResolveName(u"N", this, OnCall), ERR_OK);
  const std::string id = TakeRequest("up@:c5f440030010....010a000001c20301........4e000000");
  Reply("0003", "80c2 0301" + id + kInfo);
  Reply("000100020003", "80c2 0301" + id + kInfo);
  Reply("000100020003", "80c2 0201" + id + kInfo);
  Reply("0004", "80c2 0101" + id + "ffffffffffffffff 0100 0100 0200 0009 4e000000 440065000000");
  Cycle();
  EXPECT_EQ(TakeCalls(), (Lines{"0003 v103 below 0009: N De V, 4 5 11 22 33, last 0",
                                "0001:0002:0003 v103 below 0001:0002: N De V, 4 5 11 22 33, last 0",
                                "0001:0002:0003 v102 below 0009: N De V, 4 5 11 22 33, last 0",
                                "0004 v101 below 0009: N De , 0 0 0 0 0, last 0"}));
  Cycle(10001);
  Reply("0003", "80c2 0301" + id + kInfo);
  Cycle();
  EXPECT_EQ(TakeCalls(), Lines{"5 last 1"});
}

TEST_F(NameService, AnAddressEndsWithItsFirstReply) {
  ASSERT_EQ(NSResolveAddress(Address("0003"), this, OnCall), ERR_OK);
  const std::string id = TakeRequest("up@0003:c5f3400300110003010a000002c20301........");
  Reply("0003", "80c2 0301" + id + kInfo);
  Reply("0003", "80c2 0301" + id + kInfo);
  Cycle(10001);
  EXPECT_EQ(TakeCalls(), Lines{"0003 v103 below 0009: N De V, 4 5 11 22 33, last 1"});
}

TEST_F(NameService, MalformedRepliesAreIgnored) {
  ASSERT_EQ(NSResolveAll2(this, OnCall), ERR_OK);
  const std::string id = TakeRequest("up@:c5f440030010....010a000002c20301........");
  const std::string head = "80c2 0301" + id;
  const std::string values(24, '0');
  const auto sized = [&](size_t size) {
    ByteVector reply = Hex(head + kInfo);
    reply.resize(size);
    return HexText(reply);
  };
  for (const std::string& bad : {
           "81c2 0301" + id + kInfo,
           head + "0400 05 01 0000 0200 0000 0000" + values + "4e000000 0000 0000 0000",
           head + "0400 05 01 0000 0100 0000 0000" + values + "4e004e00 0000 0000 0000",
           head + "0400 05 01 0000 ffff ffff ffff" + values + "4e004e00",
           head + "0400 05 01 1000 0000 0000 0000" + values + std::string(4 * 19, '0'),
           "80c2 0101" + id + "0000000000000000 0000 0100 0100 4e000000 4400",
           sized(542),
       }) {
    Reply("0003", bad);
    EXPECT_EQ(TakeCalls(), Lines{}) << bad;
  }
  for (size_t size = 0; size < Hex(head + kInfo).size(); ++size) Reply("0003", sized(size));
  Reply("000100020003", sized(540));
  EXPECT_EQ(TakeCalls(), Lines{});

  Reply("0003", sized(540));
  // More words of its own than the node's address has.
  Reply("0003", head + "0400 05 ff" + &kInfo[10]);
  EXPECT_EQ(TakeCalls(), Lines(2, "0003 v103 below 0009: N De V, 4 5 11 22 33, last 0"));
}

TEST_F(NameService, EightRequestsMayBePendingAndEndOneACycle) {
  EXPECT_EQ(NSResolveName(std::u16string(234, u'n').c_str(), this, OnCall), ERR_FAILED);
  ExpectSeen({});
  EXPECT_EQ(NSResolveName(std::u16string(233, u'n').c_str(), this, OnCall), ERR_OK);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(NSResolveAll(this, OnCall), ERR_OK);
  EXPECT_EQ(seen_.size(), 7);
  EXPECT_EQ(NSResolveAddress(Address("03ff0001"), this, OnCall), ERR_NO_ROUTE);
  EXPECT_EQ(NSResolveAll(this, OnCall), ERR_NO_FREE_ENTRY);

  Cycle(10001);
  EXPECT_EQ(calls_.size(), 1);
  for (int i = 0; i < 9; ++i) Cycle();
  EXPECT_EQ(TakeCalls(), Lines(8, "5 last 1"));
  CMExit();
  EXPECT_EQ(NSResolveAll(this, OnCall), ERR_FAILED);
}

TEST_F(NameService, TheLastCallWaitsForOneThatRuns) {
  ASSERT_EQ(NSResolveAll(this, OnCall), ERR_OK);
  // Only this component's share of a cycle: the call holds the router's lock.
  during_call_ = [] {
    platform::AdvanceTicks(10001);
    CMGetComponent(ComponentId::kCmpNameServiceClient)->hook(CH_CYCLIC, 0, 0);
  };
  Reply("0003", "80c2 0301" + TakeRequest(".*") + kInfo);
  Cycle();
  EXPECT_THAT(calls_, testing::ElementsAre(testing::EndsWith("last 0"), "5 last 1"));
}

}  // namespace
}  // namespace obrinda::test
