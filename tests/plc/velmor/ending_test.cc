// Disconnect and destruction at the worst moments. The sanitizers do most of the checking.
#include <thread>

#include "components/systask/task_control.h"
#include "tests/plc/velmor/test_device.h"

namespace obrinda::test {
namespace {

enum class Ending { kDisconnect, kDestroy, kConnectAgain };
// The test suite picks a name by the position of its parameter, so this order has to match both
// the enumerators and the testing::Values list at the end of the suite.
constexpr const char* kEndingNames[] = {"Disconnect", "Destroy", "ConnectAgain"};

class Ends : public WithTestDevice, public testing::WithParamInterface<Ending> {
 protected:
  // A thread that destroyed its own connection is joined by whoever next uses a task.
  ~Ends() override {
    // The connection goes first, because the wait that follows ends only when no task at all is
    // left.
    plc_.reset();
    EXPECT_TRUE(Eventually([] {
      TaskControl::Sweep();
      return !TaskControl::FindAny([](const TaskControl&) { return true; });
    }));
  }

  // Leaves plc_ empty and hands the raw pointer to the caller. Otherwise a connection deleted
  // inside End would be deleted a second time by the fixture.
  CVelmor* Take() { return std::exchange(plc_, nullptr).release(); }

  void End(CVelmor* plc) {
    // Only the first call acts. Disconnecting, or connecting again, can itself report states to
    // the same recorder, and without the exchange End would recurse or delete the object twice.
    if (begun_.exchange(true)) return;
    if (GetParam() == Ending::kDestroy) {
      delete plc;
    } else {
      plc->Disconnect();
      if (GetParam() == Ending::kConnectAgain) plc->Connect(kLong, nullptr, true);
    }
    // Set once the ending call has returned. It belongs to the fixture, so it may be written even
    // though plc may be gone by now.
    ended_ = true;
  }
  void EndFrom(Recorder& callback) {
    callback.action = [this](CVelmor* plc, intptr_t) { End(plc); };
  }

  // The object came to the state that was asked for, and is whole.
  void ExpectEnded(CVelmor* plc) {
    // End may have run on another thread, so its return has to be waited for before the object is
    // judged.
    ASSERT_TRUE(Eventually([&] { return ended_.load(); }));
    if (GetParam() != Ending::kDestroy) {
      // Ownership returns to the fixture only for the two endings that leave an object. After
      // kDestroy the pointer dangles and is used no more.
      plc_.reset(plc);
      const bool again = GetParam() == Ending::kConnectAgain;
      plc->EnterOnlineAccess();
      EXPECT_EQ(plc->GetState(), again ? STATE_RUNNING : STATE_DISCONNECT);
      // A second connect must leave exactly one device, so one left over from the ended connection
      // would show as 2.
      EXPECT_EQ(script_.devices, again ? 1 : 0);
      plc->LeaveOnlineAccess();
      EXPECT_EQ(plc->Connect(kLong, nullptr, true), RESULT_OK);
      EXPECT_NE(Read(), 0U);
      // Destroying it here lets the count of 0 devices below hold for all three endings.
      plc_.reset();
    }
    EXPECT_EQ(script_.devices, 0);
    // Until the last callback has returned and the runtime has stopped.
    ASSERT_TRUE(Eventually([] {
      // A finished task may still be listed here, unlike in the destructor, where the list itself
      // must be empty.
      return !TaskControl::FindAny(
          [](const TaskControl& task) { return !task.thread().finished(); });
    }));
    // Cleared only after the callbacks are over. A late one that found begun_ false would end the
    // connection again, perhaps on a deleted object.
    begun_ = ended_ = false;
  }

  // Ends the connection from this thread while another is inside the device's operation.
  void EndDuring(const char* call, const std::function<void(CVelmor*)>& cause) {
    std::atomic<bool> inside = false;
    script_.On(call, [&] {
      // Only the first call blocks. Later ones, such as those of a connect that follows the
      // ending, pass straight through.
      if (inside.exchange(true)) return kDeviceOk;
      EXPECT_TRUE(Eventually([&] { return begun_.load(); }));
      // Gives an ending that does not wait for the device the time to return, so that ended_ shows
      // it.
      platform::SleepMs(20);
      EXPECT_FALSE(ended_) << "the device was not waited for";
      return kDeviceOk;
    });
    CVelmor* plc = Take();
    std::thread other(cause, plc);
    EXPECT_TRUE(Eventually([&] { return inside.load(); }));
    End(plc);
    other.join();
    ExpectEnded(plc);
    // The handler refers to the local variable inside, so it is replaced before this function
    // returns.
    script_.Always(call, kDeviceOk);
  }

