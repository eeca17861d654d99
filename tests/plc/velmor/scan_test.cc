// A scan's callback that calls the library back, through a gateway and over the V3 network. Each
// case is built so that a callback that ran inside a lock of the gateway client or of the router,
// or on a thread that their traffic needs, would deadlock or lose a connection for sure, rather
// than now and then.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "components/sysevent/sysevent.h"
#include "obrinda/gwclient.h"
#include "obrinda/velmor.h"
#include "platform/clock.h"
#include "support/text.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"
#include "tests/peers/gateway/tcp_gateway.h"
#include "tests/peers/node/node.h"

namespace obrinda::test {
namespace {

using namespace std::chrono_literals;
using peers::Fault;
using testing::ElementsAre;
namespace peer = peers::v3;

constexpr const char* kVariable = "App.Main.v1";
constexpr int32_t kValue = 42;
// Stands for a failed read, so it must differ from kValue.
constexpr int32_t kUnread = -1;
constexpr uint32_t kConnectMs = 60'000;
// The period of the paced list, long enough that time alone does not bring on a second pass during
// a test.
constexpr uint32_t kHourMs = 3'600'000;
// The name service collects answers for so long before the closing record of a network scan.
constexpr uint32_t kCollectionMs = 10'001;

// Ends the process with a message when a step of a test outlasts its limit. A callback that
// deadlocks with the library's threads never returns, and would keep the run until its time-out.
class Watchdog {
 public:
  Watchdog() : thread_([this](const std::stop_token& stop) { Watch(stop); }) {}

  // From now on, the step may take so long.
  void Expect(std::string step, std::chrono::seconds limit) {
    // Replaces the previous step's limit; there is one deadline at a time. The notification wakes
    // the thread so that it waits for the new one.
    const std::lock_guard guard(mutex_);
    step_ = std::move(step);
    deadline_ = std::chrono::steady_clock::now() + limit;
    changed_.notify_all();
  }

 private:
  void Watch(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      // The copy lets the predicate notice a new deadline. A true result means that the step was
      // replaced, and the loop starts over; a false one means that the time ran out or a stop was
      // requested.
      const auto deadline = deadline_;
      if (changed_.wait_until(lock, stop, deadline, [&] { return deadline_ != deadline; })) {
        continue;
      }
      // The destructor of the jthread requests the stop, which also ends the wait with false.
      // Without this check the end of every test would look like a hang.
      if (stop.stop_requested()) return;
      // abort() need not flush the streams, so the test's output so far is written first.
      std::fflush(stdout);
      std::fprintf(stderr, "%s hung: %s did not end in time\n", test_.c_str(), step_.c_str());
      // A failed expectation would not help here, because the hung thread could still block the
      // fixture's destructor.
      std::abort();
    }
  }

  // current_test_info() is null outside a running test, so a Watchdog has to be made while one
  // runs, as a member of the fixture is.
  const std::string test_ = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::string step_ = "the setting up";
  // Covers the time from the construction to the first Expect.
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 30s;
  std::jthread thread_;  // Last, so that it finds the rest made.
};

// Keeps a scan's records as lines. One action runs in the callback of the first node, the other in
// that of the last record.
class Finder : public CNotifyCallback {
 public:
  // The actions run outside mutex_, on the thread that delivers the record, so they may block
  // without holding up lines(). The flags are set after the actions, so whoever sees found() or
  // ended() also sees what the action has written.
  int Notify(CVelmor*, NotifyKind kind, intptr_t value) override {
    EXPECT_EQ(kind, NOTIFY_PLC_FOUND);
    const auto& record = *reinterpret_cast<const PlcScanResult*>(value);
    const bool node = record.result == RESULT_OK;
    const bool last = record.last != 0;
    {
      const std::lock_guard guard(mutex_);
      lines_.push_back(Describe(record));
    }
    // began_ is taken at the first node even if no action is set, so a later node does not run it.
    if (node && !began_.exchange(true) && at_node) at_node();
    if (last && at_end) at_end();
    if (node) found_ = true;
    if (last) ended_ = true;
    return 0;
  }

  std::vector<std::string> lines() {
    // Returns a copy, because the scan may still be adding lines on another thread.
    const std::lock_guard guard(mutex_);
    return lines_;
  }
  // Once the callback of the first node, or of the last record, has returned.
  bool found() const { return found_; }
  bool ended() const { return ended_; }

