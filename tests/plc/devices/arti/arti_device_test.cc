// The V2 device, alone and through CVelmor, against the stand-in controller.
#include <cstdlib>
#include <future>
#include <latch>
#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "obrinda/velmor.h"
#include "plc/devices/arti/com_arti.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/v2/server.h"

namespace obrinda::test {
namespace {

namespace v2 = peers::v2;
using peers::Fault;
using ::testing::FieldsAre;
using ::testing::IsEmpty;
using v2::Link;

constexpr uint32_t kTimeout = 30000;
using Table = std::array<int32_t, 400>;

v2::Project Plant(uint32_t id = 0x11223344) {
  return {
      .variables = {{"Main.word", v2::Scalar(v2::kWord), v2::kReadWrite, {{v2::kMarkers, 0x102}}},
                    {"Main.lamp", v2::Scalar(v2::kBit), v2::kReadWrite,
                     v2::BitAt(v2::kOutputs, 2, 15)},
                    {"Main.text", v2::StringOf(7)},
                    {"Main.table", v2::ArrayOf(v2::Scalar(v2::kDint), {{0, 399}})}},
      .id = id};
}

PlcDeviceDesc DeviceFor(const v2::Server& server, Link link) {
  if (link == Link::kSerial) {
    setenv("OBRINDA_COM2", server.device().c_str(), 1);
    return {.name = "Serial (RS232)", .parameters = {{0, "Port", "COM2"}, {0, "Baudrate", 115200}}};
  }
  const char* names[] = {"", "Tcp/Ip (Level 2 Route)", "Tcp/Ip", "Tcp/Ip (Level 2)"};
  return {.name = names[static_cast<int>(link)],
          .parameters = {{0, "Address", "127.0.0.1"}, {0, "Port", server.port()}}};
}

class EveryLink : public testing::TestWithParam<std::tuple<Link, bool>> {
 protected:
  void SetUp() override { ASSERT_EQ(plc_.Connect(CVelmor::kInfinite, nullptr, true), RESULT_OK); }
  void TearDown() override {
    plc_.Disconnect();
    EXPECT_THAT(server_.complaints(), IsEmpty());
  }

  const Link link_ = std::get<0>(GetParam());
  const bool big_ = std::get<1>(GetParam());
  v2::Controller controller_{
      Plant(), {.order = big_ ? std::endian::big : std::endian::little, .buffer_size = 1100}};
  v2::Server server_{controller_, link_};
  PlcConfig config_{.motorola = big_, .precheckidentity = true, .timeout = kTimeout};
  PlcDeviceDesc device_ = DeviceFor(server_, link_);
  CVelmor plc_{&config_, &device_, kInvalidHandle};
};

INSTANTIATE_TEST_SUITE_P(BothByteOrders, EveryLink,
                         testing::Combine(testing::Values(Link::kLevel2Route, Link::kLevel4,
                                                          Link::kLevel2, Link::kSerial),
                                          testing::Bool()));

TEST_P(EveryLink, ValuesAndAFileGoThereAndBack) {
  SymbolListEntry symbol;
  ASSERT_EQ(plc_.GetItem("main.TABLE", &symbol), RESULT_OK);
  EXPECT_EQ(symbol.type, uint32_t{TYPE_CLASS_ARRAY} | TYPE_DINT);
  EXPECT_EQ(symbol.size, sizeof(Table));

  const char* names[] = {"Main.lamp", "Main.word", "Main.text", "%MD9", "%QX0.9", "Main.table"};
  const uint8_t on = 1;
  const uint16_t word = 0xA1B2;
  const char text[8] = "Obrinda";
  const uint32_t dword = 0x01020304;
  Table table;
  std::iota(table.begin(), table.end(), 0x01000000);
  const ByteView written[] = {AsBytes(&on, 1),    AsBytes(&word, 2), AsBytes(text, 8),
                              AsBytes(&dword, 4), AsBytes(&on, 1),   AsBytes(&table, sizeof table)};
  const void* data[6];
  std::ranges::transform(written, data, &ByteView::data);
  ASSERT_EQ(plc_.SyncWriteVarsToPlc(names, 6, data), RESULT_OK);
  EXPECT_EQ(controller_.Get<uint16_t>("%QW2"), 0x8000);
  EXPECT_EQ(controller_.Get<uint16_t>("Main.word"), word);
  EXPECT_EQ(controller_.GetText("Main.text"), text);
  EXPECT_EQ(controller_.Get<uint32_t>("%MD9"), dword);
  EXPECT_EQ(Load<int32_t>(&controller_.GetBytes("Main.table")[sizeof table - 4],
                          big_ ? ByteOrder::kBig : ByteOrder::kLittle),
            table.back());

  VarValue** values = nullptr;
  uint32_t count = 0;
  const VarListHandle list = plc_.SyncReadVarsFromPlc(names, 6, &values, &count);
  ASSERT_EQ(count, 6U);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(values[i]->valid, 1) << names[i];
    EXPECT_EQ(AsText(AsBytes(values[i]->data, written[i].size())), AsText(written[i])) << names[i];
  }
  EXPECT_EQ(controller_.requests(v2::kReadVariables), 2);
  plc_.SyncReadVarsFromPlcReleaseValues(list);
  EXPECT_EQ(plc_.GetItem("Main.word", &symbol), RESULT_OK);

