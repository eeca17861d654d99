#include "plc/devices/v3/scan_report.h"
#include "tests/plc/devices/v3/fixture.h"

namespace obrinda::test {
namespace {

class V3Session : public V3Test {
 protected:
  void OpenAs(const std::string& user, const std::string& password, const std::string& right,
              std::endian order = std::endian::little) {
    Open({}, {.order = order, .users = {{"anna", right}}},
         {{0, "User", user}, {0, "Password", password}});
  }
};

TEST_F(V3Session, LoginBytes) {
  OpenAs("anna", "pw", "pw");
  Script({"01 8c8000 01100000 02200000 03300000  04 8c8000 06000000 700031000000 0000",
          "8201 9000 20 848000 00000000 21 848000 78563412"});
  ASSERT_EQ(device_->Login(), kDeviceOk);
  EXPECT_EQ(device_->GetSessionId(), 0x12345678U);
  EXPECT_TRUE(InLog("Login() to p1, Device: "));
  EXPECT_TRUE(InLog("AddInfo: ID: 0x2002, Vendor: , Version: 0x3003, Type: 0x1001"));

  EXPECT_EQ(device_->scripted_requests[0], Hex("55cd 1000 0100 0100 00000000 00000000 00000000"));
  const ByteVector& login = device_->scripted_requests[1];
  ByteVector expected =
      Hex("55cd 1000 0100 0200 00000000 40000000 00000000  22 848000 01000000  23 848000 00000000"
          "8101 ac00  10 06 616e6e6100 00  11 a08000");
  constexpr size_t kChallengeAt = 32;
  ASSERT_EQ(login.size(), expected.size() + 32);
  std::copy_n(&login[kChallengeAt], 4, &expected[kChallengeAt]);
  const std::string& key = plc_->options().scrambling_key;
  for (size_t i = 0; i < 32; ++i) {
    expected.push_back((key[i] + (i % 4 == 0 ? login[kChallengeAt] : 0)) ^ (i < 2 ? "pw"[i] : 0));
  }
  EXPECT_EQ(login, expected);

  Script({"03 848000 00000000"});
  EXPECT_EQ(device_->Logout(), kDeviceOk);
  EXPECT_EQ(device_->scripted_requests[0],
            Hex("55cd 1000 0100 0300 78563412 08000000 00000000  01 848000 78563412"));
}

TEST_F(V3Session, LogsInAndOutAndNeverLogsThePassword) {
  for (const std::endian order : kBothOrders) {
    for (const std::string& password : {std::string("s3cret"), "s3cret" + std::string(248, 'x')}) {
      OpenAs("anna", password, password, order);
      ASSERT_EQ(device_->Login(), kDeviceOk);
      EXPECT_EQ(plc_->held().sessions, 1U);
      EXPECT_EQ(device_->Logout(), kDeviceOk);
      EXPECT_EQ(device_->Logout(), kDeviceOk);
      EXPECT_EQ(plc_->requests(stand_in::kLogout), 1);
      EXPECT_EQ(plc_->held().sessions, 0U);
    }
  }
  EXPECT_TRUE(InLog("Login() to plc, Device: Stand-in controller"));

  OpenAs("anna", "s3cret", "other");
  EXPECT_EQ(device_->Login(), kDeviceFailed);
  EXPECT_TRUE(InLog("Invalid Online Password"));
  OpenAs("bert%s", "s3cret", "s3cret");
  EXPECT_EQ(device_->Login(), kDeviceFailed);
  EXPECT_TRUE(InLog("Velmor Error: Invalid Online User=bert%s!"));
  EXPECT_TRUE(InLog("successfull, SessionId")) << "the ring has lost lines";
  EXPECT_FALSE(InLog("s3cret"));
}

TEST_F(V3Session, LoginWithBrokenReplies) {
  Open({});
  const auto login = [&] { return device_->Login(); };
  for (const Fault fault : kBrokenReplies) {
    EXPECT_EQ(With({fault, stand_in::kLogin}, login), kDeviceFailed);
    EXPECT_EQ(With({fault, stand_in::kDeviceInfo}, login),
              fault == Fault::kWrongKind ? kDeviceOk : kDeviceFailed);
  }
  Script({"", "8201 8800 21 848000 07000000"});
  EXPECT_EQ(login(), kDeviceFailed);
  EXPECT_EQ(device_->GetSessionId(), 7U);
  Script({"02 888000 ffffffff 41004200"});
  EXPECT_EQ(login(), kDeviceFailed);

  device_->FreeRequestBuffer();
  EXPECT_EQ(device_->Logout(), kDeviceFailed);
  EXPECT_EQ(device_->GetSessionId(), 0U);
}

// Once a reply came back the logout is done, whatever the reply says; the log tells what it said.
// Only a lost reply fails it.
TEST_F(V3Session, LogoutAnswersWhetherAReplyCameBack) {
  const struct {
    const char* reply;
    const char* logged;
  } cases[] = {
      {"03 848000 00000000", "Logout() from Device successfull, SessionId = 7, Result = 0"},
      {"", "Logout() from Device successfull, SessionId = 7, Result = 0"},
      {"03 848000 05000000", "Logout() from Device failed, SessionId = 7, Result = 5"},
      {"03 888000 0500", "->Logout()"},
  };
  for (const auto& [reply, logged] : cases) {
    SCOPED_TRACE(reply);
    Open({});
    Script({"", "8201 8800 21 848000 07000000"});
    ASSERT_EQ(device_->Login(), kDeviceFailed);
    ASSERT_EQ(device_->GetSessionId(), 7U);
    Script({reply});
    EXPECT_EQ(device_->Logout(), kDeviceOk);
    EXPECT_EQ(device_->GetSessionId(), 0U);
    const auto lines = LoggedLines(logger_);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_THAT(lines[lines.size() - 2], testing::HasSubstr(logged));
    EXPECT_THAT(lines.back(), testing::HasSubstr("<-Logout() Result = 0"));
  }

  for (const Fault fault : {Fault::kSilence, Fault::kWrongKind}) {
    OpenAs("anna", "pw", "pw");
    ASSERT_EQ(device_->Login(), kDeviceOk);
    EXPECT_EQ(With({fault, stand_in::kLogout}, [&] { return device_->Logout(); }),
              fault == Fault::kSilence ? kDeviceFailed : kDeviceOk);
    EXPECT_EQ(device_->GetSessionId(), 0U);
  }
}

TEST_F(V3Session, TakesItsParametersFromAnIniFile) {
  stand_in::Controller plc({}, {.users = {{"anna", "pw"}}});
  const PlcIni ini("plcs.ini", 2,
                   CrLf("[Server]\nPLC2=Press\n[PLC:Press]\nparameters=3\n"
                        "parameter0=Address\nvalue0=1.0A0B\nparameter1=User\nvalue1=anna\n"
                        "parameter2=Password\nvalue2=pw\n"));
  WiredDevice device(plc, ini, logger_);
  EXPECT_THAT(device.plc_address_.words(), ElementsAre(0, 1, 0x0A, 0x0B));
  ASSERT_EQ(device.Open(), kDeviceOk);
  EXPECT_EQ(device.Login(), kDeviceOk);
}

TEST_F(V3Session, RawServicePassesBothWaysUnchanged) {
  Open({});
  const ByteVector request = Hex("55cd 1000 7000 0100 00000000 04000000 00000000 01020304");
  ByteVector reply;
  EXPECT_EQ(device_->SendService(request, &reply), kDeviceOk);
  EXPECT_EQ(reply, Hex("55cd 1000 f000 0100 00000000 04000000 00000000 01020304"));
  EXPECT_EQ(With({Fault::kSilence}, [&] { return device_->SendService(request, &reply); }),
            kDeviceFailed);
  EXPECT_THAT(reply, IsEmpty());
}

TEST_F(V3Session, AFailedServiceIsTracedButIsNoErrorOfTheLog) {
  Open({});
  for (const uint32_t filter : {uint32_t{kLogError}, uint32_t{kLogDeviceTrace}}) {
    device_->SetLogging(true, filter);
    EXPECT_EQ(device_->GetPlcStatus(nullptr), kDeviceBadArgument);
    EXPECT_EQ(InLog("<-GetPlcStatus() failed, lResult=-517"), filter == kLogDeviceTrace);
  }
}

TEST_F(V3Session, RunsAndStopsApplications) {
  for (const std::endian order : kBothOrders) {
    Open({.applications = {{"A"}, {"B", stand_in::kHalted}}}, {.order = order});
    int32_t status = -1;
    EXPECT_EQ(device_->GetApplicationStatus(&status, "B"), kDeviceOk);
    EXPECT_EQ(status, PLC_STATUS_BREAKPOINT);
    EXPECT_EQ(device_->GetApplicationStatus(&status, nullptr), kDeviceOk);
    EXPECT_EQ(status, PLC_STATUS_UNKNOWN);

    EXPECT_EQ(device_->SetApplicationStatus(0, ""), kDeviceOk);
    EXPECT_EQ(plc_->requests(stand_in::Service{stand_in::ServiceId(2, 16)}), 2);
    EXPECT_EQ(device_->GetPlcStatus(&status), kDeviceOk);
    EXPECT_EQ(status, PLC_STATUS_STOP);
    EXPECT_EQ(device_->SetApplicationStatus(1, "A"), kDeviceOk);
    EXPECT_EQ(plc_->GetRunState("A"), stand_in::kRunning);
    EXPECT_EQ(plc_->GetRunState("B"), stand_in::kStopped);

    const int sent = plc_->requests();
    EXPECT_EQ(device_->SetApplicationStatus(2, "A"), kDeviceBadArgument);
    EXPECT_EQ(device_->GetApplicationStatus(nullptr, "A"), kDeviceBadArgument);
    EXPECT_EQ(plc_->requests(), sent);
    EXPECT_EQ(device_->GetApplicationStatus(&status, "C"), kDeviceFailed);
    EXPECT_EQ(plc_->held(), stand_in::Held());
  }
}

TEST_F(V3Session, OneFailingApplicationFailsTheWholeButNotTheOthers) {
  Open({.applications = {{"A"}, {"B"}}});
  for (const Fault fault : {Fault::kRefuse, Fault::kSilence, Fault::kWrongKind}) {
    plc_->SetRunState("B", stand_in::kRunning);
    int32_t status = -1;
    EXPECT_EQ(With({fault, stand_in::kApplicationStatus, 2},
                   [&] { return device_->GetPlcStatus(&status); }),
              kDeviceFailed);
    EXPECT_EQ(status, PLC_STATUS_UNKNOWN);
    EXPECT_EQ(With({fault, stand_in::kStopApplication}, [&] { return device_->SetPlcStatus(0); }),
              kDeviceFailed);
    EXPECT_EQ(plc_->GetRunState("B"), stand_in::kStopped);
    EXPECT_EQ(plc_->held(), stand_in::Held());
  }

  // A listed name that is empty is asked for as it is, and not taken for "all" once more.
  Script({"8101 8c00 01 848000 00000000 03 808000", ""});
  EXPECT_EQ(device_->SetPlcStatus(1), kDeviceFailed);
  EXPECT_EQ(device_->scripted_requests.back()[offsetof(BTagServiceHeader, service_id)], 1);
}

TEST_F(V3Session, ApplicationList) {
  Open({.applications = {{"A"}, {"Second"}}});
  const char* const* names = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(device_->GetApplicationList(&names, &count), kDeviceOk);
  EXPECT_THAT(std::vector<std::string>(names, names + count), ElementsAre("A", "Second"));
  EXPECT_EQ(device_->GetApplicationList(&names, nullptr), kDeviceBadArgument);

  std::string many = "8101 f000 01 848000 00000000";
  for (int i = 0; i < 26; ++i) many += "03 02 4142";
  Script({many, many, "8101 8c00 01 848000 03030000 03 02 4100"});
  EXPECT_EQ(device_->GetApplicationList(&names, &count), kDeviceNoRoom);
  ASSERT_EQ(count, 25U);
  EXPECT_EQ(device_->GetApplicationList(nullptr, &count), kDeviceOk);
  EXPECT_EQ(count, 26U);
  EXPECT_STREQ(names[24], "AB");
  EXPECT_EQ(device_->GetApplicationList(&names, &count), kDeviceListRefused);
}

TEST_F(V3Session, ProjectAndApplicationInformation) {
  const stand_in::Application application{"A"};
  Open({.applications = {application}}, {.order = std::endian::big});
  const PrjInfo* project = nullptr;
  const AppInfo* info = nullptr;
  ASSERT_EQ(device_->GetAppInfo("A", &project, &info), kDeviceOk);
  EXPECT_EQ(project->texts, application.project_texts);
  EXPECT_EQ(info->texts, application.application_texts);
  EXPECT_EQ(info->value, application.application_value);

  EXPECT_EQ(With({Fault::kSilence}, [&] { return device_->GetAppInfo("A", &project, &info); }),
            kDeviceFailed);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(device_->GetAppInfo("A", nullptr, nullptr), kDeviceBadArgument);

  Open({.applications = {application}});
  ASSERT_EQ(device_->GetPrjInfo(&project), kDeviceOk);
  Script({"8801 8c00 fffe03 04 01000000 01 02 4100", "", "8801 8400 01 02 4142"});
  EXPECT_EQ(device_->GetPrjInfo(&project), kDeviceOk);
  EXPECT_EQ(project, nullptr);
  EXPECT_EQ(device_->GetPrjInfo(&project), kDeviceFailed) << "no tags";
  EXPECT_EQ(device_->GetPrjInfo(&project), kDeviceFailed) << "a text without an end";
}

TEST(V3Address, ForgetsOnlyWhatWasResolved) {
  v3::PlcAddress configured("0001");
  configured.DropResolved();
  EXPECT_EQ(configured.word_count(), 1U);

  v3::PlcAddress named("press line");
  EXPECT_FALSE(named.known());
  EXPECT_EQ(named.node_name(), u"press line");
  named.SetResolved(Hex("0001 0002"));
  EXPECT_EQ(named.word_count(), 2U);
  named.DropResolved();
  EXPECT_FALSE(named.known());
}

TEST(V3Address, ANameResolvesToExactlyOneNode) {
  v3::NameResolution none;
  v3::NameResolution one;
  v3::NameResolution two;
  EXPECT_TRUE(none.Offer(ByteVector(32)));
  EXPECT_TRUE(one.Offer(Hex("0001")) && one.Offer(Hex("0001")));
  EXPECT_TRUE(two.Offer(Hex("0001")));
  EXPECT_FALSE(two.Offer(Hex("0002")));
  platform::AdvanceTicks(v3::NameResolution::kWindowMs);
  EXPECT_EQ(none.Await(), std::nullopt);
  EXPECT_EQ(one.Await(), Hex("0001"));
  EXPECT_EQ(two.Await(), std::nullopt);
  EXPECT_TRUE(one.Offer(Hex("0002"))) << "too late to count";
}

TEST(V3Scan, ReportsNodesAndTheEnd) {
  static std::vector<std::string> seen;
  const v3::ScanReport report(nullptr, [](void*, PlcScanResult* record) {
    seen.push_back(Format("%d %d <%s> <%s> %u", record->result, record->last,
                          TextOf(record->address).data(), TextOf(record->parent_address).data(),
                          record->values[2]));
  });
  report.Found({.address = Hex("0001 0a0b"), .values = {1, 2, 3}});
  report.End(kDeviceScanEnded);
  EXPECT_THAT(seen, ElementsAre("0 0 <0001.0A0B> <> 3", "-522 1 <> <> 0"));
}

}  // namespace
}  // namespace obrinda::test
