// A running manager: lookups, single components and their modules, classes and instances.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "components/cm/instance.h"
#include "components/cmpmempool/cmpmempool.h"
#include "platform/sync.h"
#include "tests/components/cm/fakes.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::CallWrapper;
using test::Eventually;
using Lookups = test::WithFakes;
using Instances = test::WithFakes;

void First() { std::puts("first"); }
void Second() { std::puts("second"); }

ApiFunction Find(const char* name, int32_t import_options = 0) {
  ApiFunction function = First;
  const ResultCode result = CMGetAPI2(name, &function, import_options, 0, 0);
  EXPECT_EQ(result, function != nullptr ? ERR_OK : ERR_FAILED) << name;
  return function;
}

TEST_F(Lookups, CheckNameSignatureAndMajorVersion) {
  ASSERT_EQ(Start(), ERR_OK);
  const std::string longest(63, 'x');
  const std::string too_long(64, 'x');
  const struct {
    const char* name;
    uint32_t signature, version;
    ResultCode result;
    uint32_t signature_after, version_after;
  } cases[] = {
      {"cmshutdown", 0, 0, ERR_OK, 0, 0},
      {"cmshutdown", 0x28C83A52, 0x03FF0000, ERR_OK, 0x28C83A52, 0x03FF0000},
      {"cmshutdown", 5, 0x04000000, ERR_SIGNATURE_MISMATCH, 0x28C83A52, 0x04000000},
      {"cmshutdown", 0, 0x04040100, ERR_VERSION_MISMATCH, 0, 0x03040100},
      {"cmloadcomponent", 5, 0x04000000, ERR_OK, 5, 0x04000000},
      {longest.c_str(), 0, 0, ERR_FAILED, 0, 0},
      {too_long.c_str(), 0, 0, ERR_BUFFER_SIZE, 0, 0},
      {nullptr, 0, 0, ERR_PARAMETER, 0, 0},
  };
  for (auto row : cases) {
    SCOPED_TRACE(testing::Message() << row.name << ' ' << row.signature << ' ' << row.version);
    ApiFunction function = nullptr;
    EXPECT_EQ(CMGetAPI3(row.name, &function, 0, &row.signature, &row.version), row.result);
    EXPECT_EQ(function != nullptr, row.result == ERR_OK);
    EXPECT_EQ(row.signature, row.signature_after);
    EXPECT_EQ(row.version, row.version_after);
  }
  EXPECT_EQ(CMGetAPI("CMInit", nullptr, 0), ERR_OK);
}

TEST_F(Lookups, ImportOptionsLetOnlyWrappersMatchInAnyCase) {
  ASSERT_EQ(Start(), ERR_OK);
  EXPECT_EQ(Find("CMLoadComponent"), reinterpret_cast<ApiFunction>(CMLoadComponent));
  EXPECT_NE(Find("cmloadcomponent"), Find("CMLoadComponent"));
  EXPECT_EQ(Find("CMLoadComponent", 1), Find("cmloadcomponent"));
  EXPECT_EQ(Find("CMSHUTDOWN"), nullptr);
  EXPECT_EQ(Find("cmcallhook", 1), nullptr);
}

TEST_F(Lookups, TheLastComponentWinsUnlessOverloadingIsOff) {
  a_.on_export = [] { CMRegisterAPI("Shared", First, 0, 0); };
  b_.on_export = [] { CMRegisterAPI("Shared", Second, 0, 0); };
  ASSERT_EQ(Start(), ERR_OK);
  EXPECT_EQ(Find("Shared"), Second);
  CMExit();
  ASSERT_EQ(Start("[ComponentManager]\nOverloadableFunctions=0\n"), ERR_OK);
  EXPECT_EQ(Find("Shared"), First);
}

TEST_F(Lookups, MayNestAndOverlap) {
  a_.on_export = [] {
    static thread_local bool nested = false;
    CMRegisterAPI("Inner", First, 0, 0);
    if (!std::exchange(nested, true)) {
      EXPECT_EQ(Find("Inner"), First);
      nested = false;
    }
    CMRegisterAPI("Outer", Second, 0, 0);
  };
  ASSERT_EQ(Start(), ERR_OK);
  const std::jthread other([] {
    for (int i = 0; i < 200; ++i) EXPECT_EQ(Find("Inner"), First);
  });
  for (int i = 0; i < 200; ++i) EXPECT_EQ(Find("Outer"), Second);
}

class Modules : public test::WithFakes {
 protected:
  Modules() {
    observer_ = [this](uint32_t hook) {
      if (hook < CH_INSTANCE_REGISTERED) probe_hooks_.push_back(hook);
    };
    a_.on_export = [] { CMRegisterAPI("ProbeObserver", reinterpret_cast<ApiFunction>(See), 0, 0); };
  }
  ~Modules() override {
    CMExit();
    unsetenv("PROBE_FAILS");
  }

  static bool IsMapped() {
    return test::ReadFile("/proc/self/maps").find("libProbe.so") != std::string::npos;
  }

