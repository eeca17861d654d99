#include <deque>

#include <gmock/gmock.h>

#include "plc/devices/gateway.h"
#include "tests/harness/files.h"

namespace obrinda {
namespace {

using test::Hex;
using testing::ElementsAre;
using testing::FieldsAre;

// Answers with the replies that it was given, and fails when they run out.
class V2Services : public testing::Test, public CPLCComGateway {
 protected:
  V2Services() : CPLCComGateway(0, nullptr) {}

  DeviceResult SendService(ByteView request, ByteVector* reply) override {
    requests.emplace_back(request.begin(), request.end());
    if (replies.empty()) return kDeviceCommFatal;
    *reply = replies.front();
    replies.pop_front();
    return kDeviceOk;
  }

  void Script(std::initializer_list<std::string_view> hex_replies) {
    requests.clear();
    replies.clear();
    for (const std::string_view reply : hex_replies) replies.push_back(Hex(reply));
    refusal = 1;
  }

  std::deque<ByteVector> replies;
  std::vector<ByteVector> requests;
  int32_t refusal = 1;
};

TEST_F(V2Services, ReadAndSetTheStatus) {
  Script({"0000 02", "0000", "0100 01", "ff", "ff"});
  int32_t status = -1;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetPlcStatus(&status), kDeviceOk);
    EXPECT_EQ(status, 2);
  }
  EXPECT_EQ(SetPlcStatus(2), kDeviceBadArgument);
  EXPECT_EQ(SetPlcStatus(0), kDeviceOk);
  EXPECT_EQ(SetPlcStatus(1), kDeviceOk);
  EXPECT_THAT(requests, ElementsAre(Hex("10"), Hex("10"), Hex("10"), Hex("03"), Hex("04")));
  EXPECT_EQ(GetPlcStatus(&status), kDeviceCommFatal);
}

TEST_F(V2Services, UploadBlockByBlock) {
  Script({"0000 0100 0200 6162 ff", "0000 0000 0100 63"});
  EXPECT_EQ(UploadFile("ab", "local", &refusal), kDeviceOk);
  EXPECT_EQ(refusal, 0);
  EXPECT_THAT(requests, ElementsAre(Hex("3100 0400 616200 00"), Hex("3200")));
  EXPECT_EQ(test::ReadFile("local"), "abc");

  SetTargetByteOrder(true);
  Script({"0000 0000 0001 7a"});
  UploadFile("abc", nullptr, &refusal);
  EXPECT_THAT(requests, ElementsAre(Hex("3100 0004 61626300")));
  EXPECT_EQ(test::ReadFile("abc"), "z");

  Script({"0000 0000 0000"});
  UploadFile("abc", nullptr, &refusal);
  EXPECT_EQ(refusal, 0);
  EXPECT_EQ(test::ReadFile("abc"), "");
}

TEST_F(V2Services, AnUploadFailsOnABadReply) {
  for (const char* reply :
       {"", "0000", "0100 0000 0000", "0000 0000 ffff 61", "0000 0100 0100 61"}) {
    Script({reply});
    EXPECT_EQ(UploadFile("a", "local", &refusal), kDeviceOk) << reply;
    EXPECT_EQ(refusal, kDeviceFailed) << reply;
  }

  Script({});
  replies.assign(1000, Hex("0000 0100 0000"));
  UploadFile("a", "local", &refusal);
  EXPECT_EQ(refusal, kDeviceFailed);
  EXPECT_FALSE(replies.empty());

  UploadFile("a", "local/below_a_file", &refusal);
  EXPECT_EQ(refusal, kDeviceNoLocalFile);
}

TEST_F(V2Services, DownloadInBlocksOfAThousandBytes) {
  test::WriteFile("ab", std::string(1000, 'x') + std::string(1000, 'y') + std::string(500, 'z'));
  const auto block = [](std::string_view head, size_t size, char fill) {
    ByteVector request = Hex(head);
    request.insert(request.end(), size, fill);
    return request;
  };
  Script({"0000", "0000", "0000"});
  EXPECT_EQ(DownloadFile("ab", nullptr, &refusal), kDeviceOk);
  EXPECT_EQ(refusal, 0);
  EXPECT_THAT(requests, ElementsAre(block("2f01 e803 0400 616200 00", 1000, 'x'),
                                    block("3001 e803", 1000, 'y'), block("3000 f401", 500, 'z')));

  Script({"0000", "0100", "0000"});
  EXPECT_EQ(DownloadFile("ab", "c", &refusal), kDeviceOk);
  EXPECT_EQ(refusal, kDeviceFailed);
  EXPECT_EQ(requests.size(), 2U);

  test::WriteFile("whole", std::string(1000, 'w'));
  SetTargetByteOrder(true);
  Script({"0000"});
  DownloadFile("whole", "c", &refusal);
  EXPECT_THAT(requests, ElementsAre(block("2f00 03e8 0002 6300", 1000, 'w')));

  test::WriteFile("empty", "");
  DownloadFile("empty", "c", &refusal);
  EXPECT_EQ(refusal, kDeviceFailed);
  DownloadFile("missing", "c", &refusal);
  EXPECT_EQ(refusal, kDeviceNoLocalFile);
}

