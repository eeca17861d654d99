/* The V2 runtime interface: numbered channels to V2 controllers, service requests and their
   replies, and file transfers. Compiles as C.

   Any thread may call any function, once the runtime is started. Channels to one target share a
   driver, and with it the buffer size, the time-out and the access lock. A function answers 0 or
   more on success, else an ARTIErrorCode; ARTI_ERR_BAD_CHANNEL for a channel that is not open.

   One service is a request function or ARTISendData, then the matching reader. An asynchronous
   caller polls ARTIGetState between the two, and releases the notifications that come first. */
#ifndef OBRINDA_ARTI_H_
#define OBRINDA_ARTI_H_

#include "obrinda/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ARTIChannelNumber;
typedef int32_t ARTIErrorCode;

enum {
  ARTI_OK = 0,
  ARTI_ERR_FAILED = -1, /* Null argument, refusal by the controller, or no reply in time. */
  ARTI_ERR_NO_DRIVER = -101,
  ARTI_ERR_BAD_CHANNEL = -102,
  ARTI_ERR_WRONG_MESSAGE = -104, /* The first message is of another kind. */
  ARTI_ERR_NO_MESSAGE = -105,
  ARTI_ERR_MESSAGE_SIZE = -106, /* The reply is too short, or the buffer too small for it. */
  ARTI_ERR_NOT_SUPPORTED = -107,
  ARTI_ERR_QUEUE_FULL = -201,
  ARTI_ERR_REPLIES_FULL = -202,
  ARTI_ERR_BUSY = -203,       /* A synchronous request while others are queued. */
  ARTI_ERR_COMM_FATAL = -301, /* The driver stays unusable until its last channel is closed. */
  ARTI_ERR_MEMORYFATAL = -302,
  ARTI_ERR_NO_FILE = -401,
  ARTI_ERR_REQUEST_SIZE = -402,
  ARTI_ERR_STOPPED = -403
};

/* Driver types. */
enum {
  ARTI_DRIVER_L2_ROUTE_TCP = 1, /* ARTIRouteTcpParams */
  ARTI_DRIVER_L4_TCP = 2,       /* ARTITcpParams */
  ARTI_DRIVER_L2_TCP = 3,       /* ARTITcpParams */
  ARTI_DRIVER_L2_SERIAL = 4     /* ARTISerialParams */
};

/* Request flags. */
enum {
  ARTI_SYNCHRONOUS = 0x1, /* The call returns when the reply is there. */
  ARTI_MOTOROLA = 0x10000 /* The controller is big-endian. */
};

/* The answers of ARTIGetState. */
enum {
  ARTI_STATE_IDLE = 0,
  ARTI_STATE_PENDING = 1,
  ARTI_STATE_REPLY = 2,
  ARTI_STATE_ERROR = 3,
  ARTI_STATE_NOTIFICATION = 4
};

/* The answers of ARTIGetTransferState. */
enum {
  ARTI_TRANSFER_NONE = 0,
  ARTI_TRANSFER_RUNNING = 1,
  ARTI_TRANSFER_COMPLETE = 2,
  ARTI_TRANSFER_BROKEN = 3 /* Stopped or failed before the end. */
};

typedef struct ARTITcpParams {
  const char* address; /* A host name or a dotted address. */
  uint16_t port;
  uint16_t ping; /* Has no effect. */
} ARTITcpParams;

typedef struct ARTIRouteTcpParams {
  uint32_t route;
  uint32_t target_id;
  ARTITcpParams tcp;
} ARTIRouteTcpParams;

typedef struct ARTISerialParams {
  uint32_t port;       /* 0 is COM1. */
  uint32_t baud_index; /* 0 to 5: 4800, 9600, 19200, 38400, 57600, 115200. */
  uint32_t parity;     /* 0 none, 1 odd, 2 even. */
  uint32_t stop_bits;  /* 1 one, 2 one and a half, 3 two; any other leaves them as they are. */
} ARTISerialParams;

typedef struct ARTIDriverDesc {
  uint32_t type;
  union {
    ARTIRouteTcpParams route_tcp;
    ARTITcpParams tcp;
    ARTISerialParams serial;
  } params;
} ARTIDriverDesc;

/* An error or a notification. */
typedef struct ARTIStatus {
  ARTIErrorCode error; /* 0 in a notification. */
  int32_t bytes_sent;  /* Of the request, so far; 0 in an error. */
} ARTIStatus;

