// CVelmor: one connection to one controller, whatever the interface type. C++17 or later.
//
// Any thread may call any operation. One lock, the online access, lets one thread at a time talk to
// the controller. Every callback but that of a scan runs with it held, and may call any operation,
// Disconnect and the destructor included. A lock of your own that a callback takes must therefore
// come after it: call EnterOnlineAccess before you take yours, or let it be your only lock. The
// scan's callback runs on a thread of the scan's own with no lock of the library held, and may call
// any operation as well, of this object or of another. Only the destructor waits for it: so don't
// destroy an object from its other callbacks, or with its online access held, while its scan's
// callback may ask for that access. What answers without the controller (the name, id,
// configuration and time-out, the device and its session, the log and the state callback) doesn't
// wait for the online access.
#ifndef OBRINDA_VELMOR_H_
#define OBRINDA_VELMOR_H_

#include <memory>

#include "obrinda/base.h"
#include "obrinda/plc_config.h"
#include "obrinda/plc_info.h"
#include "obrinda/symbol.h"

namespace obrinda {
class Connection;
class CPLCComBase;
}  // namespace obrinda

class CVelmor;

// What the operations answer, where their type is int and nothing else is said.
enum CVelmorResult : int {
  RESULT_FAILED = -1,
  RESULT_OK = 0,
  RESULT_PLC_NOT_CONNECTED = 1,
  RESULT_LOGIN_FAILED = 2,
  RESULT_NO_CYCLIC_LIST = 3,
  RESULT_INACTIVE = 4,
  RESULT_LOADING_SYMBOLS_FAILED = 5,
  RESULT_INTERFACE_NOT_SUPPORTED = 6,
  RESULT_COMM_FATAL = 7,
  RESULT_NO_CONFIGURATION = 8,
  RESULT_INVALID_PARAMETER = 9,
  RESULT_INTERFACE_FAILED = 10,
  RESULT_NOT_SUPPORTED = 11,
  RESULT_EXCEPTION = 12,
  RESULT_TIMEOUT = 13,
  RESULT_STILL_CONNECTED = 14,
  RESULT_RECONNECT_THREAD_ACTIVE = 15,
  RESULT_NOT_CONNECTED_SYMBOLS_LOADED = 16,
  RESULT_NO_UPDATE = 17,
  RESULT_OCX_CONVERSION_FAILED = 18,
  RESULT_NO_OBJECT = 20,
  RESULT_RUNTIME_START_FAILED = 21,
  RESULT_SCAN_ACTIVE = 22,
  RESULT_NO_LOG = 23,
  RESULT_SERVICE_REFUSED = 24,
};

enum ConnectionState : int {
  STATE_TERMINATE = -1,
  STATE_PLC_NOT_CONNECTED = 0,
  STATE_PLC_CONNECTED = 1,  // The channel is open.
  STATE_NO_CONFIG = 2,      // No symbols, or not those of the controller's project.
  STATE_CONFIG_LOADED = 3,  // Symbols loaded, the project not yet checked.
  STATE_RUNNING = 4,
  STATE_DISCONNECT = 5,
  STATE_NO_INI_ENTRY = 6,  // The ini file does not know this PLC.
  STATE_PLC_NOT_CONNECTED_SYMBOLS_LOADED = 7,
};

// What a notification is about, and so what its value is.
enum NotifyKind : int {
  NOTIFY_STATE = 0,         // The new ConnectionState.
  NOTIFY_UPDATE_READY = 1,  // The CycVarListHandle.
  NOTIFY_DATA_CHANGED = 2,  // The CycVarListHandle.
  NOTIFY_ASYNC_REPLY = 3,   // The invoke id.
  NOTIFY_PLC_FOUND = 4,     // The address of a PlcScanResult.
};

// Serial numbers, 0 for none. One that has outlived its list gives the operation's error.
using VarListHandle = uintptr_t;
using CycVarListHandle = uintptr_t;

// Stays the caller's, and must live for as long as it can be notified. Notify must not throw.
class OBRINDA_API CNotifyCallback {
 public:
  // The event is one of SysEventCreate.
  explicit CNotifyCallback(ObrindaHandle event = OBRINDA_INVALID_HANDLE) : event_(event) {}
  CNotifyCallback(const CNotifyCallback&) = delete;
  CNotifyCallback& operator=(const CNotifyCallback&) = delete;
  virtual ~CNotifyCallback();

