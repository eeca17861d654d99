// What the gateway client and the comm drivers that carry its bytes expect of each other. The
// client calls a driver with its own lock held, so a driver calls the client only with no lock
// held, and never from inside one of its operations. Those run on the thread that called the
// client, inside the locks that it holds too, CVelmor's among them: an operation takes no lock of
// ours but the driver's own and the log's, and waits for no other thread that needs the client.
#pragma once

#include <array>

#include "components/cm/types.h"
#include "obrinda/gwclient.h"

namespace obrinda {

inline constexpr Word kNoDriverConnection = ~Word{0};

struct CommDriverInfo {
  uint32_t reserved = 0;
  int32_t index = -1;
  std::array<uint8_t, 16> guid{};
  const char16_t* name = nullptr;
  uint32_t param_count = 0;
  const CommDriverParam* params = nullptr;  // Their default values stay the driver's.
  uint32_t driver_word = 0;                 // Only handed on.
};

struct CommDriverParamValues {
  uint32_t count = 0;
  const CommDriverParamValue* values = nullptr;
};

struct CommDriverBuffer {
  void* data = nullptr;
  uint32_t received = 0;
};

// After a send or receive that moved fewer bytes than were asked for, or none, the driver reports
// with GWClientConnectionReady when it can go on. Any error ends the connection.
struct CommDriverOps {
  // ERR_OK with the connection, an error, or ERR_PENDING: the driver has then filled the event and
  // request id of `completion`, and later calls its callback once with a copy of it. A connect that
  // is still pending when the runtime stops is the driver's to clear away.
  ResultCode (*BeginConnect)(const CommDriverParamValues* values, Word* connection,
                             GWClientAsyncInfo* completion);
  // The client calls it from that callback, also when it no longer wants the connection.
  ResultCode (*EndConnect)(const GWClientAsyncInfo* completion, Word* connection);
  // ERR_PENDING counts as no bytes sent.
  ResultCode (*CommDrvSend)(Word connection, const void* data, uint32_t size, uint32_t* sent);
  // ERR_PENDING when there is nothing to read. The client asks for more than one message needs.
  ResultCode (*CommDrvReceive)(Word connection, CommDriverBuffer* buffer, uint32_t size);
  // Called exactly once for every connection, also for one that answered ERR_CONNECTION_CLOSED, and
  // at the latest in the client's CH_EXIT_COMM.
  ResultCode (*CommDrvClose)(Word connection);
};

enum CommReadiness : uint32_t { kReadyToSend = 0, kReadyToReceive = 1 };

// For CH_INIT2. Copies both records. ERR_FAILED for a sixth driver, and without memory.
ResultCode GWClientRegisterCommDrv(const CommDriverOps* ops, const CommDriverInfo* info,
                                   uint32_t* index);

// Any thread, at any time. Always ERR_OK, also for a connection that is gone.
ResultCode GWClientConnectionReady(uint32_t driver_index, Word connection, uint32_t readiness);

static_assert(sizeof(Word) != 4 ||
              (sizeof(GWClientAsyncInfo) == 16 && sizeof(CommDriverParam) == 52 &&
               sizeof(CommDriverParamValue) == 12));
static_assert(sizeof(GWChannelParams) == 44);

}  // namespace obrinda
