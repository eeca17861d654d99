// The built library as a host meets it: loaded with dlopen, over real TCP and in real time.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

#include <gmock/gmock.h>

#include "obrinda/velmor.h"
#include "tests/harness/files.h"
#include "tests/harness/process.h"
#include "tests/host/rig/scripted_host.h"
#include "tests/host/rig/site.h"

namespace obrinda::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr char kA[] = "App.Main.a";
constexpr char kB[] = "App.Main.b";

class Library {
 public:
  Library() : handle_(dlopen(LIBRARY_PATH, RTLD_NOW)) {
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
  }
  Library(const Library&) = delete;
  ~Library() { dlclose(handle_); }

  template <typename Function>
  Function* Find(const char* name) const {
    void* function = dlsym(handle_, name);
    if (function == nullptr) throw std::runtime_error(dlerror());
    return reinterpret_cast<Function*>(function);
  }
  ScriptedHost::Main main() const { return Find<decltype(comdrv_main)>("comdrv_main"); }

 private:
  void* const handle_;
};

template <typename T>
bool ComesToShow(const ScriptedHost& host, const std::string& name, T value) {
  return Eventually([&] { return host.Shows(name, value); });
}

bool Writes(ScriptedHost& host, const std::string& name, int32_t value) {
  return host.Write({{name, BytesOf(value)}}).get().front() == COMDRV_ITEM_OK;
}

void ExpectEnd(ScriptedHost& host, int state) {
  EXPECT_EQ(host.Stop(), state);
  EXPECT_THAT(host.complaints(), IsEmpty());
}

TEST(ExportsTest, TheSmallFunctionsAnswer) {
  const Library library;
  EXPECT_EQ(library.Find<decltype(comdrv_init)>("comdrv_init")(), 0);
  EXPECT_EQ(library.main()(nullptr), 0);

  const auto errstr = library.Find<decltype(comdrv_errstr)>("comdrv_errstr");
  EXPECT_STREQ(errstr(0), "result ok - no error");
  EXPECT_STREQ(errstr(20), "no object");
  EXPECT_STREQ(errstr(100), "missing address parameter");
  for (const int error : {-1, 19, 21, 99}) EXPECT_STREQ(errstr(error), "undefined error");

  const auto get_version = library.Find<decltype(comdrv_getVersion)>("comdrv_getVersion");
  int major = -1;
  int minor = -1;
  int patch = -1;
  EXPECT_EQ(get_version(&major, nullptr, &patch), 0);
  EXPECT_EQ(get_version(&major, &minor, &patch), 1);
  EXPECT_EQ((testing::Message() << major << '.' << minor << '.' << patch).GetString(),
            PROJECT_VERSION);
  EXPECT_EQ(library.Find<decltype(comdrv_exit)>("comdrv_exit")(), 0);
}

// In one test, since each sits out the four first attempts to connect.
TEST(EndToEndV3Test, AMissingAddressAndARefusedLoginAreReportedUntilTheEnd) {
  const Library library;
  const V3Site site(peers::v3::NumberedProject(1), {.users = {{"Owner", "secret"}}});
  ScriptedHost lost(library.main(), {.parameters = "GATEWAY3", .items = {"App.Main.v0"}});
  ScriptedHost refused(library.main(),
                       {.parameters = site.Parameters({.timeout_s = 1}), .items = {"App.Main.v0"}});
  ASSERT_TRUE(Eventually([&] { return lost.seen().errors > 1; }));
  lost.SetFlags(COMDRV_END);
  ASSERT_TRUE(Eventually(
      [&] { return refused.seen().errors > 0 && site.plc.requests(peers::v3::kLogin) > 0; }));
  ExpectEnd(refused, COMDRV_ERROR);
  ExpectEnd(lost, COMDRV_ERROR);
  EXPECT_EQ(lost.seen().last_error, RESULT_MISSING_ADDRESS);
  EXPECT_FALSE(refused.Value("App.Main.v0"));
  EXPECT_EQ(site.plc.requests(peers::v3::kRootNodes), 0);
}