OBRINDA_API int32_t ARTIGetVersion(void);
OBRINDA_API const char* ARTIGetVersionString(void);

/* Connects, unless a channel to that target is open already, and answers the new channel's number.
   `params` is the record of the driver type and is read only during the call. A buffer size of 0
   is the driver's default. ARTI_ERR_NO_DRIVER for an unknown type, else ARTI_ERR_FAILED. */
OBRINDA_API ARTIChannelNumber ARTIOpenChannelLogged(uint32_t driver_type, const void* params,
                                                    int32_t reserved, int32_t buffer_size,
                                                    ObrindaHandle logger);
OBRINDA_API ARTIChannelNumber ARTIOpenChannel(uint32_t driver_type, const void* params,
                                              int32_t reserved, int32_t buffer_size);
/* Ends the calls that wait on the channel, and its transfer. ARTI_ERR_FAILED when it isn't open. */
OBRINDA_API int32_t ARTICloseChannel(ARTIChannelNumber channel);

OBRINDA_API int32_t ARTIGetCommBufferSize(ARTIChannelNumber channel);
OBRINDA_API int32_t ARTISetCommBufferSize(ARTIChannelNumber channel, int32_t size);
OBRINDA_API int32_t ARTISetCommTimeout(ARTIChannelNumber channel, uint32_t timeout_ms);
OBRINDA_API int32_t ARTIGetCommTimeout(ARTIChannelNumber channel, int32_t* timeout_ms);
OBRINDA_API int32_t ARTISetCommThreadPrio(ARTIChannelNumber channel, int32_t priority);
/* Hardware type 1 before version 1200 wants its file names in another form. */
OBRINDA_API int32_t ARTISetHWDesc(ARTIChannelNumber channel, uint16_t type, uint16_t version);
OBRINDA_API int32_t ARTIGetHWDesc(ARTIChannelNumber channel, uint16_t* type, uint16_t* version);
/* Kept for the caller; no function of this header sets it. */
OBRINDA_API int32_t ARTIGetLastError(ARTIChannelNumber channel, int32_t* error);
OBRINDA_API int32_t ARTISetLastError(ARTIChannelNumber channel, int32_t error);

/* Queues a copy of the request. A synchronous call answers 0 once a reply or an error is posted,
   and ARTI_ERR_FAILED when the time-out passes first. Its request then stays queued, and
   ARTIGetState answers ARTI_STATE_PENDING, until the link is done with it; what comes for it is
   dropped, so that it never passes for the answer to a later request.

   On a driver with a communication error a synchronous call answers ARTI_ERR_FAILED at once. It
   leaves its request queued as after a time-out, or queues nothing while another request is
   queued, whichever channel's. A Level 2 Route link, which could take what is still on its way for
   the next reply, fails that request unsent, and the channel turns idle. A Level 4 or Level 2 link
   ended with the failure, so what is queued on it stays pending until its channel is closed.

   The reply table holds 100 messages for all the channels of the driver, until they are read and
   released. When it is full, the answer is dropped and its request removed, and a synchronous call
   answers ARTI_ERR_FAILED. */
OBRINDA_API int32_t ARTISendData(ARTIChannelNumber channel, const void* data, int32_t size,
                                 uint32_t flags, uint32_t timeout_ms);
/* These concern the first message that is posted for the channel. */
OBRINDA_API int32_t ARTIGetState(ARTIChannelNumber channel);
OBRINDA_API int32_t ARTIGetReplySize(ARTIChannelNumber channel);
/* Answers the number of bytes copied, which is at most `size`. */
OBRINDA_API int32_t ARTIGetMessage(ARTIChannelNumber channel, void* buffer, int32_t size,
                                   uint8_t release);
OBRINDA_API int32_t ARTIReleaseMessage(ARTIChannelNumber channel);
OBRINDA_API int32_t ARTIGetError(ARTIChannelNumber channel, ARTIStatus* error, uint8_t release);
OBRINDA_API int32_t ARTIGetNotification(ARTIChannelNumber channel, ARTIStatus* notification,
                                        uint8_t release);

/* A recursive lock with which threads keep their sequences of requests on one driver apart. */
OBRINDA_API int32_t ARTIEnterDriverAccess(ARTIChannelNumber channel);
OBRINDA_API int32_t ARTILeaveDriverAccess(ARTIChannelNumber channel);