  std::atomic<bool> begun_ = false;
  std::atomic<bool> ended_ = false;
};

TEST_P(Ends, DuringAConnect) {
  for (const char* call : {"Open", "LoadSymbols", "CheckProjectIds"}) {
    for (const uint32_t timeout : {kLong, CVelmor::kInfinite}) {
      SCOPED_TRACE(call);
      // Each round needs a new object, since ExpectEnded leaves plc_ empty.
      Make();
      EndDuring(call, [timeout](CVelmor* plc) { plc->Connect(timeout, nullptr, true); });
    }
  }
}

TEST_P(Ends, DuringAReadOrAService) {
  Running();
  EndDuring("SendVarList", [](CVelmor* plc) { plc->CycDefineVarList(kNames, 2, 1); });
  Running();
  // The same cyclic list as in the first round, but now the device does not reply at once.
  script_.replies_at_once = false;
  EndDuring("SendVarList", [](CVelmor* plc) { plc->CycDefineVarList(kNames, 2, 1); });
  Running();
  EndDuring("SendService", [](CVelmor* plc) {
    uint32_t id = 0;
    plc->AsyncSendService(&id, "x", 1, nullptr);
  });
  Running();
  EndDuring("FileDelete", [](CVelmor* plc) { plc->FileDelete("x"); });
}

TEST_P(Ends, FromTheCallbackOfEachStateOfAConnect) {
  for (const int state : {0, 1, 2, 3, 4, 7}) {
    for (const uint32_t timeout : {kLong, CVelmor::kInfinite}) {
      // State 7 runs with one time-out only, which makes 5 × 2 + 1 = 11 connects for each ending.
      if (state == 7 && timeout != kLong) continue;
      SCOPED_TRACE(Format("state %d, time-out %u", state, timeout));
      script_.Once("LoadSymbols", state == 2 ? kDeviceFailed : kDeviceOk);
      script_.Once("Open", state == 7 ? kDeviceFailed : kDeviceOk);
      script_.Always("LoadSymbolsOffline", kDeviceOk);
      states_.action = [&](CVelmor* plc, intptr_t now) {
        if (now == state) End(plc);
      };
      Make();
      CVelmor* plc = Take();
      const int result = plc->Connect(timeout, &states_, true);
      // A connect that is ended from its own callback must not report success. After kConnectAgain
      // the outer result is left open, as the callback has made a connection of its own.
      if (GetParam() != Ending::kConnectAgain) {
        EXPECT_NE(result, RESULT_OK);
      }
      ExpectEnded(plc);
    }
  }
}

TEST_P(Ends, FromTheCallbackOfALoss) {
  uint32_t id = 0;
  // Each pair names the device operation that will fail and the call that leads to it. The last
  // one makes no call on the object, but moves the clock by 4000 ticks at a time until the ending
  // has begun.
  const std::pair<const char*, std::function<void(CVelmor*)>> losses[] = {
      {"GetVarList", [&](CVelmor* plc) { plc->SyncReadVarsFromPlc(kNames, 2, &values_, &count_); }},
      {"SendVarList", [](CVelmor* plc) { plc->CycDefineVarList(kNames, 2, 1); }},
      {"SendService", [&](CVelmor* plc) { plc->AsyncSendService(&id, "x", 1, nullptr); }},
      {"DeleteVarList",
       [](CVelmor* plc) { plc->CycDeleteVarList(plc->CycDefineVarList(kNames, 2, 1)); }},
      {"CheckProjectIds",
       [&](CVelmor*) {
         EXPECT_TRUE(Eventually([&] {
           platform::AdvanceTicks(4000);
           return begun_.load();
         }));
       }},
  };
  for (const auto& [call, cause] : losses) {
    SCOPED_TRACE(call);
    // The action of the previous round must not see the states of the connect in Running(), or it
    // would end the connection before the loss.
    states_.action = nullptr;
    Running().EnterOnlineAccess();
    EndFrom(states_);
    plc_->LeaveOnlineAccess();
    // Armed only after the connect, which uses some of these operations itself and would use up
    // the single failure.
    script_.Once(call, kDeviceCommFatal);
    CVelmor* plc = Take();
    cause(plc);
    ExpectEnded(plc);
  }
}

TEST_P(Ends, FromTheCallbackOfAListOrAReply) {
  Recorder ending;
  EndFrom(ending);
  uint32_t id = 0;
  const std::function<void(CVelmor*)> causes[] = {
      [&](CVelmor* plc) { plc->CycDefineVarList(kNames, 2, 1, &ending); },
      [&](CVelmor* plc) { plc->CycDefineVarList(kNames, 2, 1, &ready_, &ending); },
      [&](CVelmor* plc) { plc->AsyncSendService(&id, "x", 1, &ending); },
  };
  for (const auto& cause : causes) {
    // Beside another list that is always at work.
    Running().CycDefineVarList(kNames, 2, 1);
    CVelmor* plc = Take();
    cause(plc);
    ExpectEnded(plc);
  }
  // Only the second cause passes ready_, beside the ending callback. The list must be ended before
  // ready_ is told anything.
  EXPECT_THAT(ready_.values(), testing::IsEmpty());
}

TEST_P(Ends, FromTheCallbackOfAScan) {
  EndFrom(ready_);
  ASSERT_EQ(Running().ScanNetwork(nullptr, &ready_), RESULT_OK);
  CVelmor* plc = Take();
  script_.report_scan({});
  script_.report_scan({.result = kDeviceScanEnded, .last = 1});
  // The records reach the callback on the scan's own task; the device goes once the last is done.
  const size_t delivered = GetParam() == Ending::kDestroy ? 1U : 2U;
  // The callback ends the connection at the first record. After kDestroy the closing record is
  // dropped, which leaves 1; otherwise both arrive.
  ASSERT_TRUE(Eventually([&] { return ready_.values().size() == delivered; }));
  const int devices = GetParam() == Ending::kConnectAgain ? 1 : 0;
  ASSERT_TRUE(Eventually([&] { return script_.devices == devices; }));
  // Counted again once the device has gone, to catch a record that came late.
  EXPECT_EQ(ready_.values().size(), delivered);
  ExpectEnded(plc);
}

INSTANTIATE_TEST_SUITE_P(, Ends,
                         testing::Values(Ending::kDisconnect, Ending::kDestroy,
                                         Ending::kConnectAgain),
                         [](const auto& each) { return kEndingNames[each.index]; });

using Destruction = WithTestDevice;

TEST_F(Destruction, WaitsForTheEndOfAScan) {
  ASSERT_EQ(Running().ScanNetwork(nullptr, &ready_), RESULT_OK);
  // The thread waits for the state that the destruction reports, and only then ends the scan. If
  // reset() did not wait for the scan, ready_ would still be empty when it is checked.
  std::thread network([&] {
    EXPECT_TRUE(states_.Reaches(1));
    platform::SleepMs(20);
    script_.report_scan({.result = kDeviceScanEnded, .last = 1});
  });
  plc_.reset();
  EXPECT_EQ(ready_.values().size(), 1U);
  EXPECT_EQ(script_.devices, 0);
  EXPECT_THAT(states_.values(), testing::ElementsAre(STATE_TERMINATE));
  network.join();
}

TEST_F(Destruction, ComesCleanlyAfterManyThreadsFoughtOverTheConnection) {
  CVelmor& plc = Running();
  std::atomic<int> calls = 0;
  // Calls 7, 14, 21 and so on report changed symbols, whichever thread makes them.
  script_.On("GetVarList", [&] { return ++calls % 7 == 0 ? kDeviceSymbolsChanged : kDeviceOk; });
  changed_.action = [](CVelmor* own, intptr_t list) { own->CycDeleteVarList(list); };
  const auto fight = [&](int seed) {
    for (int round = 0; round < 40; ++round) {
      VarValue** values = nullptr;
      uint32_t number = 0;
      // Results go unchecked in these rounds, since another thread may disconnect between any two
      // calls and leave the handles stale.
      plc.Connect(1, nullptr, true);
      const VarListHandle list = plc.SyncReadVarsFromPlc(kNames, 2, &values, &number);
      const CycVarListHandle cyclic = plc.CycDefineVarList(kNames, 2, 1, nullptr, &changed_);
      plc.AsyncSendService(&number, "x", 1, &ready_);
      // The seed staggers the disconnects: thread 0 makes them in rounds 0, 5, 10, thread 1 in 4,
      // 9, 14 and thread 2 in 3, 8, 13.
      if ((round + seed) % 5 == 0) plc.Disconnect();
      plc.CycUpdateVarList(cyclic, kNames, 1, 1);
      plc.CycReadVars(cyclic, &values, &number);
      plc.SyncReadVarsFromPlc(list, &values, &number);
      plc.SyncReadVarsFromPlcReleaseValues(list);
    }
  };
  {
    // The block joins all three threads at its end, before the final Disconnect.
    const std::jthread threads[] = {std::jthread(fight, 0), std::jthread(fight, 1),
                                    std::jthread(fight, 2)};
  }
  plc.Disconnect();
  EXPECT_EQ(plc.Connect(CVelmor::kInfinite, nullptr, true), RESULT_OK);
  plc_.reset();
  // Checked with neither a sweep nor a wait: the destruction itself must have left no task.
  EXPECT_FALSE(TaskControl::FindAny([](const TaskControl&) { return true; }));
}

}  // namespace
}  // namespace obrinda::test