  // Unless overridden, sets the event and answers 1, or 0 when there is none.
  virtual int Notify(CVelmor* plc, NotifyKind kind, intptr_t value);

 protected:
  ObrindaHandle event_;
  bool owns_event_ = false;  // Makes the destructor delete the event.
};

// Unless more is said, an operation that needs the controller answers RESULT_INVALID_PARAMETER for
// a null argument, RESULT_PLC_NOT_CONNECTED in that state, and RESULT_FAILED in any other state but
// STATE_RUNNING. When the device fails it answers RESULT_FAILED too, and the connection is made
// anew in the background. Times are in milliseconds.
class OBRINDA_API CVelmor {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  // Copies the records; either may be null. The first object of a process starts the runtime.
  // Configured by records, IT_GATEWAY3 and IT_ARTI3 need both: without a device record, Connect
  // answers RESULT_INTERFACE_NOT_SUPPORTED.
  CVelmor(const PlcConfig* config, const PlcDeviceDesc* device, ObrindaHandle logger);
  CVelmor(const CVelmor&) = delete;
  CVelmor& operator=(const CVelmor&) = delete;
  // Disconnects, and waits for a scan to end. A derived class that uses AsyncSendService calls
  // Disconnect in its own destructor, so that no thread enters an object that is half gone.
  virtual ~CVelmor();

  // The filter's bits: 1 info, 2 warning, 4 error, 8 exception, 16 operations, 64 device, 256
  // locks.
  virtual bool SetLogging(bool on, uint32_t filter);
  virtual bool IsLoggingEnabled() const;
  // For a log that OpenLog creates afterwards.
  virtual void SetLogFileSize(int32_t bytes, int32_t files);
  // Logs to the logger of that name, or creates one with a file, which lasts as long as any object
  // that opened it. RESULT_NO_LOG while logging is off.
  virtual int OpenLog(const char* name);
  virtual void SetLogHandle(ObrindaHandle logger);
  virtual ObrindaHandle GetLogHandle() const;
  // Logs the line behind the PLC's name, if the filter has its class.
  [[gnu::format(printf, 4, 5)]] virtual int LogPrint(uint32_t log_class, int32_t error_id,
                                                     const char* format, ...);
  // Without this object's filter and the name. RESULT_NO_LOG without a logger.
  [[gnu::format(printf, 5, 6)]] virtual int LogWrite(uint32_t unused, uint32_t log_class,
                                                     int32_t error_id, const char* format, ...);

  // Answers the version with one byte a part, and copies its text when there is a buffer.
  virtual uint32_t GetVersion(char* buffer, uint32_t size) const;
  // Looks for V3 controllers behind the gateway, or without one on the local networks, in any
  // state. The callback gets each of them and then a last record, in the order found, on the scan's
  // own thread "VelmorScan". RESULT_SCAN_ACTIVE until the last record of an earlier scan has been
  // handled.
  virtual int ScanNetwork(const GatewayConnection* gateway, CNotifyCallback* found);

  // A configuration takes effect with the next device, which Connect makes. An ini file is read
  // once, for the PLC whose id the configuration holds; RESULT_FAILED when it has no such PLC.
  virtual int LoadConfigFromBuffer(const char* text, uint32_t length);
  virtual int SetConfig(const PlcConfig* config, const PlcDeviceDesc* device);
  virtual int LoadConfigFromFile(const char* path);
  // Makes the device ahead of Connect, which then connects that one, and hands it the records
  // through the device's own SetConfig. The library's devices take their configuration only when
  // they are made, so for them this answers RESULT_FAILED although the device was made; GetDevice
  // shows it. RESULT_NO_CONFIGURATION without an interface type; RESULT_FAILED, with no device,
  // for IT_GATEWAY3 and IT_ARTI3, which only Connect makes.
  virtual int CreateDevice();
  // Each pointer to a record gets a copy; each pointer to null gets the address of the object's own
  // record, which may be used only while no other thread connects or configures.
  virtual int GetConfig(PlcConfig** config, PlcDeviceDesc** device);
  virtual int ReservedSlot16();
  // Of one request of the present device; without a device RESULT_FAILED and 0.
  virtual int SetTimeout(uint32_t ms);
  virtual uint32_t GetTimeout() const;
  // Null without a name. Good until the object is configured again.
  virtual const char* GetPlcName() const;
  virtual uint32_t GetPlcId() const;

