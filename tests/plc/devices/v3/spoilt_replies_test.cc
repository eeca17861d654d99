#include <random>

#include "tests/plc/devices/v3/fixture.h"

namespace obrinda::test {
namespace {

class V3SpoiltReplies : public V3Test {
 protected:
  // Every service once. Counts the operations that failed.
  int UseEverything() {
    int32_t refusals[3] = {};
    int32_t status = 0;
    uint32_t count = 0;
    const PrjInfo* project = nullptr;
    const AppInfo* info = nullptr;
    VarValue** values = nullptr;
    std::unique_ptr<DirectoryList> listing;
    const char* names[] = {"A.s[1].x", "A.s[0].text"};
    const ByteVector zeros(kSmallBuffer);
    const void* data[] = {zeros.data(), zeros.data()};
    std::unique_ptr<DeviceVarList> list;

    const DeviceResult results[] = {
        device_->Login(),
        device_->GetPlcStatus(&status),
        device_->SetPlcStatus(1),
        device_->GetAppInfo("A", &project, &info),
        device_->GetSymbols(nullptr, &count),
        (list = device_->DefineVarList(names, 2, true)) != nullptr ? kDeviceOk : kDeviceFailed,
        device_->SendVarList(list.get(), nullptr, nullptr, nullptr, true),
        device_->GetVarList(list.get(), &values, &count),
        device_->WriteVarList(list.get(), data),
        device_->WriteVars(names, 2, data),
        device_->DeleteVarList(list.get()),
        device_->DownloadFile("here", "there", &refusals[0]) | refusals[0],
        device_->UploadFile("there", "back", &refusals[1]) | refusals[1],
        device_->ReadDirectory(&listing, nullptr, &refusals[2]) | refusals[2],
        device_->Logout()};
    return std::ranges::count_if(results, [](DeviceResult result) { return result != kDeviceOk; });
  }
};

// What it looks for is a crash, a hang or a sanitizer's report.
TEST_F(V3SpoiltReplies, DoNoHarm) {
  const auto item = stand_in::StructOf(
      {{"x", stand_in::Scalar(stand_in::kInt)}, {"text", stand_in::StringOf(4)}});
  WriteFile("here", "content");
  std::minstd_rand random;
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    Open({.variables = {{"A.s", stand_in::ArrayOf(item, {{0, 1}})}}},
         {.order = kBothOrders[round % 2]}, {{0, "ClientAddressResolution", round / 2 % 2}});
    device_->SetLogging(false, 0);
    if (round < 4) {
      ASSERT_EQ(UseEverything(), 0);
      continue;
    }
    plc_->EditReplies([&](uint32_t, peers::OctetView, peers::Octets& reply) {
      // The top bit makes a number absurd; the low ones make it slightly wrong.
      constexpr uint8_t kFlips[] = {0x01, 0x02, 0x80};
      if (random() % 4 == 0) reply[random() % reply.size()] ^= kFlips[random() % 3];
    });
    failures += UseEverything();
    // It may well complain of handles that it never gave out.
    plc_.reset();
  }
  EXPECT_GT(failures, 100);
}

}  // namespace
}  // namespace obrinda::test
