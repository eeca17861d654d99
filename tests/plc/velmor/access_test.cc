/*
 * Drives a CVelmor against a device whose answers come from script_, and checks single reads and
 * writes, device services and cyclic lists. A test names a device call and the result it gives
 * once or always, then compares return codes with the states gathered in states_ and the
 * notifications gathered in ready_ and changed_. These collections grow over a test, so the counts
 * that are waited for build on one another. A reconnect adds four states.
 */
#include <cinttypes>

#include "components/sysevent/sysevent.h"
#include "tests/harness/files.h"
#include "tests/plc/velmor/test_device.h"

namespace obrinda::test {
namespace {

using testing::ElementsAre;
using SyncAccess = WithTestDevice;
using Services = WithTestDevice;

TEST_F(SyncAccess, FindsSymbolsOnceTheyAreLoaded) {
  CVelmor& plc = Make();
  SymbolListEntry symbol;
  EXPECT_EQ(plc.GetItem("a", &symbol), RESULT_PLC_NOT_CONNECTED);
  EXPECT_EQ(plc.LoadSymbols(), RESULT_PLC_NOT_CONNECTED);
  plc.Connect(kLong, nullptr, false);
  // Of the three calls on the connected controller one fails in CheckProjectIds, and together they
  // make the device load its symbols just twice.
  script_.Once("CheckProjectIds", kDeviceFailed);
  EXPECT_EQ(plc.LoadSymbols(), RESULT_LOADING_SYMBOLS_FAILED);
  EXPECT_EQ(plc.LoadSymbols(), RESULT_OK);
  EXPECT_EQ(plc.LoadSymbols(), RESULT_OK);
  EXPECT_EQ(script_.Count("LoadSymbols"), 2);

  for (const char* name : {"A", "b", "c"}) {
    ASSERT_EQ(plc.GetItem(name, &symbol), RESULT_OK);
    EXPECT_STRCASEEQ(symbol.name, name);
  }
  // The misses are an empty name, one that begins like a known name, and one that would follow the
  // last symbol.
  for (const char* name : {"", "aa", "d"}) EXPECT_EQ(plc.GetItem(name, &symbol), RESULT_NO_OBJECT);
}

TEST_F(SyncAccess, AListOfAnEarlierConnectionKeepsItsValuesButReadsNoMore) {
  CVelmor& plc = Running();
  Write("b", 5);
  const VarListHandle list = Read();
  // Kept for the end of the test, because the failing reads below overwrite values_.
  VarValue** const first = values_;

  script_.Once("GetVarList", kDeviceException);
  EXPECT_EQ(plc.SyncReadVarsFromPlc(list, &values_, &count_), RESULT_EXCEPTION);
  // A kDeviceException fails this read without a reconnect, so no state has been reported yet. The
  // kDeviceCommFatal that follows does bring one, and it also clears the caller's pointer and
  // count.
  EXPECT_THAT(states_.values(), ElementsAre());
  script_.Once("GetVarList", kDeviceCommFatal);
  EXPECT_EQ(plc.SyncReadVarsFromPlc(list, &values_, &count_), RESULT_FAILED);
  EXPECT_EQ(values_, nullptr);
  EXPECT_EQ(count_, 0U);

  // Four states make up one reconnect. The old list is refused afterwards, but that is the
  // caller's error and not the connection's, which therefore stays in STATE_RUNNING.
  ASSERT_TRUE(states_.Reaches(4));
  EXPECT_EQ(plc.SyncReadVarsFromPlc(list, &values_, &count_), RESULT_FAILED);
  EXPECT_EQ(plc.GetState(), STATE_RUNNING);
  const VarListHandle second = Read();
  EXPECT_NE(second, list);
  EXPECT_EQ(plc.SyncReadVarsFromPlcReleaseValues(second), RESULT_OK);
  EXPECT_EQ(plc.SyncReadVarsFromPlcReleaseValues(second), RESULT_FAILED);
  plc.Disconnect();
  // The values outlive both the reconnect and the Disconnect. The name "b" is the second in the
  // list, so first[1] still holds the 5 written at the start, although the handle itself is no
  // longer accepted.
  EXPECT_EQ(IntOf(first[1]), 5);
  EXPECT_EQ(plc.SyncReadVarsFromPlcReleaseValues(list), RESULT_FAILED);
}

TEST_F(SyncAccess, AnUnknownNameOrAFailedFirstReadReconnects) {
  CVelmor& plc = Running();
  const char* unknown = "d";
  // Each of the three failures in this test costs the connection and adds one reconnect of four
  // states, hence the waits for 4, 8 and 12.
  EXPECT_EQ(plc.SyncReadVarsFromPlc(&unknown, 1, &values_, &count_), 0U);
  ASSERT_TRUE(states_.Reaches(4));
  script_.Once("GetVarList", kDeviceFailed);
  EXPECT_EQ(Read(), 0U);
  EXPECT_EQ(values_, nullptr);
  // The device already had the list when its first GetVarList failed, so the list has to be
  // deleted there. The unknown name before it had left nothing to delete.
  EXPECT_EQ(script_.Count("DeleteVarList"), 1);
  ASSERT_TRUE(states_.Reaches(8));
  EXPECT_EQ(plc.CycDefineVarList(&unknown, 1, 1), 0U);
  EXPECT_EQ(plc.GetCycVarListCount(), 0U);
  ASSERT_TRUE(states_.Reaches(12));
}

TEST_F(Services, TellARefusalFromAFailureAndFromALack) {
  EXPECT_EQ(Make().FileDelete("x"), RESULT_PLC_NOT_CONNECTED);
  CVelmor& plc = Running();
  EXPECT_EQ(plc.FileDelete("x"), RESULT_OK);
  // With this refusal set, FileDelete gives RESULT_SERVICE_REFUSED and RenameDirectory gives
  // RESULT_NOT_SUPPORTED. Neither costs the connection, as the empty list of states shows.
  script_.refusal = kDeviceNotSupported;
  EXPECT_EQ(plc.FileDelete("x"), RESULT_SERVICE_REFUSED);
  EXPECT_EQ(plc.RenameDirectory("x", "y"), RESULT_NOT_SUPPORTED);
  EXPECT_THAT(states_.values(), ElementsAre());

  int32_t status = 0;
  script_.Once("GetPlcStatus", kDeviceFailed);
  EXPECT_EQ(plc.GetPlcStatus(&status), RESULT_FAILED);
  // A failed call still writes to the caller's variable, so that no older status can be taken for
  // a fresh one.
  EXPECT_EQ(status, PLC_STATUS_UNKNOWN);
  ASSERT_TRUE(states_.Reaches(4));

  // Here the lack of the service does end the connection, and no reconnect follows, unlike after
  // the failed GetPlcStatus.
  EXPECT_EQ(plc.GetApplicationStatus(&status, "App"), RESULT_NOT_SUPPORTED);
  EXPECT_EQ(plc.GetState(), STATE_PLC_NOT_CONNECTED);
  EXPECT_EQ(plc.IsReconnectActive(), 0U);
}

TEST_F(Services, ARawReplyIsAlwaysAllocatedForTheCaller) {
  CVelmor& plc = Running();
  // What the caller's pointer and size held before is neither read nor written through.
  uint8_t stale[] = {'-', '-', '-', '-'};
  uint8_t* reply = stale;
  uint32_t size = 1;
  ASSERT_EQ(plc.SyncSendService("ab", 2, &reply, &size), RESULT_OK);
  ASSERT_NE(reply, stale);
  EXPECT_EQ(AsText({reply, size}), "abab");
  EXPECT_EQ(AsText({stale, sizeof stale}), "----");
  std::free(reply);

  // On failure the pointer becomes null and the size 0, so the caller has nothing to free. The
  // connection is dropped and is not taken up again by itself.
  reply = stale;
  script_.Once("SendService", kDeviceException);
  EXPECT_EQ(plc.SyncSendService("ab", 2, &reply, &size), RESULT_EXCEPTION);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(size, 0U);
  EXPECT_EQ(plc.GetState(), STATE_PLC_NOT_CONNECTED);
  EXPECT_EQ(plc.IsReconnectActive(), 0U);
}

TEST_F(Services, TheRingKeepsItsOrderAcrossAReconnect) {
  CVelmor& plc = Make();
  uint8_t buffer[2] = {};
  uint8_t* reply = buffer;
  uint32_t id = 0;
  uint32_t size = sizeof buffer;
  int result = 0;
  EXPECT_EQ(plc.AsyncGetServiceReply(&id, &reply, &size, &result), RESULT_NO_OBJECT);
  std::vector<intptr_t> ids;
  // The ring takes 32 requests before there is a connection. Each carries its own index as its
  // single byte, by which its reply can be told from the others.
  for (uint8_t i = 0; i < 32; ++i) {
    ASSERT_EQ(plc.AsyncSendService(&id, &i, 1, &ready_), RESULT_OK);
    ids.push_back(id);
  }
  // An empty ring gave RESULT_NO_OBJECT above. Now that requests are waiting without an answer,
  // the result is RESULT_NO_UPDATE.
  EXPECT_EQ(plc.AsyncGetServiceReply(&id, &reply, &size, &result), RESULT_NO_UPDATE);

  // Even a request that finds the ring full starts the thread.
  plc.Connect(kLong, nullptr, true);
  EXPECT_EQ(plc.AsyncSendService(&id, "x", 1, nullptr), RESULT_NO_OBJECT);
  ASSERT_TRUE(ready_.Reaches(32));
  EXPECT_EQ(ready_.values(), ids);
  // A reply repeats its request, so request i comes back as two bytes of i. For i = 5 the buffer
  // is declared as one byte long: the call still reports size 2 but writes nothing, so the buffer
  // keeps the two 4s of the round before. The next call moves on to request 6, which means that a
  // reply that did not fit cannot be fetched again.
  for (uint8_t i = 0; i < 32; ++i) {
    const bool fits = i != 5;
    size = fits ? 2 : 1;
    ASSERT_EQ(plc.AsyncGetServiceReply(&id, &reply, &size, &result), RESULT_OK);
    EXPECT_EQ(std::tie(id, size, result), std::tuple(ids[i], 2U, RESULT_OK));
    EXPECT_THAT(buffer, testing::Each(fits ? i : i - 1));
  }

  // The failed request keeps its place in the ring and is still notified. Although "y" has been
  // answered by the time of the fetch, the reply of "x" comes out first, with size 0 and
  // RESULT_FAILED.
  script_.Once("SendService", kDeviceCommFatal);
  plc.AsyncSendService(&id, "x", 1, &ready_);
  ASSERT_TRUE(ready_.Reaches(33));
  ASSERT_TRUE(Eventually([&] { return plc.GetState() == STATE_RUNNING; }));
  plc.AsyncSendService(&id, "y", 1, &ready_);
  ASSERT_TRUE(ready_.Reaches(34));
  plc.AsyncGetServiceReply(&id, &reply, &size, &result);
  EXPECT_EQ(std::tie(size, result), std::tuple(0U, RESULT_FAILED));
}

TEST_F(Services, OneScanRunsAtATimeAndItsDeviceGoesWithIt) {
  CVelmor& plc = Make();
  std::vector<int32_t> results;
  // The second argument of this notification is the address of a scan record, of which only the
  // result is copied.
  ready_.action = [&](CVelmor*, intptr_t record) {
    results.push_back(reinterpret_cast<PlcScanResult*>(record)->result);
  };
  const std::pair<DeviceResult, int> refusals[] = {{kDeviceScanBusy, RESULT_SCAN_ACTIVE},
                                                   {kDeviceNotSupported, RESULT_NOT_SUPPORTED},
                                                   {kDeviceCommFatal, RESULT_FAILED}};
  // A refused scan leaves no device behind, so the next ScanNetwork gets its own answer instead of
  // finding a scan active.
  for (const auto& [refusal, result] : refusals) {
    script_.Once("ScanNetwork", refusal);
    EXPECT_EQ(plc.ScanNetwork(nullptr, &ready_), result);
    EXPECT_EQ(script_.devices, 0);
  }
  // Each round yields two records: an interim one with RESULT_OK and the last one, where
  // kDeviceScanEnded becomes RESULT_TIMEOUT and kDeviceCommFatal becomes RESULT_FAILED. Until the
  // last one a second scan is turned away. The device may go a little after that record, hence the
  // wait.
  for (const DeviceResult end : {kDeviceScanEnded, kDeviceCommFatal}) {
    ASSERT_EQ(plc.ScanNetwork(nullptr, &ready_), RESULT_OK);
    script_.report_scan({});
    EXPECT_EQ(plc.ScanNetwork(nullptr, &ready_), RESULT_SCAN_ACTIVE);
    script_.report_scan({.result = end, .last = 1});
    EXPECT_TRUE(Eventually([&] { return script_.devices == 0; }));
  }
  EXPECT_THAT(results, ElementsAre(RESULT_OK, RESULT_TIMEOUT, RESULT_OK, RESULT_FAILED));
}

class CyclicLists : public WithTestDevice {
 protected:
  CycVarListHandle Define(uint32_t rate, Handle event = nullptr) {
    return plc_->CycDefineVarList(kNames, 2, rate, &ready_, &changed_, event);
  }
  // The indexes belong to the list and are valid only while the access is held, so they are copied
  // before it is left. Afterwards values_ points to the changed values, not to the whole list:
  // values_[0] is the first variable that changed.
  std::vector<uint32_t> Changes(CycVarListHandle list) {
    const uint32_t* indexes = nullptr;
    EXPECT_TRUE(plc_->CycEnterVarAccess(list));
    EXPECT_EQ(plc_->CycGetChangedList(list, &values_, &indexes, &count_), RESULT_OK);
    const std::vector<uint32_t> copy(indexes, indexes + count_);
    plc_->CycLeaveVarAccess(list);
    return copy;
  }
  // Lets a list that is paced by the event make one more pass.
  void Step(Handle event) {
    // The count is taken before the event is set, because the pass could otherwise be over already
    // and the wait would be for one too many.
    const size_t passes = ready_.values().size();
    SysEventSet(event);
    ASSERT_TRUE(ready_.Reaches(passes + 1));
  }
};

TEST_F(CyclicLists, ReportWhatChangedInEachPass) {
  config_.interface_type = IT_GATEWAY3;
  CVelmor& plc = Running();
  const Handle event = SysEventCreate(nullptr, nullptr);
  // While the test holds the online access the list cannot make its first pass, so the read finds
  // no values yet.
  plc.EnterOnlineAccess();
  const CycVarListHandle list = Define(kLong, event);
  EXPECT_EQ(plc.CycReadVars(list, &values_, &count_), RESULT_NO_UPDATE);
  plc.LeaveOnlineAccess();
  ASSERT_TRUE(ready_.Reaches(1));
  EXPECT_THAT(Changes(list), ElementsAre(0, 1));
  Step(event);
  EXPECT_THAT(Changes(list), ElementsAre());
  // Only the second variable changes, so index 1 is reported and its value is found in values_[0].
  script_.memory[1] = 1 << 24;
  Step(event);
  EXPECT_THAT(Changes(list), ElementsAre(1));
  EXPECT_EQ(IntOf(values_[0]), 1 << 24);
  // Losing validity counts as a change of both variables, but a new value in memory is not
  // reported while they are invalid. Of the five passes the first, third and fourth therefore
  // notify changed_, which makes three entries.
  script_.valid = false;
  Step(event);
  EXPECT_THAT(Changes(list), ElementsAre(0, 1));
  script_.memory[0] = 9;
  Step(event);
  EXPECT_THAT(changed_.values(), ElementsAre(list, list, list));

  // Without the event, a pass comes after five periods.
  EXPECT_TRUE(Eventually([&] {
    platform::AdvanceTicks(kLong);
    return ready_.values().size() > 5;
  }));
}

TEST_F(CyclicLists, TakeTheDevicesWordForChangesIfItHasOne) {
  description_.parameters = {{0, "CheckDataChangeOnPlc", 1}};
  Running();
  const Handle event = SysEventCreate(nullptr, nullptr);
  const CycVarListHandle list = Define(kLong, event);
  ASSERT_TRUE(ready_.Reaches(1));
  EXPECT_FALSE(script_.asked_for_changes);
  Step(event);
  EXPECT_TRUE(script_.asked_for_changes);
  // Nothing was altered in the memory, so index 1 comes from the device's own answer and not from
  // a comparison of values.
  EXPECT_THAT(Changes(list), ElementsAre(1));

  // With the same event again, which the list must not delete.
  script_.Always("GetVarListChanges", kDeviceNotSupported);
  const char* names[] = {"c", "b", "a"};
  // The update keeps the handle while the list grows from two names to three. As the device no
  // longer tells changes, the list reads for itself, and its first pass after the update reports
  // all three as changed.
  ASSERT_EQ(plc_->CycUpdateVarList(list, names, 3, kLong, &ready_, &changed_, event), list);
  Step(event);
  EXPECT_FALSE(script_.asked_for_changes);
  EXPECT_THAT(Changes(list), ElementsAre(0, 1, 2));
  const char* const* kept = nullptr;
  ASSERT_EQ(plc_->CycGetSymbolList(list, &kept), RESULT_OK);
  EXPECT_STREQ(kept[0], "c");
}

TEST_F(CyclicLists, SeeAWriteAtOnceWithWriteThrough) {
  description_.parameters = {{0, "WriteThroughReadCache", 1}};
  Running();
  const CycVarListHandle list = Define(kLong);
  ASSERT_TRUE(ready_.Reaches(1));
  // With a period of kLong no second pass is due, so whatever is reported comes from the writes.
  // The name "c" is not in the list and changes nothing. "B" matches its variable "b" regardless
  // of case and brings changed_ from one entry to two.
  Write("c", 3);
  Write("B", 77);
  EXPECT_EQ(changed_.values().size(), 2U);
  EXPECT_THAT(Changes(list), ElementsAre(1));
  EXPECT_EQ(IntOf(values_[0]), 77);
}

TEST_F(CyclicLists, EndWithTheConnectionButLeaveTheirValues) {
  CVelmor& plc = Running();
  script_.memory[0] = 8;
  const CycVarListHandle list = Define(1);
  ASSERT_TRUE(ready_.Reaches(1));
  ASSERT_EQ(plc.CycReadVars(list, &values_, &count_), RESULT_OK);
  VarValue** const kept = values_;
  script_.Once("SendVarList", kDeviceCommFatal);
  ASSERT_TRUE(states_.Reaches(4));

  // The value can still be read after the list has ended, but it is marked invalid.
  EXPECT_EQ(IntOf(kept[0]), 8);
  EXPECT_EQ(kept[0]->valid, 0);
  EXPECT_NE(Define(1), list);
  // The old handle is refused by reads, access, rate and update. CycDeleteVarList accepts it
  // without touching the new list, which is the one still counted.
  EXPECT_EQ(plc.CycReadVars(list, &values_, &count_), RESULT_NO_CYCLIC_LIST);
  EXPECT_FALSE(plc.CycEnterVarAccess(list));
  EXPECT_EQ(plc.CycGetUpdateRate(list), -1);
  EXPECT_EQ(plc.CycUpdateVarList(list, kNames, 1, 1), 0U);
  EXPECT_EQ(plc.CycDeleteVarList(list), RESULT_OK);
  EXPECT_EQ(plc.GetCycVarListCount(), 1U);
}

TEST_F(CyclicLists, WaitForALateReplyAndStopWithoutOne) {
  CVelmor& plc = Running();
  script_.replies_at_once = false;
  script_.memory[0] = 8;
  const CycVarListHandle list = Define(1);
  ASSERT_TRUE(Eventually([&] { return script_.reply_event != nullptr; }));
  script_.reply_event.load()->Set();
  ASSERT_TRUE(Eventually([&] { return script_.Count("SendVarList") == 2; }));
  // The second reply never comes, and the list holds the online access while it waits. The clock
  // is moved on until the list gives up, which shows when the access can be had without waiting.
  ASSERT_TRUE(Eventually([&] {
    platform::AdvanceTicks(kLong);
    return plc.EnterOnlineAccess(0) == RESULT_OK;
  }));
  ASSERT_EQ(plc.CycReadVars(list, &values_, &count_), RESULT_OK);
  // The value of the first pass stays but loses its validity. The abandoned pass is not notified,
  // and it does not cause a reconnect either.
  EXPECT_EQ(IntOf(values_[0]), 8);
  EXPECT_EQ(values_[0]->valid, 0);
  plc.LeaveOnlineAccess();
  EXPECT_EQ(ready_.values().size(), 1U);
  EXPECT_THAT(states_.values(), ElementsAre());
}

TEST_F(CyclicLists, StandInForTheKeepAliveAndNumberAtMost200) {
  CVelmor& plc = Running();
  const CycVarListHandle first = Define(0);
  // A rate of 0 is replaced by 200 when a list is defined, but is refused as a parameter when the
  // rate is set later.
  EXPECT_EQ(plc.CycGetUpdateRate(first), 200);
  EXPECT_EQ(plc.CycSetUpdateRate(first, 0), RESULT_INVALID_PARAMETER);
  // As long as the list makes its passes, the keep-alive asks nothing of the device. The same
  // advance of the clock brings new checks once the list has been deleted.
  const int checks = script_.Count("CheckProjectIds");
  ASSERT_TRUE(Eventually([&] {
    platform::AdvanceTicks(4000);
    return ready_.values().size() > 5;
  }));
  EXPECT_EQ(script_.Count("CheckProjectIds"), checks);
  plc.CycDeleteVarList(first);
  ASSERT_TRUE(Eventually([&] {
    platform::AdvanceTicks(4000);
    return script_.Count("CheckProjectIds") > checks;
  }));

  // The first list is gone, so the indexes start at 0 again and run to 199. One more list is
  // refused with the handle 0.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(plc.GetCycVarListIndex(Define(kLong)), i);
  EXPECT_EQ(Define(kLong), 0U);
  EXPECT_TRUE(plc.IsCycVarListValid(plc.GetCycVarListAt(199)));
  EXPECT_EQ(plc.GetCycVarListAt(200), 0U);
}

TEST_F(CyclicLists, TellHowBusyTheyAreUntilTheyAreInvalidated) {
  struct Invalidating : CVelmor {
    using CVelmor::CVelmor;
    using CVelmor::InvalidateCycVarLists;
  } plc(&config_, nullptr, kInvalidHandle);
  ASSERT_EQ(plc.Connect(kLong, nullptr, true), RESULT_OK);
  // Each request uses up a quarter of the list's period, so the operating rate settles at 25
  // percent or a little above.
  script_.On("SendVarList", [] {
    platform::AdvanceTicks(kLong / 4);
    return kDeviceOk;
  });
  const CycVarListHandle list = plc.CycDefineVarList(kNames, 2, kLong);
  EXPECT_TRUE(Eventually([&] { return plc.CycGetOperatingRate(list) >= 25; }));
  EXPECT_LT(plc.CycGetOperatingRate(list), 50);

  plc.InvalidateCycVarLists();
  EXPECT_EQ(plc.CycGetOperatingRate(list), -1);
  EXPECT_EQ(plc.CycReadVars(list, &values_, &count_), RESULT_NO_CYCLIC_LIST);
  // An invalidated list still has to be given back by its handle. Invalidation and deletion
  // together cause a single DeleteVarList on the device.
  plc.CycDeleteVarList(list);
  EXPECT_EQ(script_.Count("DeleteVarList"), 1);
}

TEST_F(CyclicLists, ThatEndWithTheirConnectionAreTracedAsDeleted) {
  // No case calls CycDeleteVarList itself, yet the log has to show it entered and left as if a
  // caller had. The LoadSymbols case connects without symbols, so that the later call is what
  // brings them in.
  const struct {
    const char* name;
    bool load_symbols;
    std::function<void(CVelmor&)> end;
  } cases[] = {
      {"Disconnect", true, [](CVelmor& plc) { plc.Disconnect(); }},
      {"LoadSymbols", false, [](CVelmor& plc) { EXPECT_EQ(plc.LoadSymbols(), RESULT_OK); }},
      {"reconnect", true,
       [this](CVelmor& plc) {
         script_.Once("SendVarList", kDeviceCommFatal);
         EXPECT_TRUE(Eventually([&] { return plc.GetCycVarListCount() == 0; }));
       }},
  };
  for (const auto& [name, load_symbols, end] : cases) {
    SCOPED_TRACE(name);
    CVelmor& plc = Make();
    plc.SetLogging(true, kLogDebug);
    const std::string log = Format("%s.log", name);
    ASSERT_EQ(plc.OpenLog(log.c_str()), RESULT_OK);
    ASSERT_EQ(plc.Connect(kLong, nullptr, load_symbols), RESULT_OK);
    const CycVarListHandle list = Define(1);
    ASSERT_NE(list, 0U);
    end(plc);
    plc_.reset();
    EXPECT_THAT(
        ReadFile(log),
        testing::AllOf(
            testing::HasSubstr(Format(
                "CVelmor: ->CycDeleteVarList(hCycVarList=0x%" PRIuPTR ", bKeepalive=1)", list)),
            testing::HasSubstr("CVelmor: <-CycDeleteVarList(Result=0: "
                               "UpdateThread terminated)")));
  }
}

TEST_F(CyclicLists, HoldStillForAReaderThatGoesOnToWriteAndDisconnect) {
  CVelmor& plc = Running();
  const CycVarListHandle list = Define(1);
  ASSERT_TRUE(ready_.Reaches(1));
  // The access is held across the writes, Disconnect and CycDeleteVarList, all made by the same
  // thread, so none of them may wait for it to be released. The list in turn may neither refresh
  // nor free its values before the access is left: values_[0] stays 0 although "a" has been
  // written up to 20.
  ASSERT_TRUE(plc.CycEnterVarAccess(list));
  ASSERT_EQ(plc.CycReadVars(list, &values_, &count_), RESULT_OK);
  for (int i = 1; i <= 20; ++i) {
    platform::SleepMs(1);
    EXPECT_EQ(Write("a", i), RESULT_OK);
  }
  plc.Disconnect();
  plc.CycDeleteVarList(list);
  EXPECT_EQ(IntOf(values_[0]), 0);
  plc.CycLeaveVarAccess(list);
}

}  // namespace
}  // namespace obrinda::test
