// What stands behind a CVelmor: its state, and the steps that its operations and threads share.
//
// Two rules let a connection be ended at any moment, also from a callback:
// - Its threads do all their work, callbacks included, under the online access, and give up waiting
//   for it when they are told to stop. So whoever holds it can join every thread but its own. The
//   one exception is the scan's task, which holds no lock of ours and touches only the scan's own
//   device; the next scan joins it without the online access, and so does the destructor unless
//   another callback calls it.
// - Every operation and thread holds a reference to the Connection. After a callback it compares
//   the session number, and when that has moved on, it touches the device no more.
//
// - A Disconnect asks its stop before it waits for the online access, so that the device call that
//   holds it gives up its waits, and the caller isn't kept for as long as a silent peer takes.
//
// The lock order stands beside the locks, at online_.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "obrinda/velmor.h"
#include "platform/stop.h"
#include "plc/devices/device.h"
#include "plc/velmor/cyc_var_list.h"
#include "plc/velmor/online_lock.h"
#include "plc/velmor/opened_log.h"
#include "plc/velmor/scan_records.h"
#include "plc/velmor/service_ring.h"

namespace obrinda {

// The log class of the lines about locks.
inline constexpr uint32_t kLogLocks = 0x100;
inline constexpr uint32_t kThreadPriority = 128;
inline constexpr int32_t kNeverReconnect = -1;

// Never 0, and not used again by any list of the process.
uintptr_t NextListHandle();

// The rest of the interval, or a short pause when it has passed.
uint32_t ComputeWaitTime(uint32_t interval, uint32_t start, uint32_t now);

inline bool IsV3(InterfaceType type) { return type == IT_GATEWAY3 || type == IT_ARTI3; }

// Unless more is said, a private function is called under the online access.
class Connection : public std::enable_shared_from_this<Connection>, Pinned {
 public:
  Connection(CVelmor* owner, Handle logger);
  ~Connection();

  // These need no lock.
  const Trace& trace() const { return trace_; }
  [[gnu::format(printf, 3, 4)]] void Log(uint32_t log_class, const char* format, ...) const;
  [[gnu::format(printf, 3, 4)]] void LogFailure(uint32_t log_class, const char* format, ...) const;

 private:
  friend class ::CVelmor;

  using ListRef = std::shared_ptr<CycVarList>;

  // Holds the online access to the end of the scope.
  class OnlineAccess : Pinned {
   public:
    explicit OnlineAccess(Connection& connection, const Task* task = nullptr,
                          uint32_t timeout_ms = platform::kForever)
        : connection_(connection),
          task_(task),
          held_(connection.EnterOnlineAccess(timeout_ms, task)) {}
    ~OnlineAccess() {
      if (held_) connection_.LeaveOnlineAccess();
    }
    // False only for a task that is to stop, and after a time-out.
    explicit operator bool() const { return held_; }

    // Lets the threads that wait have their turn, then waits for its own. Only where no other
    // OnlineAccess of this thread is open. False, with nothing held, for a task that is to stop.
    bool Renew() {
      if (held_) connection_.LeaveOnlineAccess();
      held_ = connection_.EnterOnlineAccess(platform::kForever, task_);
      return held_;
    }

   private:
    Connection& connection_;
    const Task* const task_;
    bool held_;
  };

  // Holds the list-array lock to the end of the scope.
  class ListAccess : Pinned {
   public:
    explicit ListAccess(Connection& connection) : connection_(connection) {
      connection_.CycEnterListAccess();
    }
    ~ListAccess() { connection_.CycLeaveListAccess(); }

   private:
    Connection& connection_;
  };

  struct RuntimeUse : Pinned {
    ~RuntimeUse() { RuntimeStop(); }
    const ResultCode start_result = RuntimeStart();
  };

  struct SyncVarList {
    std::unique_ptr<DeviceVarList> device_list;
    bool stale = false;  // Its channel or its symbols are gone; only its values are left.
  };

