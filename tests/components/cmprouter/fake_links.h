// The runtime without its block drivers and idle task: the test plays the links and runs the
// cycles.
#pragma once

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "components/cm/cm.h"
#include "components/cm/lifecycle.h"
#include "components/cmprouter/block_driver.h"
#include "tests/harness/files.h"
#include "tests/harness/log.h"

namespace obrinda::test {

inline std::string HexText(ByteView bytes) {
  std::string text;
  for (const uint8_t byte : bytes) text += Format("%02x", byte);
  return text;
}

inline NodeAddress Address(std::string_view hex) { return NodeAddress::FromBytes(Hex(hex)); }

inline NetworkAddress Neighbour(std::string_view hex) {
  const auto bytes = Hex(hex);
  NetworkAddress address{.length = static_cast<uint32_t>(bytes.size())};
  std::ranges::copy(bytes, address.bytes.begin());
  return address;
}

class WithFakeLinks : public testing::Test {
 protected:
  using Lines = std::vector<std::string>;

  static constexpr uint8_t kProtocol = 0x80;

  struct FakeLink {
    std::string name;
    uint32_t address_bits = 10;
    std::string local_address = "010a";
    OnDemandParameter on_demand{};
    ResultCode answer = ERR_OK;
    uint32_t handle = 0;
  };

  WithFakeLinks() { self_ = this; }
  ~WithFakeLinks() override { CMExit(); }

  // The settings are those of the router's section.
  void Start(std::string_view settings, std::vector<FakeLink> links) {
    CMExit();
    links_ = std::move(links);
    table_.clear();
    for (auto* row = StaticComponentList; *row->name != '\0'; ++row) {
      if (!TextOf(row->name).starts_with("CmpBlkDrv")) table_.push_back(*row);
    }
    table_.push_back({"FakeLinks", Entry});
    table_.push_back({""});
    WriteFile("Test.cfg", CrLf("[CmpRouter]\n" + std::string(settings)));
    ASSERT_EQ(CMInit("Test.cfg", table_.data()), ERR_OK);
    ASSERT_EQ(RouterRegisterProtocolHandler(kProtocol, Note), ERR_OK);
    seen_.clear();
  }

  void Add(FakeLink link) {
    links_.push_back(std::move(link));
    Register(links_.size() - 1);
  }

  FakeLink& Link(std::string_view name) {
    return *std::ranges::find(links_, name, &FakeLink::name);
  }

  static Handle Instance(const char* name = nullptr) {
    Handle instance = nullptr;
    RouterGetInstanceByName(name, &instance);
    return instance;
  }

  static std::string OwnAddress(const char* instance = nullptr) {
    NodeAddress address;
    return RouterGetHostAddress(Instance(instance), &address) == ERR_OK ? AddressText(address)
                                                                        : "none";
  }

  void Arrive(std::string_view link, std::string_view neighbour, ByteVector packet) {
    EXPECT_EQ(
        RouterHandleData(Link(link).handle, Neighbour(neighbour), packet.data(), packet.size()),
        ERR_OK);
  }

  static void Cycle(uint32_t after_ms = 0) {
    platform::AdvanceTicks(after_ms);
    CMCallHook(CH_CYCLIC, 0, 0, false);
  }

  // Since the last call: "link@neighbour: packet" for what was sent, and "here: level/sender >
  // level/receiver, tag, leading value, payload" for what reached the handler. Blanks don't count.
  void ExpectSeen(Lines expected) {
    for (std::string& line : expected) std::erase(line, ' ');
    EXPECT_EQ(std::exchange(seen_, {}), expected);
  }

  Lines seen_;

 private:
  static ResultCode Entry(ComponentInitRecord* record) {
    record->component_id = 0x1001;
    record->ExportFunctions = record->ImportFunctions = []() -> ResultCode { return ERR_OK; };
    record->HookFunction = [](uint32_t hook, Word, Word) -> ResultCode {
      for (size_t i = 0; hook == CH_INIT2 && i < self_->links_.size(); ++i) self_->Register(i);
      return ERR_OK;
    };
    return ERR_OK;
  }

  void Register(size_t index) {
    FakeLink& link = links_[index];
    const auto info =
        DescribeLink(Send, index, link.address_bits, Neighbour(link.local_address), link.name);
    EXPECT_EQ(RouterRegisterOnDemandNWInterface(&info, &link.on_demand, &link.handle), ERR_OK);
  }

  static ResultCode Send(uint32_t index, NetworkAddress to, const uint8_t* packet, uint32_t size) {
    const FakeLink& link = self_->links_[index];
    if (link.answer != ERR_OK) return link.answer;
    std::string line =
        link.name + "@" + HexText({to.bytes.data(), to.length}) + ":" + HexText({packet, size});
    std::erase(line, ' ');
    self_->seen_.push_back(line);
    return ERR_OK;
  }

  static ResultCode Note(Handle, uint32_t, PeerAddress sender, PeerAddress receiver,
                         const uint8_t* payload, uint32_t size, uint8_t tag, uint16_t value) {
    const auto text = [](const PeerAddress& peer) {
      return (peer.type == PEER_ADDRESS_RELATIVE ? Format("%d/", peer.level) : "") +
             HexText(NodeAddress::FromPeer(peer).bytes());
    };
    self_->seen_.push_back(Format("here:%s>%s,%x,%x,%s", text(sender).c_str(),
                                  text(receiver).c_str(), tag, value,
                                  HexText({payload, size}).c_str()));
    return ERR_OK;
  }

  static inline WithFakeLinks* self_ = nullptr;
  std::vector<FakeLink> links_;
  std::vector<StaticComponent> table_;
};

}  // namespace obrinda::test
