#include "tests/components/cmprouter/fake_links.h"
#include "tests/harness/runtime.h"

namespace obrinda::test {
namespace {

class Instances : public WithFakeLinks {
 protected:
  static std::string Notification(std::string_view head, std::string parent,
                                  std::string_view tail) {
    parent.resize(2 * 30, '0');
    return std::string(head) + parent + std::string(tail);
  }

  void Notify(std::string_view link, const std::string& payload) {
    Arrive(link, "0001", Hex("c5 0b 50 02 00 01 2fff" + payload));
  }

  static std::string ParentAddress() {
    NodeAddress parent;
    EXPECT_EQ(RouterGetParentAddress(Instance(), &parent), ERR_OK);
    return AddressText(parent);
  }
};

TEST_F(Instances, TheSettingsBoundTheirNumber) {
  const std::pair<const char*, int> cases[] = {{"", 2},
                                               {"NumRouters=20\n", 14},
                                               {"NumRouters=3\nMaxRouters=2\n", 3},
                                               {"NumRouters=0\nMaxRouters=0\n", 1},
                                               {"2.MainNet=gone\n", 3}};
  for (auto [settings, expected] : cases) {
    std::string all = settings;
    for (int i = 0; i < 16; ++i) all += Format("%d.Name=r%d\n", i, i);
    Start(all, {{"a"}, {"b"}});
    int count = 0;
    while (IsValid(Instance(Format("r%d", count).c_str()))) ++count;
    EXPECT_EQ(count, expected) << settings;
  }
}

TEST_F(Instances, TakeTheInterfacesThatTheSettingsName) {
  Start(
      "0.MainNet=ether x\n0.NumSubnets=17\n0.Subnet.0.Interface=ether "
      "x\n0.Subnet.1.Interface=lost\n"
      "1.Name=second\n2.Name=third\n2.MainNet=gone\n",
      {{"shm", 1, "02"}, {"ether 4", 18, "010203"}, {"ether 5"}});
  EXPECT_EQ(OwnAddress(), "0001:0203");
  EXPECT_EQ(OwnAddress("second"), "0002");
  EXPECT_EQ(OwnAddress("third"), "0000");
  for (const char* line :
       {"Network interface <ether 4> registered", "Network interface for mainnet <gone> not found",
        "Network interface for subnet <lost> not found",
        "Number of subnets for router 0 exceeds the maximum number of 15 subnets. Ignoring 2 "
        "subnet "
        "declarations.",
        "Setting router <instance>0</instance> address to <address>(0001:0203)</address>"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  Arrive("ether 4", "000003", Hex("c5 fb 40 80 07 03 000102030205"));
  ExpectSeen({"ether 5@0205: c5 f3 40 80 07 03 000102030205"});
}

TEST_F(Instances, FollowInterfacesThatComeAndGo) {
  Start("0.NumSubnets=1\n0.Subnet.0.Interface=below\n1.Name=second\n2.Name=third\n", {});
  EXPECT_EQ(OwnAddress(), "0000");
  Add({"a"});
  Add({"below", 8, "01"});
  Add({"b", 10, "0002"});
  Add({"c", 10, "0003"});
  EXPECT_EQ(OwnAddress(), "010a");
  EXPECT_EQ(OwnAddress("second"), "0002");
  const Handle third = Instance("third");

  EXPECT_EQ(RouterUnregisterNetworkInterface(Link("b").handle), ERR_OK);
  EXPECT_EQ(RouterUnregisterNetworkInterface(Link("b").handle), ERR_PARAMETER);
  EXPECT_TRUE(Logged("Network interface <b> unregistered"));
  EXPECT_EQ(OwnAddress("second"), "0003");
  NodeAddress address;
  EXPECT_EQ(RouterGetHostAddress(third, &address), ERR_PARAMETER);

  Notify("a", Notification("01010401", "0001", "20000000 04 06 0000"));
  Cycle();
  seen_.clear();
  EXPECT_EQ(RouterUnregisterNetworkInterface(Link("a").handle), ERR_OK);
  const NodeAddress peer = Address("0205");
  EXPECT_EQ(RouterSend(Instance(), peer.AsPeer(), kProtocol, 0, 1, nullptr, 0), ERR_NO_ROUTE);

  // The old link's parent is forgotten, and the subnet hears of the new address at once.
  Add({"d", 10, "0004"});
  EXPECT_EQ(RouterSend(Instance(), peer.AsPeer(), kProtocol, 0, 1, nullptr, 0), ERR_OK);
  Cycle(1000);
  ExpectSeen({"d@0205: c5 f3 40 80 00 11 0205 0004 0000", "d@: c5 0b 40 01 00 10 0004",
              "below@ff: c5 0b 50 02 00 01 0fff" +
                  Notification("01010401", "0004", "00000000 04 06 0000")});
}

TEST_F(Instances, AskForTheirAddressAndTellTheirSubnets) {
  Start(
      "0.NumSubnets=5\n0.Subnet.3.Interface=eth\n0.Subnet.3.AddressUpdateInterval=600\n"
      "0.Subnet.4.Interface=dial\n",
      {{"up"}, {"eth"}, {"dial", 8, "01", {1, 1}}});
  const std::string request = "up@: c5 0b 40 01 00 10 010a";
  const std::string notification = "eth@0fff: c5 0b 50 02 00 01 3fff";
  Cycle();
  ExpectSeen({request, notification + Notification("01010401", "010a", "30000000 04 06 0000")});
  Cycle(1000);
  ExpectSeen({});
  Cycle(60000);
  ExpectSeen({request});

  Notify("up", Notification("01010401", "0001", "20000000 04 09 0000"));
  Arrive("up", "0003", Hex("c5 0b 40 01 00 10 0003"));
  Arrive("eth", "0003", Hex("c5 0b 40 01 00 10 0003"));
  ExpectSeen({notification + Notification("01010402", "0001210a", "30000000 04 09 0000")});

  Notify("eth", Notification("01010401", "0009", "20000000 04 06 0000"));
  EXPECT_TRUE(
      Logged("Received an addressnotification from subnet <name>eth</name>. => Multiple "
             "parent nodes in this subnet!"));
  EXPECT_EQ(OwnAddress(), "0001:210a");
}

TEST_F(Instances, LearnTheirAddressFromSoundNotificationsOnly) {
  Start("", {{"up"}});
  for (const std::string& bad : {Notification("01010401", "0001", "20000000 04 06 00"),
                                 Notification("02010401", "0001", "20000000 04 06 0000"),
                                 Notification("0101040f", "0001", "20000000 04 06 0000"),
                                 Notification("010104ff", "0001", "20000000 04 06 0000"),
                                 Notification("01010401", "0001", "20000000 21 06 0000")}) {
    Notify("up", bad);
    EXPECT_EQ(OwnAddress() + ParentAddress(), "010a") << bad;
  }
  Notify("up", Notification("01010401", "0001", "20000000 04 06 0000"));
  EXPECT_EQ(OwnAddress(), "0001:210a");
  EXPECT_TRUE(Logged("address to <address>(0001:210a)</address>"));
  Notify("up", Notification("01000402", "00010002", "abcdefff 14 06 0000"));
  EXPECT_EQ(OwnAddress(), "0001:0002:abcd:ef0a");
  EXPECT_EQ(ParentAddress(), "0001:0002");
}

TEST_F(Instances, AnswerSizesAndNames) {
  Start("0.Name=plant\n", {{"up", 18, "010203"}});
  const auto room = [](int32_t type, int32_t level, uint32_t words) {
    uint16_t size = 1;
    const ResultCode result = RouterGetMaxMessageSize(Instance(), {type, level, words}, &size);
    return result == ERR_OK ? size : size - result;
  };
  EXPECT_EQ(room(PEER_ADDRESS_ABSOLUTE, 0, 1), 500);
  EXPECT_EQ(room(PEER_ADDRESS_ABSOLUTE, 0, 2), 496);
  EXPECT_EQ(room(PEER_ADDRESS_ABSOLUTE, 0, UINT32_MAX), -ERR_MSGSIZE);
  EXPECT_EQ(room(PEER_ADDRESS_RELATIVE, -1, 14), 476);
  EXPECT_EQ(room(PEER_ADDRESS_RELATIVE, -1, 15), -ERR_MSGSIZE);
  EXPECT_EQ(room(PEER_ADDRESS_RELATIVE, -3, 1), -ERR_PARAMETER);
  uint16_t size = 0;
  EXPECT_EQ(RouterGetMaxMessageSizeByAddressLength(Instance(), 15, &size), ERR_OK);
  EXPECT_EQ(size, 476);
  EXPECT_EQ(RouterGetMaxMessageSizeByAddressLength(Instance(), 252, &size), ERR_MSGSIZE);
  uint8_t words = 0;
  EXPECT_EQ(RouterGetMaxAddressSize(Instance(), {.word_count = 3}, &words), ERR_OK);
  EXPECT_EQ(words, 5);
  EXPECT_EQ(RouterGetMaxAddressSize(Instance(), {.word_count = 255}, &words), ERR_FAILED);

  Handle instance = nullptr;
  EXPECT_EQ(CallWrapper("routergetinstancebyname", "other", &instance), ERR_FAILED);
  EXPECT_EQ(instance, kInvalidHandle);
  EXPECT_EQ(CallWrapper("routergetinstancebyname", "plant", &instance), ERR_OK);
  char name[4];
  EXPECT_EQ(CallWrapper("routergetname", instance, name, 4), ERR_BUFFER_SIZE);
  EXPECT_STREQ(name, "pla");
  NodeAddress address = Address("111122223333");
  EXPECT_EQ(CallWrapper("routergethostaddress", instance, &address), ERR_OK);
  EXPECT_EQ(address.words, Address("00010203").words);
  EXPECT_EQ(CallWrapper("routergetparentaddress", instance, &address), ERR_OK);
  EXPECT_EQ(address.word_count, 0);
}

TEST_F(Instances, AProtocolHasOneHandlerUntilTheStop) {
  const RouterProtocolHandler handler = [](auto...) -> ResultCode { return ERR_OK; };
  for (int start = 0; start < 2; ++start) {
    Start("", {});
    for (const uint32_t id : {1, 2, 256, int{kProtocol}}) {
      EXPECT_EQ(RouterRegisterProtocolHandler(id, handler), ERR_PARAMETER) << id;
    }
    EXPECT_EQ(RouterRegisterProtocolHandler(255, handler), ERR_OK);
  }
  CMExit();
  EXPECT_EQ(RouterRegisterProtocolHandler(254, handler), ERR_FAILED);
  EXPECT_EQ(OwnAddress(), "none");
}

TEST(NodeAddresses, AreComparedAndCopiedByTheirCount) {
  const NodeAddress three = Address("000100020003");
  NodeAddress two = three;
  two.word_count = 2;
  EXPECT_EQ(AddrEquals(two, Address("00010002")), 1);
  EXPECT_EQ(AddrEquals(two, three), 0);
  EXPECT_EQ(AddrEqualsBuffer(two, three.words.data(), 2), 1);
  EXPECT_EQ(AddrEqualsBuffer(two, &three.words[1], 2), 0);

  NodeAddress copy{.word_count = 2};
  EXPECT_EQ(CopyAddrToBuffer(copy.words.data(), &copy.word_count, three.words.data(), 3),
            ERR_PARAMETER);
  copy.word_count = 15;
  EXPECT_EQ(CopyAddrToBuffer(copy.words.data(), &copy.word_count, three.words.data(), 3), ERR_OK);
  EXPECT_EQ(copy, three);
}

}  // namespace
}  // namespace obrinda::test
