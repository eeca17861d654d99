/* The component runtime: starting it, finding its functions by name, and the contract that a
   component in a module of its own follows. Compiles as C. */
#ifndef OBRINDA_COMPONENT_H_
#define OBRINDA_COMPONENT_H_

#include "obrinda/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A function found by name; cast it to its real type before the call. */
typedef void (*ApiFunction)(void);

/* The hooks of a start come in the order 1, 8, 2, 3, 7, 4, 5, 6; those of a stop in the order 10 to
   14, 17, 15, and go to the components in reverse. */
enum {
  CH_INIT_SYSTEM = 1,
  CH_INIT = 2, /* Parameter 1: an int32_t flag; whoever sets it calls CMInitEnd later. */
  CH_INIT2 = 3,
  CH_INIT3 = 4,
  CH_INIT_TASKS = 5,
  CH_INIT_COMM = 6,
  CH_INIT201 = 7,
  CH_INIT_SYSTEM2 = 8,
  CH_EXIT_COMM = 10, /* Repeated, for at most 10 s, while a component answers ERR_PENDING. */
  CH_EXIT_TASKS = 11,
  CH_EXIT3 = 12,
  CH_EXIT2 = 13,
  CH_EXIT = 14,
  CH_EXIT_FINAL = 15,
  CH_EXIT_BEFORE_FINAL = 17,
  CH_CYCLIC = 20,                /* Every 10 ms, on the idle task. */
  CH_COMPONENT_INITIALISED = 23, /* Parameter 1: the component's name. */
  CH_COMPONENT_EXIT = 24,        /* Parameter 1: the component's name. */
  CH_COMPONENT_LOADING = 25,     /* Parameter 1: the component's name. */
  CH_INSTANCE_REGISTERED = 27,   /* Parameters: the class id and the InstanceBase. */
  CH_INSTANCE_UNREGISTERED = 28  /* Parameters: the class id and the InstanceBase. */
};

/* The head of every instance. Each of its interfaces is a record that begins with a pointer to
   this head and goes on with the interface's functions. */
typedef struct InstanceBase InstanceBase;
struct InstanceBase {
  InstanceBase* base; /* The instance itself. */
  int32_t reference_count;
  ObrindaHandle instance_word; /* Kept for the instance's user. */
  /* Answers the new count. */
  int32_t (*AddReference)(InstanceBase* instance);
  /* Answers the count before it was lowered. */
  int32_t (*ReleaseReference)(InstanceBase* instance);
  /* The interface's record with a reference added, or NULL. Id 0 leads from any interface record,
     given in the instance's place, back to the head. */
  void* (*FindInterface)(InstanceBase* instance, uint32_t interface_id, ResultCode* result);
};

/* A hook runs on the thread that calls it, inside the locks that this thread holds. Those of a
   start or a stop come on the thread that starts or stops the runtime, under the lock of the start,
   which comes before all others: they may call the library, but must not wait for a thread that
   starts or stops it, as the first CVelmor of a process and the destructor of the last one do.
   CH_CYCLIC comes on the idle task, which also serves the network, and the first few on the thread
   that starts the runtime: it must not block.
   CH_INSTANCE_UNREGISTERED comes, and DeleteInstance may come, under the lock that keeps instances
   from going: they must not wait for a thread that unregisters, deletes or lists instances.
   CMCallHook sends any hook at any time, from any thread. */
typedef ResultCode (*ComponentHook)(uint32_t hook, uintptr_t first, uintptr_t second);

/* Handed to a component's entry function, which fills the first seven fields and keeps what it
   needs of the others. The record itself is gone after the call. */
typedef struct ComponentInitRecord {
  uintptr_t component_id;
  /* Runs for every lookup: calls CMRegisterAPI once for each function, and nothing else. */
  ResultCode (*ExportFunctions)(void);
  ResultCode (*ImportFunctions)(void);
  uint32_t (*GetVersion)(void);
  InstanceBase* (*CreateInstance)(uint32_t class_id, ResultCode* result);
  ResultCode (*DeleteInstance)(InstanceBase* instance);
  ComponentHook HookFunction;

  ResultCode (*CMRegisterAPI)(const char* name, ApiFunction function, int32_t iec,
                              uint32_t signature);
  ResultCode (*CMGetAPI)(const char* name, ApiFunction* function, uint32_t signature);
  ResultCode (*CMCallHook)(uint32_t hook, uintptr_t first, uintptr_t second, int32_t reverse);
  ObrindaHandle (*CMRegisterClass)(uint32_t component_id, uint32_t class_id);
  InstanceBase* (*CMCreateInstance)(uint32_t class_id, ResultCode* result);
  ResultCode (*CMRegisterAPI2)(const char* name, ApiFunction function, int32_t iec,
                               uint32_t signature, uint32_t version);
  ResultCode (*CMGetAPI2)(const char* name, ApiFunction* function, int32_t import_options,
                          uint32_t signature, uint32_t version);
} ComponentInitRecord;

/* A module exports its entry function under the name "ComponentEntry". */
typedef ResultCode (*ComponentEntryFunction)(ComponentInitRecord* record);

/* Counts a user of the runtime, and starts it for the first with the settings file "Velmor.ini".
   Every call, a failed one too, is matched by one RuntimeStop. Any thread but the runtime's own. */
OBRINDA_API ResultCode RuntimeStart(void);

/* Counts a user less, and stops the runtime after the last. Any thread but the runtime's own. */
OBRINDA_API ResultCode RuntimeStop(void);

/* Finds a component's function, which may be called while the runtime runs. A signature of 0 is
   not checked. Any thread. Answers ERR_OK, ERR_FAILED (not found), ERR_PARAMETER, ERR_BUFFER_SIZE
   (a name of 64 characters or more) or ERR_SIGNATURE_MISMATCH. */
OBRINDA_API ResultCode CMGetAPI(const char* name, ApiFunction* function, uint32_t signature);

/* The same; nonzero import options let a lower-case wrapper match in any case, and a nonzero
   version must have the registered major number (else ERR_VERSION_MISMATCH). */
OBRINDA_API ResultCode CMGetAPI2(const char* name, ApiFunction* function, int32_t import_options,
                                 uint32_t signature, uint32_t version);

/* The entry functions of the built-in components. A component manager calls each once for every
   start, before any hook; they answer ERR_OK, or ERR_PARAMETER for NULL. */
OBRINDA_API ResultCode CM__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpBinTagUtil__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpBlkDrvCom__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpBlkDrvShm__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpBlkDrvUdp__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpChannelClient__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpChannelMgr__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpChecksum__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpCommunicationLib__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpCryptMD5__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpEventMgr__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpGwClient__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpGwClientCommDrvShm__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpGwClientCommDrvTcp__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpLog__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpMemPool__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpNameServiceClient__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpRouter__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpSettings__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpUserDB__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpUserMgr__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpXMLParser__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysCom__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode CmpVelmor__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysCpuHandling__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysDir__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysEvent__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysExcept__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysFile__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysInt__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysMem__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysModule__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysOut__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysProcess__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysSem__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysSemProcess__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysShm__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysSocket__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysTask__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysTime__Entry(ComponentInitRecord* record);
OBRINDA_API ResultCode SysTimeRtc__Entry(ComponentInitRecord* record);

#ifdef __cplusplus
}
#endif

#endif /* OBRINDA_COMPONENT_H_ */