  // With kInfinite, or with reconnecting switched off, makes one attempt on the calling thread.
  // Otherwise a thread tries until it succeeds, and Connect waits for its first attempt and for at
  // most the time-out (0: the configured waittime). RESULT_OK only in STATE_RUNNING. The callback
  // hears of every change of state, on the thread that made it, until Disconnect.
  virtual int Connect(uint32_t timeout, CNotifyCallback* state_changed, bool load_symbols);
  // Waits for the request that is under way, and ends all threads and cyclic lists. No callback of
  // the connection begins afterwards. RESULT_FAILED when there was no device.
  virtual int Disconnect();
  virtual ConnectionState GetState() const;
  virtual int GetLastConnectError() const;
  // For the changes from now on; a change that is being told may still reach the one before. Since
  // each is told under the online access, the one before is called no more once the online access
  // has been entered and left after this returns.
  virtual void SetStateChangedCallback(CNotifyCallback* callback);
  virtual CNotifyCallback* GetStateChangedCallback() const;
  // The number of the attempt that the reconnect thread is at, or 0 when it does not run.
  virtual uint32_t IsReconnectActive() const;
  // Whether an idle connection asks the controller something every four seconds.
  virtual int EnableKeepAlive();
  virtual int DisableKeepAlive();

  // For a connection that was made without its symbols. Deletes the cyclic lists.
  virtual int LoadSymbols();
  // The online access, under which the symbols can't go away.
  virtual int EnterItemAccess();
  virtual void LeaveItemAccess();
  // The array and the texts are the device's until the state changes. Null `symbols` only counts.
  virtual int GetAllItems(const SymbolListEntry** symbols, uint32_t* count);
  // Names compare without case. RESULT_NO_OBJECT for an unknown one.
  virtual int GetItem(const char* name, SymbolListEntry* symbol);

  // A list that a thread of its own reads every `update_rate` (0: 200), or whenever the event is
  // set, which the list takes over. Callbacks and event may be null. 0 on failure, and beyond 200
  // lists. A lost connection ends all lists: define them again on the next STATE_RUNNING.
  virtual CycVarListHandle CycDefineVarList(const char* const* names, uint32_t count,
                                            uint32_t update_rate,
                                            CNotifyCallback* update_ready = nullptr,
                                            CNotifyCallback* data_changed = nullptr,
                                            ObrindaHandle update_event = nullptr);
  // Defines the list anew, and frees the values that it had.
  virtual CycVarListHandle CycUpdateVarList(CycVarListHandle list, const char* const* names,
                                            uint32_t count, uint32_t update_rate,
                                            CNotifyCallback* update_ready = nullptr,
                                            CNotifyCallback* data_changed = nullptr,
                                            ObrindaHandle update_event = nullptr);
  // Also frees the values of a list that ended with its connection; otherwise they stay until new
  // lists need their place among the 200.
  virtual int CycDeleteVarList(CycVarListHandle list, bool keep_alive = true);
  virtual bool IsCycVarListValid(CycVarListHandle list) const;
  // In between, the list's values neither change nor go away. It comes after the online access in
  // the lock order, so call nothing that reaches the controller while holding it. The list's own
  // callbacks hold it too, and so does the state callback when a read of the list fails: a thread
  // that holds the access of more than one list therefore enters the online access first.
  virtual bool CycEnterVarAccess(CycVarListHandle list);
  virtual void CycLeaveVarAccess(CycVarListHandle list);
  // The list's own arrays: use them in a callback, or under CycEnterVarAccess. RESULT_NO_UPDATE
  // before the first read, RESULT_NO_CYCLIC_LIST for a list that is not valid.
  virtual int CycReadVars(CycVarListHandle list, VarValue*** values, uint32_t* count);
  virtual int CycGetChangedList(CycVarListHandle list, VarValue*** values, const uint32_t** indexes,
                                uint32_t* count);
  // The percentage of the update rate that the last read took; -1 for a list that is not valid.
  virtual int32_t CycGetOperatingRate(CycVarListHandle list) const;
  virtual int CycSetUpdateRate(CycVarListHandle list, uint32_t update_rate);
  virtual int32_t CycGetUpdateRate(CycVarListHandle list) const;
  virtual int CycGetSymbolList(CycVarListHandle list, const char* const** names);
  virtual uint32_t GetCycVarListCount() const;
  virtual CycVarListHandle GetCycVarListAt(uint32_t index) const;
  virtual int32_t GetCycVarListIndex(CycVarListHandle list) const;