  struct VarAccess {
    ListRef list;
    std::thread::id thread;
  };

  // Calls the device, which must exist. Its waits end early once a Disconnect is under way.
  template <typename Method, typename... Args>
  DeviceResult Ask(Method method, Args... args) {
    const platform::StopScope working_for(stop_);
    return CatchingExhaustion(kDeviceException,
                              [&] { return std::invoke(method, *device_, args...); });
  }

  // Takes the online access and runs the step, if the state is STATE_RUNNING. The first look at the
  // state saves the caller from waiting for an attempt to connect.
  template <typename Step>
  int WhileRunning(Step step) {
    if (const int refusal = StateRefusal()) return refusal;
    const OnlineAccess access(*this);
    if (const int refusal = StateRefusal()) return refusal;
    return step();
  }

  // connection.cc
  void InitMembers();
  void Shutdown();  // Without the online access.
  bool EnterOnlineAccess(uint32_t timeout_ms, const Task* task);
  void LeaveOnlineAccess();
  int StateRefusal() const;
  void SetState(ConnectionState state);
  void ResetState();
  void NotifyState(ConnectionState state);
  void SetLastConnectError(int error) { last_connect_error_ = error; }
  DeviceResult HandleDeviceResult(DeviceResult result);
  // HandleDeviceResult and StartReconnect. RESULT_OK or RESULT_FAILED.
  int Conclude(DeviceResult result);
  // The same, but a service that the device lacks starts no reconnect: RESULT_NOT_SUPPORTED.
  int ConcludeOptional(DeviceResult result);
  // The same for giving back a list, which must not disturb a connection that is being made or
  // ended.
  int ConcludeRelease(DeviceResult result);
  // A gateway device's requests are refused on a thread that is inside the gateway client, as in a
  // node callback of a caller's own resolution. Such a failure says nothing of the connection.
  bool RefusedHere() const;
  // Needs no lock. Null on failure.
  std::unique_ptr<Task> StartThread(const std::string& name, std::function<void(Task&)> body);
  void StopThread(std::unique_ptr<Task> task);

  // logging.cc
  void SetLogging(bool on, uint32_t filter);
  int OpenLog(const char* name);

  // configuration.cc
  int SetConfig(const PlcConfig* config, const PlcDeviceDesc* description);
  int LoadConfig(PlcIni ini);
  void ReadIniKeys(const PlcIni& ini);
  void AcceptConfig();
  int CreateDevice();
  bool MakeOwnDevice(const PlcIni* ini, uint32_t log_class);
  void DeleteTempConfig();

  // connect.cc
  int ConnectRefusal() const;
  int PrepareConnect(CNotifyCallback* state_changed, bool load_symbols);
  // A synchronous attempt renews the caller's access between its steps, as the thread does.
  void BeginConnect(uint32_t timeout, bool can_wait, OnlineAccess& access);
  void AwaitConnection(uint32_t session, uint32_t waittime);  // Without the online access.
  int ConnectResult() const;
  int Disconnect(ConnectionState end_state = STATE_DISCONNECT);  // Takes the online access.
  void DeleteDevice();
  // Clears the stop, unless another Disconnect waits for the online access.
  void EndStop();
  int OpenChannel();
  void AgreeOnProject();
  int CloseChannel();

  // reconnect.cc
  bool Abandoned(uint32_t session) const { return session != session_ || disconnects_ != 0; }
  // With the access of the thread that makes the attempt, which is renewed between two steps that
  // call the device. Without one, for a caller that held the online access already, the whole
  // attempt runs under it.
  void ReconnectStep(OnlineAccess* access = nullptr);
  void OpenStep();
  void SymbolsStep(OnlineAccess* access);
  // Renews the access, if there is one. False when the attempt is to end here.
  bool NextStep(OnlineAccess* access, uint32_t session);
  void GiveUpSymbols(bool channel_lost);
  void BeginRunning();
  void TraceStep(uint32_t log_class, const char* text) const;
  void StartReconnect(DeviceResult result);
  void StartReconnectThread();
  void JoinReconnectThread();
  void RunReconnectThread(Task& task);
  bool ReconnectCycle(OnlineAccess& access, const Task& task);
  void StartKeepAliveThread();
  void StopKeepAliveThread();
  void RunKeepAliveThread(Task& task);
  void KeepAlive();