  // Set before the scan begins.
  std::function<void()> at_node;
  std::function<void()> at_end;

 private:
  // Turns the whole record into text inside the callback, so that nothing points into it later. A
  // node reads as address<parent, three names, three hexadecimal values and a decimal one. A
  // record with another result gives its result and its last flag.
  static std::string Describe(const PlcScanResult& record) {
    if (record.result != RESULT_OK) {
      // The closing record should carry no node. If any of these fields is filled, the line gains
      // ", with a node" and the comparison in the test fails.
      const bool bare = record.address == nullptr && record.parent_address == nullptr &&
                        record.node_name == nullptr && record.device_name == nullptr &&
                        record.vendor_name == nullptr && record.values[0] == 0 &&
                        record.values[1] == 0 && record.values[2] == 0 && record.short_value == 0;
      return Format("end %d, last %d%s", record.result, record.last, bare ? "" : ", with a node");
    }
    return Format("%s<%s %s/%s/%s %X %X %X %u%s", record.address, record.parent_address,
                  Narrow(record.node_name).c_str(), Narrow(record.device_name).c_str(),
                  Narrow(record.vendor_name).c_str(), record.values[0], record.values[1],
                  record.values[2], record.short_value, record.last != 0 ? ", last" : "");
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::atomic<bool> began_ = false;
  std::atomic<bool> found_ = false;
  std::atomic<bool> ended_ = false;
};

// Counts the passes of a cyclic list.
class Passes : public CNotifyCallback {
 public:
  int Notify(CVelmor*, NotifyKind, intptr_t) override {
    ++count;
    return 0;
  }
  std::atomic<int> count = 0;
};

enum class Transport { kGateway, kNetwork };

// A test calls Start, then Connected for a connection under test and Scanner for one that only
// scans. Scan begins the work, and AwaitFound or AwaitEnd waits for the callback, each under a
// watchdog limit. The members are declared so that the connections are destroyed before the
// recorders, those before the runtime, and the runtime before the peers.
class Scanning : public testing::Test {
 protected:
  ~Scanning() override {
    watchdog_.Expect("the end of the connections", 30s);
    // Both connections must be gone before the gateway is asked for its open ones.
    scanner_.reset();
    plc_.reset();
    if (gateway_) {
      // The gateway notices a closed connection in its own time, so this is waited for.
      EXPECT_TRUE(Eventually([&] { return gateway_->open_connections() == 0; }));
      EXPECT_THAT(gateway_->complaints(), testing::IsEmpty());
    }
    if (node_) {
      EXPECT_THAT(node_->complaints(), testing::IsEmpty());
    }
  }

  // Two nodes through the gateway, the second below the first; one node on the network.
  void Start(Transport transport) {
    // Kept because Scan, AwaitEnd and the tests' peers depend on it. Start has to come before
    // Connected.
    transport_ = transport;
    controller_.Set<int32_t>(kVariable, kValue);
    if (transport == Transport::kGateway) {
      // With one node in a reply, the second node comes in a later reply than the one that brought
      // the first to the callback. Only the first, at 000A, holds the value that the tests read.
      gateway_.emplace(std::vector<peer::GatewayNode>{{&controller_, {0x000A}},
                                                      {&twin_, {0x000A, 0x0B01}, {0x000A}}},
                       peer::GatewayOptions{.nodes_per_reply = 1});
      config_.interface_type = IT_GATEWAY3;
      config_.gateway = GatewayConnection{"Tcp/Ip", "127.0.0.1", gateway_->port()};
      description_.parameters = {{0, "Address", "000A"}};
    } else {
      // The time-out of 120 s is far above the 10,001 ms by which AwaitEnd moves the clock, so
      // that jump does not reach it.
      node_.emplace(controller_, peer::NodeOptions{.timing = {.resend_after = 10ms,
                                                              .keep_alive_after = 20ms,
                                                              .timeout = 120s}});
      config_.interface_type = IT_ARTI3;
      description_.parameters = {{0, "Address", node_->address_text()}};
    }
  }