  WriteFile("out.bin", AsText(written[5]));
  ASSERT_EQ(plc_.DownloadFile("out.bin", "RECIPE.BIN"), RESULT_OK);
  ASSERT_EQ(plc_.UploadFile("RECIPE.BIN", "back.bin"), RESULT_OK);
  EXPECT_EQ(ReadFile("back.bin"), AsText(written[5]));
}

// A request and an attempt to connect would each keep the caller for the whole time-out, or on a
// serial line for the line's share of it.
TEST_P(EveryLink, ADisconnectComesBackAtOnceFromASilentController) {
  using namespace std::chrono_literals;
  ASSERT_EQ(plc_.SetTimeout(20 * kTimeout), RESULT_OK);
  controller_.faults().Add({.fault = Fault::kSilence, .times = peers::kAlways});
  auto reading = std::async(std::launch::async, [&] {
    const char* name = "Main.word";
    VarValue** values = nullptr;
    uint32_t count = 0;
    return plc_.SyncReadVarsFromPlc(&name, 1, &values, &count);
  });
  ASSERT_TRUE(Eventually([&] { return controller_.faults().fired() == 1; }));
  EXPECT_TRUE(ReturnsWithin(5s, [&] { plc_.Disconnect(); }));
  EXPECT_EQ(reading.get(), 0U);

  auto connecting =
      std::async(std::launch::async, [&] { return plc_.Connect(1000, nullptr, true); });
  ASSERT_TRUE(Eventually([&] { return controller_.faults().fired() == 2; }));
  EXPECT_TRUE(ReturnsWithin(5s, [&] { plc_.Disconnect(); }));
  EXPECT_NE(connecting.get(), RESULT_OK);
}

TEST_P(EveryLink, LiteralRequests) {
  const char* names[] = {"Main.word", "Main.lamp"};
  const uint16_t word = 0xA1B2;
  const uint8_t on = 1;
  const void* data[] = {&word, &on};
  ASSERT_EQ(plc_.SyncWriteVarsToPlc(names, 2, data), RESULT_OK);
  EXPECT_EQ(
      controller_.last_request(v2::kWriteVariables),
      Hex(big_ ? "3c00 00000002 0000 00000102 00000002 a1b2 0002 0000002f 00000000 01 11223344"
               : "3c00 02000000 0000 02010000 02000000 b2a1 0200 2f000000 00000000 01 44332211"));

  VarValue** values = nullptr;
  uint32_t count = 0;
  plc_.SyncReadVarsFromPlcReleaseValues(plc_.SyncReadVarsFromPlc(names, 2, &values, &count));
  EXPECT_EQ(controller_.last_request(v2::kReadVariables),
            Hex(big_ ? "2e00 00000002 0000 00000102 00000002 0002 0000002f 00000000 11223344"
                     : "2e00 02000000 0000 02010000 02000000 0200 2f000000 00000000 44332211"));
}

class V2Device : public testing::Test {
 protected:
  std::unique_ptr<CPLCComARTI> Connect(const std::vector<PlcDeviceParam>& more = {}) {
    PlcDeviceDesc description = DeviceFor(server_, Link::kLevel2Route);
    description.parameters.insert(description.parameters.end(), more.begin(), more.end());
    auto device = std::make_unique<CPLCComARTI>(&config_, &description, kInvalidHandle);
    EXPECT_EQ(device->Open(), 0);
    EXPECT_EQ(device->Login(), 0);
    return device;
  }