  // symbols.cc
  int LoadSymbols();
  int LoadDeviceSymbols();
  int LoadSymbolsOffline();
  int DeleteSymbols();
  int SymbolsRefusal() const;
  int GetItem(const char* name, SymbolListEntry* symbol);
  uint32_t FindSymbolIndex(const char* name, const SymbolListEntry* symbols, uint32_t count) const;

  // sync_access.cc
  std::unique_ptr<DeviceVarList> DefineOnDevice(std::span<const char* const> names,
                                                bool detect_changes);
  DeviceResult ReadSyncList(DeviceVarList* list, VarValue*** values, uint32_t* count);
  void WriteThrough(std::span<const char* const> names, const void* const* values);

  // services.cc; these take the online access.
  template <typename Method, typename... Args>
  int RunService(Method method, Args... args);
  template <typename Method, typename... Args>
  int RunOptionalService(Method method, Args... args);
  template <typename Method, typename... Args>
  int RunRefusableService(int if_unsupported, Method method, Args... args);

  // raw_services.cc
  void StartAsyncMgrThread();  // Under the ring lock alone.
  void StopAsyncMgrThread();
  void RunAsyncMgrThread(Task& task);
  bool SendQueuedService();

  // scan.cc; none of these needs the online access.
  int StartScan(const GatewayConnection* gateway);
  static void OnScanRecord(void* connection, PlcScanResult* record);
  // On the scan's task, with no lock held. False once the last record has been handed on.
  bool DeliverScanRecords();
  void NotifyPlcFound(PlcScanResult& record);
  void EndScan();
  void AwaitScan();

  // cyclic_lists.cc; the first five need no online access.
  void CycEnterListAccess();
  void CycLeaveListAccess();
  ListRef FindList(CycVarListHandle handle);
  ListRef FindValidList(CycVarListHandle handle);
  std::vector<ListRef> AllLists();
  ListRef NewCycVarList();
  void RemoveCycVarList(const ListRef& list);
  bool DefineList(CycVarList& list, const CycRequest& request);
  bool LayOutList(CycContent& content);
  DeviceResult ClearCycVarList(CycVarList& list);
  void DeleteList(const ListRef& list, bool keep_alive);
  void DeleteAllCycVarLists();

  // update_thread.cc
  enum class Pass { kDone, kListBusy, kLast };
  void StartUpdateThread(const ListRef& list);
  // For a list whose thread could not be started. Does nothing unless the online access is free.
  void RetryUpdateThread(const ListRef& list);
  static void SetUpdateThreadExit(CycVarList& list);
  void StopUpdateThread(CycVarList& list);
  void RunUpdateThread(Task& task, CycVarList& list);
  Pass UpdatePass(CycVarList& list);
  DeviceResult RequestValues(CycVarList& list, LooseGuard& list_guard);
  DeviceResult TakeValues(CycContent& content, bool* changed);
  Pass FailPass(CycVarList& list, DeviceResult failure);
  void NotifyDataChanged(const CycVarList& list);
  void NotifyUpdateReady(const CycVarList& list);

  // First, so that the runtime is there for as long as anything else is.
  RuntimeUse runtime_;
  CVelmor* const owner_;  // Only for callbacks, of which none begins after Shutdown.
  Trace trace_;

  // Changed under the online access, and read without it.
  std::atomic<ConnectionState> state_ = STATE_PLC_NOT_CONNECTED;
  std::atomic<uint32_t> session_ = 1;  // Moves on with each device that Disconnect deletes.
  std::atomic<uint32_t> reconnect_counter_ = 0;
  std::atomic<int> last_connect_error_ = RESULT_OK;
  std::atomic<CNotifyCallback*> state_changed_ = nullptr;