  // With no request of its own under way from here on, but those that the test asks for.
  CVelmor& Connected() {
    watchdog_.Expect("a connect", 30s);
    // On a second call, emplace destroys the earlier connection before it makes the new one, so a
    // reference from the first call is then dead.
    CVelmor& plc = plc_.emplace(&config_, &description_, OBRINDA_INVALID_HANDLE);
    EXPECT_EQ(plc.Connect(kConnectMs, nullptr, true), RESULT_OK);
    // A keep-alive in the background could otherwise take the fault that Silence means for the
    // next read.
    plc.DisableKeepAlive();
    EXPECT_EQ(plc.EnterOnlineAccess(), RESULT_OK);
    plc.LeaveOnlineAccess();
    return plc;
  }
  // Made without a configuration or a description, so it can scan but has no controller of its own
  // to connect to.
  CVelmor& Scanner() { return scanner_.emplace(nullptr, nullptr, OBRINDA_INVALID_HANDLE); }
  // A std::list keeps earlier references valid when another finder is added, as happens in a test
  // that scans twice.
  Finder& NewFinder() { return finders_.emplace_back(); }

  int Scan(CVelmor& scanner, Finder& finder) {
    // A null gateway means a scan of the network itself.
    return scanner.ScanNetwork(transport_ == Transport::kGateway ? &*config_.gateway : nullptr,
                               &finder);
  }
  [[nodiscard]] bool AwaitFound(const Finder& finder, const std::string& step,
                                std::chrono::seconds limit = 20s) {
    watchdog_.Expect(step, limit);
    // Waits for twice the watchdog's limit, by default 40 s against 20 s. A callback that hangs is
    // thus reported by the watchdog before this wait gives up.
    return Eventually([&] { return finder.found(); }, limit * 2);
  }
  [[nodiscard]] bool AwaitEnd(const Finder& finder, const std::string& step = "the scan's end",
                              std::chrono::seconds limit = 20s) {
    watchdog_.Expect(step, limit);
    // On the network the closing record comes only after the collection time, so the clock is
    // moved past it instead of waiting. The scan has to be under way by then.
    if (transport_ == Transport::kNetwork) platform::AdvanceTicks(kCollectionMs);
    return Eventually([&] { return finder.ended(); }, limit * 2);
  }

  // The next request of the connection is never answered.
  void Silence() {
    peers::FaultPlan& faults = gateway_ ? gateway_->faults() : node_->faults();
    // Taken before the fault is added. In a second round the count may already be 1, and silenced_
    // then waits for it to exceed 1.
    const int fired = faults.fired();
    faults.Add({.fault = Fault::kSilence,
                .only = gateway_ ? uint32_t{peer::kSend} : uint32_t{peer::kWholeRequest}});
    silenced_ = [&faults, fired] { return faults.fired() > fired; };
  }
  [[nodiscard]] bool Silenced(std::chrono::seconds limit) const {
    // Needs an earlier Silence(), as calling an empty std::function throws.
    return Eventually(silenced_, limit);
  }

  // By name, or kUnread.
  static int32_t ReadValue(CVelmor& plc) {
    const char* name = kVariable;
    VarValue** values = nullptr;
    uint32_t count = 0;
    const VarListHandle list = plc.SyncReadVarsFromPlc(&name, 1, &values, &count);
    if (list == 0) return kUnread;
    int32_t value = kUnread;
    // The value is copied out before the list that holds it is released.
    if (count == 1) std::memcpy(&value, values[0]->data, sizeof value);
    plc.SyncReadVarsFromPlcReleaseValues(list);
    return value;
  }

  // A list for SyncReadVarsFromPlc by handle, read once.
  static VarListHandle DefineSyncList(CVelmor& plc) {
    const char* name = kVariable;
    VarValue** values = nullptr;
    uint32_t count = 0;
    const VarListHandle list = plc.SyncReadVarsFromPlc(&name, 1, &values, &count);
    EXPECT_NE(list, 0U);
    // Deliberately not released: the caller reads through this handle again with ReadAgain.
    return list;
  }
  static int ReadAgain(CVelmor& plc, VarListHandle list) {
    VarValue** values = nullptr;
    uint32_t count = 0;
    return plc.SyncReadVarsFromPlc(list, &values, &count);
  }

