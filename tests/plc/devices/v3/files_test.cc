#include <random>

#include "tests/plc/devices/v3/fixture.h"

namespace obrinda::test {
namespace {

// The answer, and the refusal.
using Outcome = std::pair<DeviceResult, int32_t>;
constexpr Outcome kDone{kDeviceOk, kDeviceOk};
constexpr Outcome kRefused{kDeviceOk, kDeviceFailed};
constexpr Outcome kUnanswered{kDeviceFailed, kDeviceFailed};
constexpr Outcome kBadArgument{kDeviceOk, kDeviceBadArgument};

std::string Noise(size_t size) {
  std::minstd_rand random;
  std::string noise(size, '\0');
  for (char& c : noise) c = static_cast<char>(random() >> 8);
  return noise;
}

class V3Files : public V3Test {
 protected:
  template <typename Operation, typename... Args>
  Outcome Run(Operation operation, Args... args) {
    int32_t refusal = 1;
    const DeviceResult answer = (*device_.*operation)(args..., &refusal);
    return {answer, refusal};
  }
  Outcome Upload() { return Run(&CPLCComBase::UploadFile, "there", "back"); }
  Outcome Download() { return Run(&CPLCComBase::DownloadFile, "here", "there"); }
  Outcome List(const char* base) { return Run(&CPLCComBase::ReadDirectory, &list_, base); }

  uint8_t LastScriptedService() const {
    return device_->scripted_requests.back()[offsetof(BTagServiceHeader, service_id)];
  }