  ScopedRuntime runtime_;
  v2::Controller controller_{Plant(), {.buffer_size = 4000}};
  v2::Server server_{controller_, Link::kLevel2Route};
  PlcConfig config_{.timeout = kTimeout, .reconnecttime = 10, .buffersize = 40000};
};

TEST_F(V2Device, ServicesAndLists) {
  const auto device = Connect();
  EXPECT_EQ(SymARTIGetCommBufferSize(device->GetChannel()), 4000);
  int32_t status = -1;
  controller_.SetRunState(v2::kStopped);
  EXPECT_EQ(device->GetPlcStatus(&status), 0);
  EXPECT_EQ(status, v2::kStopped);
  ByteVector reply;
  EXPECT_EQ(device->SendService(Hex("70 aabb"), &reply), 0);
  EXPECT_EQ(reply, Hex("0000 aabb"));

  ASSERT_EQ(device->LoadSymbols(), 0);
  const char* names[] = {"%MW1", "Main.none"};
  EXPECT_EQ(device->DefineVarList(names, 2, false), nullptr);
  EXPECT_EQ(device->GetLastDeviceError(), -506);
  const auto list = device->DefineVarList(names, 1, false);
  // As the symbolic layer sized the records, a bit's with one byte.
  const char* laid_out[] = {"%MW1", "Main.lamp", "Main.table"};
  const auto sized = device->DefineVarList(laid_out, 3, false);
  uint32_t sizes[3] = {};
  ASSERT_EQ(device->GetVarListSizes(sized.get(), sizes, 3), 0);
  EXPECT_THAT(sizes, testing::ElementsAre(2, 1, 1600));
  uint32_t count = 0;
  EXPECT_EQ(device->GetSymbols(nullptr, &count), 0);
  EXPECT_EQ(count, 4U);

  const uint16_t word = 513;
  const void* data[] = {&word, &word};
  EXPECT_EQ(device->WriteVars(names, 2, data), -3);
  EXPECT_EQ(device->WriteVarList(list.get(), data), 0);
  bool done = false;
  VarValue** values = nullptr;
  EXPECT_EQ(device->SendVarList(list.get(), nullptr, nullptr, &done, false), 0);
  EXPECT_TRUE(done);
  ASSERT_EQ(device->GetVarListValues(list.get(), &values, &count), 0);

  EXPECT_EQ(device->Logout(), 0);
  EXPECT_EQ(device->Close(), 0);
  EXPECT_EQ(device->Close(), 0);
  EXPECT_EQ(device->LoadSymbols(), -301);
  EXPECT_EQ(Load<uint16_t>(values[0]->data), word);
}

TEST_F(V2Device, TriesItsSourcesOfSymbolsInOrder) {
  const auto loaded_id = [&](const std::vector<PlcDeviceParam>& parameters) {
    const auto device = Connect(parameters);
    device->LoadSymbols();
    device->CheckProjectIds();
    return device->GetProjectId();
  };
  const std::vector<PlcDeviceParam> named = {{0, "SymbolFile", "NAMED.SDB"}};
  controller_.PutFile("NAMED.SDB", v2::WriteSymbolFile(Plant(2)));
  EXPECT_EQ(loaded_id(named), 0U);
  config_.project = "local.pro";
  EXPECT_EQ(loaded_id(named), 2U);
  WriteFile("local.sdb", AsText(v2::WriteSymbolFile(Plant(3))));
  EXPECT_EQ(loaded_id(named), 3U);
  EXPECT_EQ(loaded_id({}), 0x11223344U);
  controller_.DeleteFile("DOWNLOAD.SDB");
  EXPECT_EQ(loaded_id({}), 3U);
}

TEST_F(V2Device, ALoadTellsARefusalFromADeadLink) {
  const auto device = Connect();
  controller_.faults().Add({.fault = Fault::kRefuse, .only = v2::kFileInfo});
  EXPECT_EQ(device->LoadSymbols(), -1);
  server_.HangUp();
  EXPECT_EQ(device->LoadSymbols(), -301);
  EXPECT_EQ(device->LoadSymbols(), -301);
}

TEST_F(V2Device, OnlyTheConnectionThatAsksAdoptsAnotherProject) {
  const auto direct = Connect({{0, "DirectAddressesOnly", 1}});
  const auto symbolic = Connect();
  ASSERT_EQ(symbolic->LoadSymbols(), 0);
  controller_.ChangeProject(Plant(9));
  EXPECT_EQ(direct->CheckProjectIds(), 0);
  EXPECT_EQ(symbolic->CheckProjectIds(), -513);
  controller_.RemoveProject();
  EXPECT_EQ(symbolic->CheckProjectIds(), -515);
}

TEST_F(V2Device, TwoConnectionsOfOneLinkKeepTheirFilesApart) {
  std::latch both_ready(2);
  const auto there_and_back = [&](CPLCComARTI* device, const std::string& name) {
    const std::string content(100'000, name[0]);
    const std::string copy = name + ".back";
    WriteFile(name, content);
    both_ready.arrive_and_wait();
    int32_t sent = -1;
    int32_t fetched = -1;
    device->DownloadFile(name.c_str(), nullptr, &sent);
    device->UploadFile(name.c_str(), copy.c_str(), &fetched);
    return sent == 0 && fetched == 0 && ReadFile(copy) == content;
  };
  const auto first = Connect();
  const auto second = Connect();
  auto other = std::async(std::launch::async, there_and_back, second.get(), "B.BIN");
  EXPECT_TRUE(there_and_back(first.get(), "A.BIN"));
  EXPECT_TRUE(other.get());
}

TEST_F(V2Device, TwoConnectionsComeBackAfterARestartAndANewProject) {
  const PlcDeviceDesc device = DeviceFor(server_, Link::kLevel2Route);
  CVelmor first(&config_, &device, kInvalidHandle);
  CVelmor second(&config_, &device, kInvalidHandle);
  ASSERT_EQ(first.Connect(kTimeout, nullptr, true), RESULT_OK);
  ASSERT_EQ(second.Connect(kTimeout, nullptr, true), RESULT_OK);
  const auto reads = [](CVelmor& plc, const char* name) {
    VarValue** values = nullptr;
    uint32_t count = 0;
    const VarListHandle list = plc.SyncReadVarsFromPlc(&name, 1, &values, &count);
    const bool valid = list != 0 && values[0]->valid == 1;
    plc.SyncReadVarsFromPlcReleaseValues(list);
    return valid;
  };

  server_.Restart();
  EXPECT_TRUE(Eventually([&] { return reads(first, "Main.word"); }));
  EXPECT_TRUE(Eventually([&] { return reads(second, "Main.word"); }));
  controller_.ChangeProject(v2::NumberedProject(2));
  EXPECT_TRUE(Eventually([&] { return reads(first, "Main.v1"); }));
  EXPECT_TRUE(Eventually([&] { return reads(second, "Main.v1"); }));
}

PlcIni IniWith(const std::string& keys, const std::vector<PlcIni::Parameter>& parameters) {
  std::string text = "[Server]\nPLC0=A\n[PLC:A]\nparameters=9\n" + keys;
  for (size_t i = 0; i < parameters.size(); ++i) {
    text += "parameter" + std::to_string(i) + "=" + parameters[i].name + "\n";
    text += "value" + std::to_string(i) + "=" + parameters[i].value + "\n";
  }
  return {"site/plcs.ini", 0, text};
}

TEST(V2Configuration, FromAnIniFile) {
  const auto serial = ArtiLinkConfig::FromIni(
      IniWith("device=Serial (RS232)\nproject=Line1.pro\nmax4version=1100\n",
              {{"Port", "COM12"}, {"Baudrate", "38400"}, {"Parity", "Even"}, {"Stop bits", "2"}}));
  EXPECT_THAT(serial.Description().params.serial, FieldsAre(11, 3, 2, 3));
  EXPECT_EQ(serial.project_path, "site/Line1.pro");
  EXPECT_EQ(serial.hw_type, 1);

  const PlcIni ini = IniWith("device=Tcp/Ip (Level 2 Route)\nproject=Line1.pro\n",
                             {{"Address", "plc7"},
                              {"Port", "1201"},
                              {"TargetId", "5"},
                              {"SymbolFilePath", "copies/"},
                              {"Motorola byteorder", "Yes"}});
  const auto routed = ArtiLinkConfig::FromIni(ini);
  EXPECT_THAT(routed.Description().params.route_tcp,
              FieldsAre(0, 5, FieldsAre(testing::StrEq("plc7"), 1201, 1)));
  EXPECT_EQ(routed.project_path, "copies/Line1.pro");
  CPLCComARTI big(ini, kInvalidHandle);
  big.SetTargetByteOrder(false);
  EXPECT_EQ(big.GetRequestFlags(), 0x10001U);

  CPLCComARTI unknown(IniWith("device=Pigeon\n", {}), kInvalidHandle);
  EXPECT_EQ(unknown.Open(), -1);
  EXPECT_EQ(unknown.GetLastDeviceError(), -101);
}

}  // namespace
}  // namespace obrinda::test