  // It reads only when its event is set, so that none of its requests is under way otherwise.
  CycVarListHandle DefinePacedList(CVelmor& plc) {
    const char* name = kVariable;
    pace_ = SysEventCreate(nullptr, nullptr);
    // The event is made first, as the list takes it here. The first pass comes without it, and the
    // wait below lets that pass go by, so the list is idle when this returns.
    const CycVarListHandle list = plc.CycDefineVarList(&name, 1, kHourMs, &passes_, nullptr, pace_);
    EXPECT_NE(list, 0U);
    EXPECT_TRUE(Eventually([&] { return passes_.count != 0; }));
    return list;
  }
  [[nodiscard]] bool ListGoesOn(CVelmor& plc, CycVarListHandle list) {
    watchdog_.Expect("the next pass of a cyclic list", 30s);
    // Counted before the event is set. Afterwards the new pass might already be included, and the
    // wait would look for one more.
    const int passes = passes_.count;
    SysEventSet(pace_);
    return plc.IsCycVarListValid(list) && Eventually([&] { return passes_.count > passes; }, 20s);
  }

  // Declared first and so destroyed last, which keeps the limit in force while all the other
  // members are taken down.
  Watchdog watchdog_;
  peer::Controller controller_{peer::NumberedProject(3)};
  peer::Controller twin_{peer::NumberedProject(3),
                         {.identity = {.node_name = "press",
                                       .device_name = "Twin",
                                       .vendor_name = "Other",
                                       .type = 0x2000,
                                       .id = 0x55,
                                       .version = 0x01020304}}};
  std::optional<peer::TcpGateway> gateway_;
  std::optional<peer::Node> node_;
  // The channel time-out of 600,000 ms also stays clear of the 10,001 ms jump in AwaitEnd.
  const ScopedRuntime runtime_{
      "[CmpRouter]\n0.MainNet=ether x\n[CmpChannelMgr]\nChannelTimeoutMs=600000\n"};
  Transport transport_ = Transport::kGateway;
  PlcConfig config_{.name = "Plc", .reconnecttime = 100};
  PlcDeviceDesc description_;
  std::function<bool()> silenced_;
  Handle pace_ = nullptr;
  Passes passes_;
  std::list<Finder> finders_;
  std::optional<CVelmor> plc_;
  std::optional<CVelmor> scanner_;
};

using AGatewayScan = Scanning;
using AGatewayScanCallback = Scanning;
using AGatewayNodeCallback = Scanning;

class AScanCallback : public Scanning, public testing::WithParamInterface<Transport> {
 protected:
  // The cases with a parameter find the peer started already; those of the gateway fixtures call
  // Start themselves.
  AScanCallback() { Start(GetParam()); }
};

// Even a complete scan closes with RESULT_TIMEOUT, in a record without a node. The twin's identity
// shows how a line is formed: type 0x2000, id 0x55 and version 0x01020304 appear as 2000 55
// 1020304, and 000A after the sign is its parent.
TEST_F(AGatewayScan, ReportsEachNodeInOrderAndThenItsEnd) {
  Start(Transport::kGateway);
  Finder& finder = NewFinder();
  ASSERT_EQ(Scan(Scanner(), finder), RESULT_OK);
  ASSERT_TRUE(AwaitEnd(finder));
  EXPECT_THAT(finder.lines(),
              ElementsAre("000A< plc/Stand-in controller/Obrinda 1000 12340001 3040100 4",
                          "000A.0B01<000A press/Twin/Other 2000 55 1020304 4",
                          Format("end %d, last 1", RESULT_TIMEOUT)));
}

// Its SetTimeout takes the connection's settings, then the gateway client; GetTimeout needs the
// settings.
TEST_F(AGatewayScanCallback, AsksForATimeoutThatAnotherThreadSets) {
  Start(Transport::kGateway);
  CVelmor& plc = Connected();
  Finder& finder = NewFinder();
  std::atomic<uint32_t> timeout = 0;
  finder.at_node = [&] {
    std::atomic<bool> set = false;
    // If SetTimeout waited for a lock held around the callback, set would stay false for 5 s and
    // the expectation would fail. The thread is joined when the action ends, and set is declared
    // before it so as to outlive it.
    const std::jthread setting([&] {
      EXPECT_EQ(plc.SetTimeout(4321), RESULT_OK);
      set = true;
    });
    EXPECT_TRUE(Eventually([&] { return set.load(); }, 5s))
        << "another thread's SetTimeout waits for the scan's callback";
    timeout = plc.GetTimeout();
  };
  ASSERT_EQ(Scan(Scanner(), finder), RESULT_OK);
  ASSERT_TRUE(AwaitFound(finder, "a scan's callback that asks for a time-out that is being set"));
  EXPECT_EQ(timeout, 4321U);
  ASSERT_TRUE(AwaitEnd(finder));
}

// The read begins in the callback, and is under way at the controller when the callback
// disconnects.
TEST_P(AScanCallback, DisconnectsAConnectionThatIsReading) {
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "the scanning connection" : "another connection");
    CVelmor& plc = Connected();
    // Comes after the connect, whose own requests would otherwise be the ones to go unanswered.
    Silence();
    Finder& finder = NewFinder();
    std::future<int32_t> reading;
    std::atomic<int> disconnected = -2;
    finder.at_node = [&] {
      // The read blocks until it is answered or cut off, so it needs a thread of its own while the
      // callback goes on to disconnect.
      reading = std::async(std::launch::async, [&] { return ReadValue(plc); });
      // Once the fault has fired, the request has reached the peer, so the Disconnect that follows
      // meets a read truly under way.
      EXPECT_TRUE(Silenced(5s)) << "the read waits for the scan's callback";
      disconnected = plc.Disconnect();
    };
    ASSERT_EQ(Scan(own ? plc : Scanner(), finder), RESULT_OK);
    ASSERT_TRUE(AwaitFound(finder, "a scan's callback that disconnects a connection that reads"));
    EXPECT_EQ(disconnected, RESULT_OK);
    // get() also waits for the read to end. It must end without a value, since the answer was
    // withheld and the connection closed.
    EXPECT_EQ(reading.get(), kUnread);
    EXPECT_EQ(plc.GetState(), STATE_DISCONNECT);
    // The closing record must come even when the scanning connection itself was disconnected from
    // the callback.
    ASSERT_TRUE(AwaitEnd(finder));
  }
}