// Each waits for what the other writes, so neither can have run after the other.
TEST(EndToEndV3Test, TwoProcessesUseTheLibraryAtOnce) {
  const auto exchange = [](const std::string& parameters, const char* own, const char* other) {
    const Library library;
    ScriptedHost host(library.main(), {.parameters = parameters, .items = {other}});
    return Writes(host, own, 1) && ComesToShow<int32_t>(host, other, 1) &&
           host.Stop() == COMDRV_WORKING;
  };
  // Before there are threads.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    std::string parameters(200, '\0');
    _exit(read(go[0], parameters.data(), parameters.size()) > 0 && exchange(parameters, kB, kA)
              ? 0
              : 1);
  }
  const auto site = Site::Make(Family::kV3, {{kA}, {kB}});
  const std::string parameters = site->Parameters();
  EXPECT_GT(write(go[1], parameters.data(), parameters.size()), 0);
  EXPECT_TRUE(exchange(parameters, kA, kB));
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  for (const int end : go) close(end);
}

class EndToEndTest : public testing::TestWithParam<Family> {
 protected:
  void TearDown() override {
    EXPECT_TRUE(Eventually([&] { return site_->open_connections() == 0; }));
    EXPECT_THAT(site_->complaints(), IsEmpty());
  }

  const std::unique_ptr<Site> site_ = Site::Make(GetParam(), {{kA}, {kB}});
};

TEST_P(EndToEndTest, ItemsAreReadAndWrittenInAnyCaseWithOrWithoutThePrefix) {
  // An underscore sorts between the two cases.
  site_->ChangeProject({{kA}, {"App.Main._c", 8}, {"App.Main.B", 2}, {"App.Main.Z", 1}});
  site_->Set(kA, BytesOf<int32_t>(-5));
  const Library library;
  ScriptedHost host(library.main(), {.parameters = site_->Parameters({.prefix = "app."}),
                                     .items = {"MAIN.A", "Main.missing", "APP.main.b"}});
  ASSERT_TRUE(ComesToShow<int32_t>(host, "MAIN.A", -5));
  site_->Set("App.Main.B", BytesOf<int16_t>(300));
  EXPECT_TRUE(ComesToShow<int16_t>(host, "APP.main.b", 300));

  auto write = host.Write({{"main._C", BytesOf(2.5)},
                           {"Main.missing", BytesOf<int32_t>(1)},
                           {"Main.a", BytesOf<int16_t>(1)},
                           {"Main.z", BytesOf<int32_t>(9)}});
  EXPECT_THAT(write.get(), ElementsAre(1, -1, -1, 1));
  EXPECT_EQ(site_->Get(kA), BytesOf<int32_t>(-5));
  host.Read({"Main._c", "Main.z"});
  EXPECT_TRUE(ComesToShow(host, "Main._c", 2.5));
  EXPECT_TRUE(ComesToShow<uint8_t>(host, "Main.z", 9));

  ExpectEnd(host, COMDRV_WORKING);
  EXPECT_EQ(host.Failures("Main.missing"), 1);
  EXPECT_EQ(host.seen().errors, 0);
}

TEST_P(EndToEndTest, TheControllerIsStoppedAndRun) {
  const Library library;
  ScriptedHost host(library.main(), {.parameters = site_->Parameters()});
  ASSERT_TRUE(Eventually([&] { return host.seen().run_state == COMDRV_PLC_RUNNING; }));
  host.SetFlags(COMDRV_STOP_PLC);
  ASSERT_TRUE(Eventually([&] { return host.seen().run_state == COMDRV_PLC_STOPPED; }));
  EXPECT_FALSE(site_->running());
  host.SetFlags(COMDRV_RUN_PLC);
  EXPECT_TRUE(Eventually([&] { return site_->running(); }));
  ExpectEnd(host, COMDRV_WORKING);
}