  std::atomic<uint32_t> disconnects_ = 0;  // Those that wait for the online access.
  // Asked while a Disconnect is under way; needs no lock.
  platform::StopSource stop_;
  std::atomic<bool> keep_alive_enabled_ = false;
  platform::Event connect_progress_;

  // The locks, in the order in which they are taken:
  // 1. online_, held for every callback but that of a scan, and for every call of device_ but
  //    SetTimeout, GetTimeout, GetSessionId, SetLogging and SetLogger. Those need settings_lock_
  //    alone, so that any thread has them answered while another call waits for a silent peer; the
  //    device keeps what they touch atomic, or under a lock of its own.
  //    A scan has a device of its own, which nothing else reaches. Its ScanNetwork is called
  //    without online_, and its records reach the scan's callback on the task "VelmorScan", which
  //    holds no lock of ours and then deletes that device, also without online_.
  // 2. A cyclic list's lock, which a caller also holds between CycEnterVarAccess and
  //    CycLeaveVarAccess. So what a caller may do with it held, and what answers without asking the
  //    controller, takes no online access: names, ids, the configuration, time-outs, the device,
  //    its session, the log and the callback.
  // 3. settings_lock_.
  // 4. lists_lock_ or ring_lock_, never both. Or, in a V3 gateway device, its connection lock:
  //    Open and Close take it under online_, and also under a cyclic list's lock when an update
  //    callback calls Disconnect or Connect; SetTimeout takes it under settings_lock_, and under it
  //    takes the gateway client's lock.
  // Under the last two nothing is awaited.
  //
  // Guards what follows, down to lists_lock_.
  OnlineLock online_;
  // Whoever changes what follows, down to device_, holds it and the online access; whoever only
  // reads holds either. The log's settings (config_.logging and config_.log_filter, the file size
  // and count, the opened logs) are changed under it alone, so whoever reads them holds it.
  mutable platform::Lock settings_lock_;
  PlcConfig config_;
  PlcDeviceDesc description_;
  bool described_ = false;  // Whether a caller gave description_, or it is still the empty one.
  std::optional<PlcIni> ini_;
  bool uses_temp_config_ = false;
  bool write_through_read_cache_ = false;
  bool check_data_change_on_plc_ = false;
  int32_t log_file_size_ = 1000000;
  int32_t log_file_count_ = 5;
  std::list<OpenedLog> opened_logs_;

  std::unique_ptr<CPLCComBase> device_;
  uint32_t connecting_session_ = 0;  // While Connect is at work on it.
  bool connected_ = false;
  bool load_symbols_ = false;
  bool offline_symbols_ = false;
  bool logout_allowed_ = true;
  std::map<VarListHandle, SyncVarList> sync_lists_;
  std::vector<ListRef> ended_lists_;  // Ended with their connection, not yet deleted; oldest first.
  std::unique_ptr<DirectoryList> directory_;
  std::unique_ptr<Task> reconnect_task_;
  std::unique_ptr<Task> keep_alive_task_;
  std::vector<std::unique_ptr<Task>> leaving_tasks_;  // Stopped by themselves, and not yet joined.

  platform::Lock lists_lock_;
  std::vector<ListRef> lists_;  // Changed only with the online access as well.
  std::vector<VarAccess> var_accesses_;

  platform::Lock ring_lock_;
  ServiceRing ring_;
  std::string ring_plc_name_;  // For the name of the thread.
  std::unique_ptr<Task> async_task_;

  // Whoever sets the callback owns the scan.
  std::atomic<CNotifyCallback*> plc_found_ = nullptr;
  std::atomic<bool> scan_orphaned_ = false;  // Its callback destroyed the object.
  ScanRecords scan_records_;
  Task scan_task_;
};

}  // namespace obrinda
