/* The gateway client: channels to V3 controllers through a gateway. Compiles as C.

   Any thread may call any function between RuntimeStart and RuntimeStop. A Begin function queues a
   request and answers ERR_PENDING; any other answer leaves nothing behind. The matching End
   function waits without limit, answers the request's result and frees it; it answers ERR_PARAMETER
   when the record names no request of its kind. Where `async` may be NULL, the Begin function then
   does both. A request whose connection fails or is closed ends with the reason.

   Besides what is said below, the Begin functions answer ERR_PARAMETER for a missing argument,
   ERR_NO_CONNECTION for an unknown connection and ERR_EXHAUSTED when memory runs out. */
#ifndef OBRINDA_GWCLIENT_H_
#define OBRINDA_GWCLIENT_H_

#include "obrinda/base.h"
#include "obrinda/peer_address.h"

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

typedef uint32_t GWConnectionId;
typedef uint32_t GWChannelId;

typedef struct GWClientAsyncInfo GWClientAsyncInfo;
struct GWClientAsyncInfo {
  uintptr_t user_value; /* The caller's own. */
  /* May be NULL. Called once, with a copy of this record, when the request has ended, with no lock
     of the client held: on a thread of the runtime, or on the one that closed the connection. It
     may call the End function and begin further requests, but should not wait for them. The
     runtime's threads carry the traffic of the gateways, so there it must wait for no gateway at
     all: neither for a request, nor through a CVelmor that reaches its controller through one. */
  void (*callback)(GWClientAsyncInfo* async);
  ObrindaHandle event; /* Filled by Begin: a SysEvent, set at the end and valid until End. */
  uint32_t request_id; /* Filled by Begin. */
};

enum { COMM_DRIVER_PARAM_U16 = 20, COMM_DRIVER_PARAM_TEXT = 29 };

typedef struct CommDriverParam {
  char16_t name[20];
  uint32_t id;
  uint32_t type;
  const void* default_value;
} CommDriverParam;

typedef struct CommDriverParamList {
  uint32_t count;
  const CommDriverParam* params;
} CommDriverParamList;

typedef struct CommDriverParamValue {
  uint32_t id;
  uint32_t type;
  const void* value;
} CommDriverParamValue;

typedef struct GWChannelParams {
  uint32_t buffer_size; /* The size to ask for. */
  char16_t name[20];    /* Needs no NUL when all 20 characters are used. */
} GWChannelParams;

typedef struct GWReplyBuffer {
  void* data;
  uint32_t size; /* Brings the capacity, and takes the length of the reply. */
} GWReplyBuffer;

/* The states of a request that the client sets itself; a gateway may report others. */
enum { GW_STATUS_SENDING = 32, GW_STATUS_RECEIVING = 33, GW_STATUS_WAITING = 34 };

/* What the pointers of these four callbacks lead to is valid during the call only. */
typedef void (*GWCommDriverCallback)(uint32_t index, const uint8_t* guid, const char16_t* name,
                                     const CommDriverParamList* params, int8_t last,
                                     uint32_t driver_word);
typedef void (*GWCommDriverCallback2)(uintptr_t user_value, uint32_t index, const uint8_t* guid,
                                      const char16_t* name, const CommDriverParamList* params,
                                      int8_t last, uint32_t driver_word);

/* The node callbacks run on a thread of the runtime, inside the client's lock, which all
   connections share. They may call the client, but must not wait for a request, nor for a thread
   that needs the client, and may call no other function of the library that takes a lock, those
   of CVelmor and the router included. */
typedef void (*GWNodeInfoCallback)(uintptr_t context, const uint16_t* address, uint16_t word_count,
                                   const uint16_t* parent, uint16_t parent_word_count,
                                   uint32_t info1, uint32_t info2, const char16_t* node_name,
                                   const char16_t* device_name);
typedef void (*GWNodeInfoCallback2)(uintptr_t context, const uint16_t* address, uint16_t word_count,
                                    const uint16_t* parent, uint16_t parent_word_count,
                                    uint32_t info1, uint32_t info3, uint32_t info2, uint32_t info4,
                                    const char16_t* node_name, const char16_t* device_name,
                                    const char16_t* vendor_name);

/* The version of this interface, 1.7. */
OBRINDA_API ResultCode GetInterfaceVersion(uint16_t* major, uint16_t* minor);

/* Both call back for each comm driver, on the caller's thread with no lock of the client held, and
   answer their number. */
