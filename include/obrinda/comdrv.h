/* The driver interface: what an HMI host calls, and the callbacks that it hands in. A host may load
   the library with dlopen and know nothing but this header. Compiles as C. */
#ifndef OBRINDA_COMDRV_H_
#define OBRINDA_COMDRV_H_

#include "obrinda/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's control flags. Any other bit alone stops the controller, as COMDRV_STOP_PLC does. */
enum {
  COMDRV_END = 0x2,        /* Close the connection and return from comdrv_main. */
  COMDRV_RUN_PLC = 0x10,   /* Sent to the controller on every pass, as the next. */
  COMDRV_STOP_PLC = 0x200, /* Yields to COMDRV_RUN_PLC. */
  COMDRV_LEAVE_PLC = 0xE0  /* Each of these bits leaves the run state alone, as no flag does. */
};

enum ComDrvState { COMDRV_ERROR = -1, COMDRV_STARTING = 0, COMDRV_WORKING = 1, COMDRV_ENDED = 2 };

enum ComDrvRunState { COMDRV_PLC_UNKNOWN = 0, COMDRV_PLC_RUNNING = 1, COMDRV_PLC_STOPPED = 2 };

/* Whether an item was read, or written. */
enum { COMDRV_ITEM_FAILED = -1, COMDRV_ITEM_OK = 1 };

/* The error that the driver adds to those of velmor.h. */
enum { RESULT_MISSING_ADDRESS = 100 };

/* An item is the host's own pointer for one of its variables. It stays valid until the next list
   is handed over; the array is read at once. */
typedef struct ComDrvReadList {
  void* const* items;
  uint32_t count;
} ComDrvReadList;

/* Each item gets exactly one write_done, and its data stay valid until then. */
typedef struct ComDrvWriteJob {
  void* const* items;
  const void* const* data; /* One for each item, laid out as on the controller. */
  uint32_t count;
} ComDrvWriteJob;

/* Copied by comdrv_main. Every callback must be given, and is called on the thread of comdrv_main,
   with no lock of the library held but for get_flags. */
typedef struct ComDrvMainParams {
  void* handle;         /* The host's own; passed back unchanged. */
  const char* log_name; /* Of the connection's log, at debug level 6. */
  /* Fields parted by tabs, of at most 80 characters each; those not named here are not used.
       0  "GATEWAY3" (V3 through a gateway; the default) or "ARTI" (V2 over TCP)
       2  the time-out in seconds (3)
       5  the debug level, 0 to 6 (0)
       6  the host name or IP address of the gateway, or of the V2 controller
       8  the V3 controller's node address, such as "0001.0203"
       9  a prefix for the item names that don't begin with it */
  const char* parameters;
  /* Also asked every 200 ms while the driver waits: to connect, for its controller's answer, for
     another thread of the connection, or through a pause. The thread may then hold the connection's
     online access and, while a request waits for its answer, the lock of its V2 channel or the
     gateway client's, which all connections through a gateway share. So it answers at once, and
     neither calls the library nor waits for a thread that does. */
  uint32_t (*get_flags)(void* handle);
  /* A ComDrvState, and an error for comdrv_errstr. Called on every pass. */
  void (*report_status)(void* handle, int state, int error);
  /* Nonzero when it filled in a new list; else the last one still holds. */
  int (*get_read_list)(void* handle, ComDrvReadList* list);
  /* The data are laid out as on the controller, lie at any address, and last as long as the call.
     With COMDRV_ITEM_FAILED they are NULL. */
  void (*deliver_value)(void* item, const void* data, uint32_t size, int validity);
  /* Nonzero when it filled in a job. Jobs go before reads. */
  int (*get_write_job)(void* handle, ComDrvWriteJob* job);
  void (*write_done)(void* item, int result);
  /* The name of the item's symbol, in any case. */
  const char* (*item_name)(void* item);
  /* For each known item of a job: write_hook_a, then this, then item_size. */
  void (*write_hook_b)(void* item);
  /* Of the item's data in a job; an item smaller than its symbol is not written. */
  uint32_t (*item_size)(void* item);
  /* The pause between two passes; it may return early. */
  void (*wait)(void* handle, uint32_t ms);
  /* A ComDrvRunState, at the start and when it changes. */
  void (*report_run_state)(void* handle, int run_state);
  void (*write_hook_a)(void* item);
  void* reserved;
} ComDrvMainParams;

/* Both do nothing, and answer 0. */
OBRINDA_API int comdrv_init(void);
OBRINDA_API int comdrv_exit(void);

/* A constant text; never NULL. */
OBRINDA_API const char* comdrv_errstr(int error);

/* The library's version. Answers 1, or 0 for a NULL argument. */
OBRINDA_API int comdrv_getVersion(int* major, int* minor, int* patch);

/* Runs one connection on the calling thread until the flags have COMDRV_END, connecting anew after
   every error. Several threads may each run one. Answers the last state, COMDRV_WORKING or
   COMDRV_ERROR; 0, with no callback called, for NULL or when there is no memory. */
OBRINDA_API int comdrv_main(const ComDrvMainParams* params);

#ifdef __cplusplus
}
#endif

#endif /* OBRINDA_COMDRV_H_ */