TEST_P(AScanCallback, DisconnectsAndConnectsAnIdleConnection) {
  CVelmor& plc = Connected();
  Finder& finder = NewFinder();
  std::atomic<int> disconnected = -2;
  std::atomic<int> connected = -2;
  finder.at_node = [&] {
    disconnected = plc.Disconnect();
    connected = plc.Connect(kConnectMs, nullptr, true);
  };
  ASSERT_EQ(Scan(Scanner(), finder), RESULT_OK);
  // The limit of 30 s is below the connect's own 60 s, so a connect that is stuck behind the
  // callback is reported as a hang before it can time out.
  ASSERT_TRUE(AwaitFound(finder, "a scan's callback that disconnects and connects", 30s));
  EXPECT_EQ(disconnected, RESULT_OK);
  EXPECT_EQ(connected, RESULT_OK);
  EXPECT_EQ(ReadValue(plc), kValue);
  ASSERT_TRUE(AwaitEnd(finder));
}

TEST_F(AGatewayScanCallback, ReadsThroughAnotherConnectionWhichStaysUp) {
  Start(Transport::kGateway);
  CVelmor& plc = Connected();
  // Both lists exist before the scan. They belong to this one connection, so their use afterwards
  // shows more than a fresh read by name would.
  const CycVarListHandle list = DefinePacedList(plc);
  const VarListHandle listed = DefineSyncList(plc);
  Finder& finder = NewFinder();
  std::atomic<int> read_again = -2;
  std::atomic<int32_t> value = kUnread;
  std::atomic<int> state = -2;
  finder.at_node = [&] {
    read_again = ReadAgain(plc, listed);
    value = ReadValue(plc);
    state = plc.GetState();
  };
  ASSERT_EQ(Scan(Scanner(), finder), RESULT_OK);
  ASSERT_TRUE(AwaitFound(finder, "a scan's callback that reads"));
  EXPECT_EQ(read_again, RESULT_OK);
  EXPECT_EQ(value, kValue);
  EXPECT_EQ(state, STATE_RUNNING);
  // A running state alone could also follow a loss and a reconnect. The old cyclic handle must
  // still be valid and make another pass.
  EXPECT_TRUE(ListGoesOn(plc, list));
  ASSERT_TRUE(AwaitEnd(finder));
}