OBRINDA_API int32_t EnumCommDrivers(GWCommDriverCallback callback);
OBRINDA_API int32_t EnumCommDrivers2(GWCommDriverCallback2 callback, uintptr_t user_value);

/* `async` may be NULL; only then is `connection` filled. The values are copied. ERR_NOT_INITIALISED
   without a runtime, ERR_PARAMETER for an unknown driver, or the driver's error. The request may
   end with ERR_CONNECT_FAILED, ERR_GATEWAY_VERSION, ERR_GATEWAY_REPLY or the gateway's result. */
OBRINDA_API ResultCode BeginConnectToGateway(uint32_t driver_index, uint32_t value_count,
                                             const CommDriverParamValue* values,
                                             GWConnectionId* connection, GWClientAsyncInfo* async);
OBRINDA_API ResultCode EndConnectToGateway(const GWClientAsyncInfo* async,
                                           GWConnectionId* connection);
/* Pending requests end with ERR_CONNECTION_CLOSED. ERR_NO_CONNECTION also when it has failed. */
OBRINDA_API ResultCode DisconnectFromGateway(GWConnectionId connection);

/* These call back for each node until the request ends, with ERR_FAILED if the gateway refuses. */
OBRINDA_API ResultCode BeginIncrementalResolveAllNodes(GWConnectionId connection, uintptr_t context,
                                                       GWNodeInfoCallback callback,
                                                       GWClientAsyncInfo* async);
OBRINDA_API ResultCode BeginIncrementalResolveAllNodes2(GWConnectionId connection,
                                                        uintptr_t context,
                                                        GWNodeInfoCallback2 callback,
                                                        GWClientAsyncInfo* async);
OBRINDA_API ResultCode EndIncrementalResolveAllNodes(const GWClientAsyncInfo* async);
OBRINDA_API ResultCode BeginIncrementalResolveName(const char16_t* node_name,
                                                   GWConnectionId connection, uintptr_t context,
                                                   GWNodeInfoCallback callback,
                                                   GWClientAsyncInfo* async);
OBRINDA_API ResultCode EndIncrementalResolveName(const GWClientAsyncInfo* async);

/* `async` may be NULL; only then are the three results filled. A nonzero `motorola` means that the
   controller is big-endian. ERR_PARAMETER for more than 15 address words, and ERR_BAD_ADDRESS for a
   relative address on a gateway older than 0.4. */
OBRINDA_API ResultCode BeginOpenChannel2(GWConnectionId connection, PeerAddress address,
                                         GWChannelParams params, GWChannelId* channel,
                                         uint32_t* buffer_size, uint8_t* motorola,
                                         GWClientAsyncInfo* async);
/* The same for an absolute address. */
OBRINDA_API ResultCode BeginOpenChannel(GWConnectionId connection, const uint16_t* address,
                                        uint16_t word_count, GWChannelParams params,
                                        GWChannelId* channel, uint32_t* buffer_size,
                                        uint8_t* motorola, GWClientAsyncInfo* async);
OBRINDA_API ResultCode EndOpenChannel(const GWClientAsyncInfo* async, GWChannelId* channel,
                                      uint32_t* buffer_size, uint8_t* motorola);

/* `async` may be NULL. */
OBRINDA_API ResultCode BeginCloseChannel(GWConnectionId connection, GWChannelId channel,
                                         GWClientAsyncInfo* async);
OBRINDA_API ResultCode EndCloseChannel(const GWClientAsyncInfo* async);

/* The caller keeps `data` until the request has ended. `async` may be NULL; only then is `reply`
   used, and a reply that does not fit is lost with ERR_BUFFER_SIZE. */
OBRINDA_API ResultCode BeginSendRequest(GWConnectionId connection, GWChannelId channel,
                                        const void* data, uint32_t size, GWReplyBuffer* reply,
                                        GWClientAsyncInfo* async);
/* After ERR_BUFFER_SIZE the request stays, for a second call with the size that is needed. */
OBRINDA_API ResultCode EndSendRequest(const GWClientAsyncInfo* async, GWReplyBuffer* reply);

/* The counts are in units of 2 to the power of `scale` bytes; a total of 0xFFFFFFFF is unknown. */
OBRINDA_API ResultCode GetRequestStatus(const GWClientAsyncInfo* async, uint16_t* status,
                                        uint8_t* scale, uint32_t* done, uint32_t* total);

#ifdef __cplusplus
}
#endif

#endif /* OBRINDA_GWCLIENT_H_ */