  static ResultCode See(uint32_t hook, Word, Word) {
    observer_(hook);
    return ERR_OK;
  }

  static inline std::function<void(uint32_t)> observer_;
  std::vector<uint32_t> probe_hooks_;
};

TEST_F(Modules, AreNamedByNumberedKeys) {
  const std::pair<std::string, bool> cases[] = {
      {"Component.0=Probe\n", true},
      {"Component.1=Lost\nComponent.2=SysMem\nComponent.3=Probe\nComponent.4=Probe\n", true},
      {"Component.0=A\nComponent.2=Probe\n", false},
  };
  for (const auto& [keys, loaded] : cases) {
    SCOPED_TRACE(keys);
    probe_hooks_.clear();
    ASSERT_EQ(Start("[ComponentManager]\n" + keys), ERR_OK);
    EXPECT_EQ(IsMapped(), loaded);
    if (loaded) {
      EXPECT_THAT(probe_hooks_, testing::ElementsAre(1, 8, 2, 3, 7, 4, 5, 6));
      const ComponentInfo* info = CMGetComponent(ComponentId{0x2000});
      EXPECT_STREQ(info->name, "Probe");
      EXPECT_EQ(info->version, 0x01020304u);
      EXPECT_EQ(info->kind, ComponentKind::kConfigured);
    }
    CMExit();
    EXPECT_FALSE(IsMapped());
  }
}

TEST_F(Modules, AreLoadedStartedStoppedAndUnloadedOneByOne) {
  ASSERT_EQ(Start(), ERR_OK);
  TakeHooks();
  ResultCode result = ERR_FAILED;
  const Word probe = CallWrapper("cmloadcomponent", "Probe", &result);
  ASSERT_EQ(result, ERR_OK);
  EXPECT_EQ(CallWrapper("cmgetcomponentbyname", "Probe", &result), probe);
  EXPECT_EQ(test::Lookup<int32_t()>("ProbeAnswer")(), 42);
  for (const char* step : {"cminitcomponent", "cmexitcomponent", "cmunloadcomponent"}) {
    CMCallHook(CH_CYCLIC, 0, 0, false);
    EXPECT_EQ(CallWrapper(step, probe), Word{ERR_OK}) << step;
  }
  EXPECT_THAT(probe_hooks_,
              testing::ElementsAre(2, 3, 7, 4, 5, 6, 23, 20, 24, 10, 11, 12, 13, 14, 24));
  EXPECT_EQ(TakeHooks(), "A25 B25 A20 B20 A23 B23 A20 B20 A20 B20");
  EXPECT_FALSE(IsMapped());
  EXPECT_EQ(Find("ProbeAnswer"), nullptr);
  EXPECT_EQ(CallWrapper("cmunloadcomponent", probe), Word{ERR_PARAMETER});
}

TEST_F(Modules, ThatFailToLoadAreNotKept) {
  ASSERT_EQ(Start(), ERR_OK);
  for (const char* routine : {"entry", "export", "import"}) {
    setenv("PROBE_FAILS", routine, 1);
    ResultCode result = ERR_OK;
    EXPECT_EQ(CMLoadComponent("Probe", &result), kInvalidHandle) << routine;
    EXPECT_EQ(result, ERR_FAILED);
    EXPECT_FALSE(IsMapped());
  }
}

TEST_F(Modules, MayUnloadThemselvesFromAHook) {
  ASSERT_EQ(Start("[ComponentManager]\nComponent.0=Probe\n"), ERR_OK);
  observer_ = [](uint32_t hook) {
    if (hook != CH_CYCLIC) return;
    EXPECT_EQ(CMUnloadComponent(CMGetComponentByName("Probe", nullptr)), ERR_OK);
    EXPECT_TRUE(IsMapped());
  };
  TakeHooks();
  CMCallHook(CH_CYCLIC, 0, 0, /*reverse=*/true);
  EXPECT_EQ(TakeHooks(), "B20 A20");
  EXPECT_FALSE(IsMapped());
}

TEST_F(Modules, GetNoExitHookWhileTheirCyclicHookRuns) {
  std::atomic<bool> cycling = false;
  observer_ = [&](uint32_t hook) {
    EXPECT_FALSE(hook == CH_EXIT && cycling);
    if (hook != CH_CYCLIC) return;
    cycling = true;
    platform::SleepMs(3);
    cycling = false;
  };
  ASSERT_EQ(Start(), ERR_OK);
  const std::jthread idle([](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      CMCallHook(CH_CYCLIC, 0, 0, false);
      platform::SleepMs(1);
    }
  });
  for (int i = 0; i < 20; ++i) {
    const Handle probe = CMLoadComponent("Probe", nullptr);
    EXPECT_EQ(CMInitComponent(probe), ERR_OK);
    EXPECT_TRUE(Eventually([&] { return cycling.load(); }));
    EXPECT_EQ(CMExitComponent(probe), ERR_OK);
    EXPECT_EQ(CMUnloadComponent(probe), ERR_OK);
  }
}