  std::unique_ptr<DirectoryList> list_;
};

TEST_F(V3Files, GoThereAndBackUnchanged) {
  for (const std::endian order : kBothOrders) {
    Open({}, {.order = order});
    for (const size_t size : {35001, 9958, 1, 0}) {
      const std::string content = Noise(size);
      WriteFile("here", content);
      ASSERT_EQ(Download(), kDone);
      EXPECT_EQ(AsText(plc_->GetFile("there").value()), content);
      ASSERT_EQ(Upload(), kDone);
      EXPECT_EQ(ReadFile("back"), content);
    }
    EXPECT_EQ(plc_->requests(stand_in::kWriteChunk), 4 + 1 + 1);
    EXPECT_EQ(plc_->requests(stand_in::kAbandonFile), 0);
    EXPECT_EQ(plc_->held(), stand_in::Held());
  }
}

TEST_F(V3Files, ABrokenTransferIsClosedAsIncomplete) {
  Open({});
  WriteFile("here", Noise(30000));
  for (const Fault fault : {Fault::kRefuse, Fault::kSilence, Fault::kWrongKind, Fault::kTruncate}) {
    EXPECT_EQ(With({fault, stand_in::kWriteChunk, 2}, [&] { return Download(); }), kRefused);
    plc_->PutFile("there", AsBytes(Noise(30000)));
    EXPECT_EQ(With({fault, stand_in::kReadChunk, 2}, [&] { return Upload(); }),
              fault == Fault::kRefuse ? kRefused : kUnanswered);
  }
  EXPECT_EQ(plc_->requests(stand_in::kAbandonFile), 8);
  EXPECT_EQ(plc_->held(), stand_in::Held());
  EXPECT_EQ(With({Fault::kRefuse, stand_in::kCloseFile}, [&] { return Download(); }), kRefused);

  EXPECT_EQ(Run(&CPLCComBase::UploadFile, "missing", nullptr), kRefused);
  EXPECT_EQ(Run(&CPLCComBase::DownloadFile, "absent", nullptr), kRefused);
  EXPECT_EQ(Run(&CPLCComBase::UploadFile, nullptr, "back"), kBadArgument);
  EXPECT_EQ(Run(&CPLCComBase::DownloadFile, nullptr, "there"), kBadArgument);
}

TEST_F(V3Files, RepliesToATransfer) {
  constexpr char kFourBytes[] =
      "8401 9c00 02 888000 00000000 04000000 03 848000 05000000 08 848000 00000000";
  constexpr char kClosed[] = "07 848000 00000000";
  Open({});
  for (const char* chunk : {"06 848000 08000000 07 888000 6162636465666768",  // more than the file
                            "06 848000 04000000 07 02 6162",                  // less than it says
                            "06 848000 02000000 07 02 6162",                  // an early end
                            "06 848000 00000000 05 808000 08 848000 00000000"}) {
    Script({kFourBytes, chunk, kClosed});
    EXPECT_EQ(Upload(), kRefused) << chunk;
    EXPECT_EQ(LastScriptedService(), 9);
  }

  WriteFile("here", "abcd");
  Script({kFourBytes, "05 848000 00000000", "07 848000 01080000"});
  EXPECT_EQ(Download(), kDone);

  constexpr char kNoHandleNeeded[] = "8401 9000 03 848000 00000000 08 848000 00000000";
  constexpr char kNotOpened[] = "8401 9000 03 848000 00000000 08 848000 19000000";
  Script({kNoHandleNeeded, kNoHandleNeeded, kNotOpened, kNotOpened});
  EXPECT_EQ(Download(), kDone);
  EXPECT_EQ(Upload(), kDone);
  EXPECT_EQ(Download(), kRefused);
  EXPECT_EQ(Upload(), kRefused);
  EXPECT_EQ(plc_->requests(), 0);
}

TEST_F(V3Files, RenamesCreatesAndDeletes) {
  Open({}, {.order = std::endian::big});
  plc_->PutFile("a", AsBytes("x"));
  EXPECT_EQ(Run(&CPLCComBase::CreateDirectory, "d"), kDone);
  EXPECT_EQ(Run(&CPLCComBase::RenameDirectory, "d", "e"), kDone);
  EXPECT_EQ(Run(&CPLCComBase::FileRename, "a", "e/b"), kDone);
  EXPECT_TRUE(plc_->GetFile("e/b"));
  EXPECT_EQ(Run(&CPLCComBase::FileDelete, "a"), kRefused);
  EXPECT_EQ(Run(&CPLCComBase::FileDelete, "e/b"), kDone);
  EXPECT_EQ(Run(&CPLCComBase::DeleteDirectory, "e"), kDone);
  EXPECT_FALSE(plc_->HasDirectory("e"));

  EXPECT_EQ(Run(&CPLCComBase::FileRename, "a", nullptr), kBadArgument);
  EXPECT_EQ(With({Fault::kWrongKind}, [&] { return Run(&CPLCComBase::FileDelete, "a"); }),
            kUnanswered);
  EXPECT_TRUE(InLog("<-FileDelete() failed, return value: -1, lResult=-1"));
}

TEST_F(V3Files, ListsADirectoryInPages) {
  Open({}, {.entries_per_reply = 2});
  for (const char* name : {"d/a", "d/b", "d/c/deep", "d/e", "d/f"}) plc_->PutFile(name, {});
  ASSERT_EQ(List("d"), kDone);
  std::vector<std::string> names;
  for (const auto& [is_directory, name] : list_->entries) {
    names.push_back(name + (is_directory != 0 ? "/" : ""));
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("a", "b", "c/", "e", "f"));
  EXPECT_EQ(plc_->requests(), 3);

  for (const Fault fault : kBrokenReplies) {
    EXPECT_EQ(With({fault, stand_in::kListDirectory, 2}, [&] { return List("d"); }), kUnanswered);
    EXPECT_EQ(list_, nullptr);
  }
  EXPECT_EQ(List("missing"), kRefused);

  device_->script.assign(100, Hex("8d01 9400 9001 9000 08 848000 1b000000 1f 848000 05000000"));
  EXPECT_EQ(List(nullptr), kRefused) << "pages without end";
  EXPECT_EQ(device_->scripted_requests[1],
            Hex("55cd 1000 0800 0c00 00000000 08000000 00000000  0c 848000 05000000"));
}

}  // namespace
}  // namespace obrinda::test