TEST_P(EndToEndTest, TwoConnectionsComeBackWithAPeerThatWasKilled) {
  const Library library;
  const ScriptedHost::Script script{.parameters = site_->Parameters(), .items = {kA}};
  ScriptedHost hosts[] = {{library.main(), script}, {library.main(), script}};
  for (auto& host : hosts) ASSERT_TRUE(ComesToShow<int32_t>(host, kA, 0));

  site_->Kill();
  site_->Set(kA, BytesOf<int32_t>(1));
  for (auto& host : hosts) ASSERT_TRUE(Eventually([&] { return host.seen().errors > 0; }));
  site_->Revive();
  for (auto& host : hosts) EXPECT_TRUE(ComesToShow<int32_t>(host, kA, 1));
  for (auto& host : hosts) ExpectEnd(host, COMDRV_WORKING);
}

TEST_P(EndToEndTest, AChangedProjectIsFollowedWithoutANewList) {
  constexpr char kNew[] = "App.Main.added";
  const Library library;
  ScriptedHost host(library.main(), {.parameters = site_->Parameters(), .items = {kA, kB, kNew}});
  ASSERT_TRUE(ComesToShow<int32_t>(host, kB, 0));

  site_->ChangeProject({{kNew, 2}, {kA, 8}});
  site_->Set(kA, BytesOf(1.5));
  site_->Set(kNew, BytesOf<int16_t>(3));
  EXPECT_TRUE(ComesToShow(host, kA, 1.5));
  EXPECT_TRUE(ComesToShow<int16_t>(host, kNew, 3));
  EXPECT_FALSE(host.Value(kB));
  ExpectEnd(host, COMDRV_WORKING);
}

TEST_P(EndToEndTest, APeerThatFallsSilentDoesNotHoldTheHost) {
  const Library library;
  ScriptedHost host(library.main(),
                    {.parameters = site_->Parameters({.timeout_s = 1}), .items = {kA}});
  ASSERT_TRUE(ComesToShow<int32_t>(host, kA, 0));
  site_->faults().Add({.fault = peers::Fault::kSilence, .times = peers::kAlways});
  ASSERT_TRUE(Eventually(
      [&] { return site_->faults().fired() > 0 && host.seen().status.state == COMDRV_ERROR; }));
  ExpectEnd(host, COMDRV_ERROR);
}

TEST_P(EndToEndTest, EightConnectionsRunOnEightThreads) {
  Site::Project project;
  for (int i = 0; i < 8; ++i) project.push_back({"App.Main.v" + std::to_string(i)});
  site_->ChangeProject(project);
  const Library library;
  std::deque<ScriptedHost> hosts;
  for (const auto& variable : project) {
    hosts.emplace_back(library.main(), ScriptedHost::Script{site_->Parameters(), {variable.name}});
  }

  for (int32_t round = 100; round <= 500; round += 100) {
    for (int i = 0; i < 8; ++i) hosts[i].Write({{project[i].name, BytesOf(round + i)}});
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(ComesToShow(hosts[i], project[i].name, round + i));
  }
  for (auto& host : hosts) host.SetFlags(COMDRV_END);
  for (auto& host : hosts) {
    ExpectEnd(host, COMDRV_WORKING);
    EXPECT_EQ(host.seen().errors, 0);
  }
}

TEST_P(EndToEndTest, UnloadingLeavesNothingBehind) {
  const int threads = ThreadCount();
  const int descriptors = DescriptorCount();
  for (int32_t round = 1; round <= 3; ++round) {
    {
      const Library library;
      ScriptedHost host(library.main(), {.parameters = site_->Parameters(), .items = {kA}});
      EXPECT_TRUE(Writes(host, kA, round) && ComesToShow(host, kA, round));
      ExpectEnd(host, COMDRV_WORKING);
      EXPECT_THAT(ReadFile("/proc/self/maps"), HasSubstr("libobrinda"));
    }
    EXPECT_THAT(ReadFile("/proc/self/maps"), Not(HasSubstr("libobrinda")));
    ASSERT_TRUE(
        Eventually([&] { return ThreadCount() <= threads && DescriptorCount() == descriptors; }));
  }
}

INSTANTIATE_TEST_SUITE_P(, EndToEndTest, testing::Values(Family::kV3, Family::kV2),
                         [](const auto& info) { return info.param == Family::kV3 ? "V3" : "V2"; });

}  // namespace
}  // namespace obrinda::test