TEST(ComponentList, KeepsItsOwnCopyOfAnAddedName) {
  const test::ScopedRuntime runtime;
  char name[] = "Program";
  ResultCode result = ERR_FAILED;
  const Word added = CallWrapper("cmaddcomponent", +name, 0x3000, 1, &result);
  ASSERT_EQ(result, ERR_OK);
  CallWrapper("cmaddcomponent", +name, 0x3001, 1, &result);
  EXPECT_EQ(result, ERR_DUPLICATE);

  ComponentId id{};
  EXPECT_EQ(CMGetCmpName(ComponentId::kNone, name, sizeof name), ERR_OK);
  EXPECT_STREQ(name, "CM");
  EXPECT_EQ(CMGetCmpId("Program", &id), ERR_OK);
  EXPECT_EQ(CMGetCmpName(id, name, 5), ERR_BUFFER_SIZE);
  EXPECT_STREQ(name, "Prog");

  EXPECT_EQ(CallWrapper("cmremovecomponent", added), Word{ERR_OK});
  EXPECT_EQ(CallWrapper("cmremovecomponent", added), Word{ERR_PARAMETER});
  EXPECT_EQ(CMGetCmpName(id, name, sizeof name), ERR_FAILED);
}

constexpr uint32_t kClass = 0x5000;
constexpr uint32_t kInterface = 0x6000;

struct Thing : InstanceBase {
  Thing() : InstanceBase(InstanceHead(this)) {}
  void* Interface(uint32_t id) { return id == kInterface ? &record : nullptr; }
  InstanceBase* record = this;
};

TEST_F(Instances, AreMadeAndDeletedByTheComponentOfTheirClass) {
  ASSERT_EQ(Start(), ERR_OK);
  Thing thing;
  a_.instance = &thing;
  ResultCode result = ERR_PENDING;
  EXPECT_EQ(CMCreateInstance(kClass, &result), nullptr);
  EXPECT_EQ(result, ERR_PENDING);
  EXPECT_EQ(CMDeleteInstance2(kClass, &thing), ERR_PARAMETER);

  const Handle entry = CMRegisterClass(kIdOfA, kClass);
  EXPECT_EQ(CMCreateInstance(kClass, &result), &thing);
  EXPECT_EQ(CMDeleteInstance(&thing), ERR_PARAMETER);
  EXPECT_EQ(CMRegisterInstance(kClass, 1, &thing), ERR_OK);
  EXPECT_EQ(CMDeleteInstance(&thing), ResultCode{kIdOfA});
  EXPECT_EQ(CMRegisterClass(kIdOfB, kClass), entry);
  EXPECT_EQ(CMDeleteInstance2(kClass, &thing), ResultCode{kIdOfB});

  CMUnloadComponent(CMGetComponentByName("B", nullptr));
  EXPECT_EQ(CMDeleteInstance(&thing), ERR_FAILED);
  EXPECT_EQ(CMUnregisterInstance(&thing), ERR_OK);
}

TEST_F(Instances, AreAnnouncedFoundAndListedWhileRegistered) {
  Thing things[2];
  EXPECT_EQ(CMRegisterInstance(kClass, 0, &things[0]), ERR_FAILED);
  ASSERT_EQ(Start(), ERR_OK);
  TakeHooks();
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(CMRegisterInstance(kClass, i, &things[i]), ERR_OK);
  EXPECT_EQ(CMGetInstance(kClass, 0, nullptr), &things[0]);

  const Handle pool = MemPoolCreateDynamic("Test", 1, sizeof(void*), nullptr);
  EXPECT_EQ(CMGetInstanceList(kInterface, pool), ERR_FAILED);
  std::vector<void*> listed;
  for (auto* at = static_cast<MemPoolPCB*>(pool)->used_blocks; at != nullptr; at = at->next) {
    listed.push_back(*reinterpret_cast<void**>(at + 1));
  }
  MemPoolDelete(pool, "Test");
  EXPECT_THAT(listed, testing::ElementsAre(&things[1].record, &things[0].record));

  EXPECT_EQ(CMUnregisterInstance(&things[0]), ERR_OK);
  EXPECT_EQ(CMUnregisterInstance(&things[0]), ERR_FAILED);
  EXPECT_EQ(CMGetInstance(kClass, 0, nullptr), nullptr);
  EXPECT_EQ(TakeHooks(), "A27 B27 A27 B27 A28 B28");
}

TEST_F(Instances, HaveAtMostAHundredClasses) {
  // Without a table the manager is alone, and no class is taken.
  ASSERT_EQ(CMInit2(nullptr, nullptr, true), ERR_OK);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_TRUE(IsValid(CMRegisterClass(kIdOfA, kClass + i)));
  EXPECT_EQ(CMRegisterClass(kIdOfA, kClass + 100), kInvalidHandle);
  EXPECT_EQ(CMDeleteInstance2(kClass + 100, nullptr), ERR_PARAMETER);
}

}  // namespace
}  // namespace obrinda