// The closing record must not come on the thread that carries the gateway's traffic, for which
// the new connection waits.
TEST_F(AGatewayScanCallback, ConnectsItsOwnConnectionAgainFromTheClosingRecordAtOnce) {
  Start(Transport::kGateway);
  CVelmor& plc = Connected();
  Finder& finder = NewFinder();
  std::atomic<int> connected = -2;
  std::atomic<int64_t> took_ms = -1;
  finder.at_end = [&] {
    const auto start = std::chrono::steady_clock::now();
    plc.Disconnect();
    connected = plc.Connect(5000, nullptr, true);
    took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  };
  ASSERT_EQ(Scan(plc, finder), RESULT_OK);
  // The 90 s leave room for a connect that is merely slow, so that it fails the time check below
  // with its figure instead of being aborted.
  ASSERT_TRUE(AwaitEnd(finder, "a closing record's callback that connects again", 90s));
  EXPECT_EQ(connected, RESULT_OK);
  EXPECT_LT(took_ms, 15'000) << "for Disconnect and Connect";
  EXPECT_EQ(ReadValue(plc), kValue);
}

// The gateway client's own node callback runs inside its lock, which refuses the request of a read.
void ReadAtEachNode(uintptr_t read, const uint16_t*, uint16_t, const uint16_t*, uint16_t, uint32_t,
                    uint32_t, uint32_t, uint32_t, const char16_t*, const char16_t*,
                    const char16_t*) {
  (*reinterpret_cast<const std::function<void()>*>(read))();
}

TEST_F(AGatewayNodeCallback, MayFailToReadButLosesNoConnection) {
  Start(Transport::kGateway);
  CVelmor& plc = Connected();
  const CycVarListHandle list = DefinePacedList(plc);
  const VarListHandle listed = DefineSyncList(plc);
  std::atomic<int> reads = 0;
  std::atomic<bool> stayed = true;
  // The reads may fail here, so their results are dropped. What counts is that the connection is
  // still running after each of them.
  const std::function<void()> read = [&] {
    ReadAgain(plc, listed);
    ReadValue(plc);
    ++reads;
    if (plc.GetState() != STATE_RUNNING) stayed = false;
  };

  // Stays at UINT32_MAX if no driver has the name, and the connect below then has no valid index
  // to use.
  uint32_t driver = UINT32_MAX;
  EnumCommDrivers2(
      [](uintptr_t found, uint32_t index, const uint8_t*, const char16_t* name,
         const CommDriverParamList*, int8_t, uint32_t) {
        if (Narrow(name) == "TCP/IP") *reinterpret_cast<uint32_t*>(found) = index;
      },
      reinterpret_cast<uintptr_t>(&driver));
  // The parameter holds the address of port and not its value, so the variable has to live through
  // the connect.
  const uint16_t port = gateway_->port();
  const CommDriverParamValue values[] = {{0, COMM_DRIVER_PARAM_TEXT, "127.0.0.1"},
                                         {1, COMM_DRIVER_PARAM_U16, &port}};
  GWConnectionId connection = 0;
  // Without asynchronous information the call completes before it returns, hence ERR_OK and not
  // ERR_PENDING.
  ASSERT_EQ(BeginConnectToGateway(driver, 2, values, &connection, nullptr), ERR_OK);
  GWClientAsyncInfo async{};
  watchdog_.Expect("a resolution whose node callback reads", 20s);
  // Only begun here: the callback may run until the End call returns. Both read and async are
  // locals whose addresses were handed over, so they must live until then.
  ASSERT_EQ(BeginIncrementalResolveAllNodes2(connection, reinterpret_cast<uintptr_t>(&read),
                                             ReadAtEachNode, &async),
            ERR_PENDING);
  EXPECT_EQ(EndIncrementalResolveAllNodes(&async), ERR_OK);
  EXPECT_EQ(DisconnectFromGateway(connection), ERR_OK);

  // One call for each of the gateway's two nodes.
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(plc.GetState(), STATE_RUNNING);
  EXPECT_TRUE(ListGoesOn(plc, list));
  // Outside the callback both kinds of read must work again, on the same connection and with the
  // same handle.
  EXPECT_EQ(ReadAgain(plc, listed), RESULT_OK);
  EXPECT_EQ(ReadValue(plc), kValue);
}

INSTANTIATE_TEST_SUITE_P(, AScanCallback, testing::Values(Transport::kGateway, Transport::kNetwork),
                         [](const auto& each) {
                           // Chosen by value and not by position, so reordering the values does
                           // not mix up the names.
                           return each.param == Transport::kGateway ? "Gateway" : "Network";
                         });

}  // namespace
}  // namespace obrinda::test