  // Reads a list again. On failure the outputs are null and 0; RESULT_FAILED also for a list of an
  // earlier connection, which is good for nothing but to be released.
  virtual int SyncReadVarsFromPlc(VarListHandle list, VarValue*** values, uint32_t* count);
  // Defines a list and reads it; 0 on failure. An unknown name counts as a failure of the device.
  // The values, one for each name, stay until the list is released, whatever the connection does.
  virtual VarListHandle SyncReadVarsFromPlc(const char* const* names, uint32_t name_count,
                                            VarValue*** values, uint32_t* count);
  virtual int SyncReadVarsFromPlcReleaseValues(VarListHandle list);
  // Each value has its symbol's size and the controller's layout. For V3, one whose symbol has
  // the type TYPE_STRING or TYPE_WSTRING may end at its zero.
  virtual int SyncWriteVarsToPlc(const char* const* names, uint32_t count,
                                 const void* const* values);

  // RESULT_SERVICE_REFUSED when the controller or the local file says no, RESULT_NOT_SUPPORTED
  // when the device lacks the service. A null second file has the name of the first.
  virtual int UploadFile(const char* plc_file, const char* local_file);
  virtual int DownloadFile(const char* local_file, const char* plc_file);
  virtual int FileRename(const char* old_name, const char* new_name);
  virtual int FileDelete(const char* name);
  // What this and the next queries hand out stays until the same is asked again, or Disconnect.
  virtual int ReadDirectory(const DirectoryList** list, const char* base);
  virtual int CreateDirectory(const char* name);
  virtual int RenameDirectory(const char* old_name, const char* new_name);
  virtual int DeleteDirectory(const char* name);
  // Where the device lacks one of the application and project services, the state also falls to
  // STATE_PLC_NOT_CONNECTED, and stays there.
  virtual int GetApplicationList(const char* const** names, uint32_t* count);
  virtual int GetAppInfo(const char* application, const PrjInfo** project, const AppInfo** info);
  // A V2 controller that has nothing to tell gives RESULT_OK and null.
  virtual int GetPrjInfo(const PrjInfo** project);
  // Gets a PlcStatus; sets 1 to run and 0 to stop. Whether a V2 controller obeyed, only its
  // status tells.
  virtual int GetPlcStatus(int32_t* status);
  virtual int SetPlcStatus(int32_t status);
  virtual int GetApplicationStatus(int32_t* status, const char* application);
  virtual int SetApplicationStatus(int32_t status, const char* application);
  virtual int CheckReload();

  // Null between Disconnect and Connect.
  virtual obrinda::CPLCComBase* GetDevice() const;
  // Sends one raw request. *reply and *reply_size are outputs only: *reply becomes memory that
  // holds the whole reply, of *reply_size bytes, which the caller gives to free(). It is null after
  // a failure or for an empty reply, and free() takes that too.
  virtual int SyncSendService(const void* request, uint32_t size, uint8_t** reply,
                              uint32_t* reply_size);
  // Queues a copy of the request for SyncSendService. RESULT_NO_OBJECT while 32 are uncollected.
  virtual int AsyncSendService(uint32_t* invoke_id, const void* request, uint32_t size,
                               CNotifyCallback* replied);
  // Collects the oldest request into the buffer *reply of *reply_size bytes. A longer reply is
  // dropped, and only its size told. RESULT_NO_OBJECT without one, RESULT_NO_UPDATE before it is
  // done.
  virtual int AsyncGetServiceReply(uint32_t* invoke_id, uint8_t** reply, uint32_t* reply_size,
                                   int* service_result);
  virtual uint32_t GetSessionId() const;

  // The id under which the ini file lists the name, or -1.
  virtual int32_t GetPlcIndexFromIni(uint32_t unused, const char* name, const char* path) const;
  // Keeps every other thread from the controller and from the callbacks. The thread that has it may
  // enter again. RESULT_TIMEOUT when the time passed first.
  virtual int EnterOnlineAccess(uint32_t timeout = kInfinite);
  virtual int LeaveOnlineAccess();

 protected:
  // Stops the reading of every cyclic list, which is then good for nothing but to be deleted.
  virtual void InvalidateCycVarLists();

 private:
  // Shared with whatever is still under way when a callback destroys the object.
  std::shared_ptr<obrinda::Connection> connection_;
};

#endif  // OBRINDA_VELMOR_H_