/* The caller frees the buffer with ARTIDeleteBuffer, which also sets the pointer to NULL. */
OBRINDA_API int32_t ARTIGetBuffer(uint8_t** buffer, int32_t size);
OBRINDA_API int32_t ARTIDeleteBuffer(uint8_t** buffer);
/* Reverses the bytes when the controller's byte order is not the host's. */
OBRINDA_API void ARTISwap(uint8_t motorola, void* data, int32_t size);

/* Requests; they answer as ARTISendData does. */
OBRINDA_API int32_t ARTILogin(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms);
OBRINDA_API int32_t ARTILogout(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms);
OBRINDA_API int32_t ARTIGetRTState(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms);
OBRINDA_API int32_t ARTIGetIdentity(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms);
OBRINDA_API int32_t ARTIGetRTFileInfo(ARTIChannelNumber channel, uint32_t flags,
                                      uint32_t timeout_ms, const char* name);
/* The first block of a file goes with its name, the following ones with NULL. */
OBRINDA_API int32_t ARTIReadRTFile(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                   const char* name);
OBRINDA_API int32_t ARTIWriteRTFile(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                    const void* data, int32_t size, const char* name);

/* Readers. Each consumes the reply, or the error that stands in its place and answers its code.
   ARTI_ERR_NO_MESSAGE while nothing is posted, ARTI_ERR_WRONG_MESSAGE while a notification is
   first, ARTI_ERR_MESSAGE_SIZE for a reply that lacks a field, ARTI_ERR_FAILED for a refusal. */
OBRINDA_API int32_t ARTIResultLogin(ARTIChannelNumber channel);
/* Leaves the controller's buffer size as it is when the reply does not state it. */
OBRINDA_API int32_t ARTIResultLoginEx(ARTIChannelNumber channel, int32_t* buffer_size);
OBRINDA_API int32_t ARTIResultLogout(ARTIChannelNumber channel);
OBRINDA_API int32_t ARTIResultGetRTState(ARTIChannelNumber channel, uint8_t* state);
/* The id is 0 without a project. The name is empty when there is none or it does not fit. */
OBRINDA_API int32_t ARTIResultGetIdentity(ARTIChannelNumber channel, int32_t* project_id);
OBRINDA_API int32_t ARTIResultGetIdentityEx(ARTIChannelNumber channel, int32_t* project_id,
                                            char* name, int32_t name_size);
OBRINDA_API int32_t ARTIResultGetRTFileInfo(ARTIChannelNumber channel, uint32_t* size);
/* Answer 0 for the last block and more when others follow. A block above the capacity is cut, or
   with `grow` replaces the buffer, which must then be NULL or come from ARTIGetBuffer. */
OBRINDA_API int32_t ARTIResultReadRTFile(ARTIChannelNumber channel, void* buffer, int32_t* size,
                                         int32_t capacity);
OBRINDA_API int32_t ARTIResultReadRTFileExt(ARTIChannelNumber channel, uint8_t** buffer,
                                            int32_t* size, int32_t capacity, uint8_t grow);
OBRINDA_API int32_t ARTIResultWriteRTFile(ARTIChannelNumber channel);
/* Copies the whole reply and answers its length. One above the capacity stays posted. */
OBRINDA_API int32_t ARTIGetValues(ARTIChannelNumber channel, void* buffer, int32_t capacity);

/* Write a file to the controller, block by block under the driver's access lock. */
OBRINDA_API int32_t ARTIPutFile(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                const char* local_name, const char* controller_name);
OBRINDA_API int32_t ARTIPutFileData(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                    const void* data, int32_t size, const char* controller_name);
/* With an event from SysEventCreate the transfer runs on a thread of its own and sets the event at
   its end; with OBRINDA_INVALID_HANDLE it runs in the call. ARTIResultPutFileExt has its result. */
OBRINDA_API int32_t ARTIPutFileExt(ARTIChannelNumber channel, uint32_t flags, uint32_t timeout_ms,
                                   const char* local_name, const char* controller_name,
                                   ObrindaHandle event);
OBRINDA_API int32_t ARTIResultPutFileExt(ARTIChannelNumber channel);
/* `total_size` may be NULL. */
OBRINDA_API int32_t ARTIGetTransferState(ARTIChannelNumber channel, int32_t* percent,
                                         int32_t* total_size);
/* The transfer ends before its next block, with ARTI_ERR_STOPPED. */
OBRINDA_API int32_t ARTIStopTransfer(ARTIChannelNumber channel);

#ifdef __cplusplus
}
#endif

#endif /* OBRINDA_ARTI_H_ */