TEST_F(V2Services, RenameAndDeleteTellARefusalFromAFailure) {
  Script({"0000", "0500"});
  EXPECT_EQ(FileRename("ab", "c", &refusal), kDeviceOk);
  EXPECT_EQ(refusal, 0);
  EXPECT_EQ(FileDelete("ab", &refusal), kDeviceOk);
  EXPECT_EQ(refusal, kDeviceFailed);
  EXPECT_EQ(FileDelete(std::string(0x10000, 'n').c_str(), &refusal), kDeviceOk);
  EXPECT_EQ(refusal, kDeviceNoRoom);
  EXPECT_THAT(requests, ElementsAre(Hex("3500 0300 616200 0200 6300"), Hex("3600 0300 616200")));
  EXPECT_EQ(FileDelete("ab", &refusal), kDeviceFailed);
  EXPECT_EQ(refusal, kDeviceFailed);
}

TEST_F(V2Services, ListADirectoryThatLiesWithinTheReply) {
  std::unique_ptr<DirectoryList> list;
  Script({"0000 ffff 0200 03 6400 02 666700"});
  EXPECT_EQ(ReadDirectory(&list, nullptr, &refusal), kDeviceOk);
  EXPECT_THAT(requests, ElementsAre(Hex("4800 0100 00")));
  ASSERT_NE(list, nullptr);
  EXPECT_THAT(list->entries, ElementsAre(FieldsAre(1, "d"), FieldsAre(0, "fg")));

  for (const char* reply :
       {"0100 0000 0000", "0000 0000", "0000 0000 ffff 00 6100", "0000 0000 0100 00 6162"}) {
    Script({reply});
    EXPECT_EQ(ReadDirectory(&list, "d", &refusal), kDeviceOk) << reply;
    EXPECT_EQ(refusal, kDeviceFailed) << reply;
    EXPECT_EQ(list, nullptr);
  }
  EXPECT_EQ(ReadDirectory(&list, "d", &refusal), kDeviceFailed);
}

TEST_F(V2Services, AReloadMustBeConfirmed) {
  const std::pair<const char*, int32_t> cases[] = {
      {"ff00 0000000000 20 72656c6f6164", 0},
      {"0001 0000000000 72656c6f6164", -1},
      {"0000 00000000 72656c6f6164", -1},
      {"00", -1},
  };
  for (const auto& [reply, expected] : cases) {
    Script({reply});
    EXPECT_EQ(CheckReload(&refusal), kDeviceOk);
    EXPECT_EQ(refusal, expected) << reply;
  }
  EXPECT_THAT(requests, ElementsAre(Hex("92 00000000 72656c6f6164 00")));
  EXPECT_EQ(CheckReload(&refusal), kDeviceFailed);
}

TEST_F(V2Services, ProjectTextsBeginAtEitherOfTwoPlaces) {
  SetTargetByteOrder(true);
  const std::string head = "0000 00000102 00000003 ";
  const std::string numbers = "ff000000 00000000 00000000 00000000 ";
  const std::pair<std::string, PrjInfo> cases[] = {
      {head + "412e3100 2100 00 63", {0x102, 3, {"A.1", "!", "", "c"}}},
      {head + numbers + "7000 7100 7200 7300 7400 7500", {0x102, 3, {"p", "q", "r", "s", "t"}}},
      {head + numbers + "2100 7100", {0x102, 3}},
      {head + "ff", {0x102, 3}},
      {"0000 00000102 0000", {0x102}},
  };
  const PrjInfo* info = nullptr;
  for (const auto& [reply, expected] : cases) {
    Script({reply});
    ASSERT_EQ(GetPrjInfo(&info), kDeviceOk);
    ASSERT_NE(info, nullptr);
    EXPECT_THAT(*info, FieldsAre(expected.project_id, expected.value, expected.texts)) << reply;
  }
  EXPECT_THAT(requests, ElementsAre(Hex("11")));

  Script({"0000 000001", "0001 00000102"});
  for (const DeviceResult expected : {kDeviceOk, kDeviceOk, kDeviceFailed}) {
    EXPECT_EQ(GetPrjInfo(&info), expected);
    EXPECT_EQ(info, nullptr);
  }
}

}  // namespace
}  // namespace obrinda
