// The comm driver "SharedMemory" of the gateway client.
#include "components/cm/component.h"
#include "components/cmpgwclientcommdrvshm/driver.h"
#include "components/cmplog/cmplog.h"

namespace obrinda {
namespace {

struct State {
  gateway_shm::Driver driver;
  uint32_t index = 0;
};
constinit ComponentState<State> g_state;

constexpr CommDriverInfo kInfo{
    .guid = {0xB4, 0xD5, 0xC2, 0x77, 0x6F, 0x31, 0x7C, 0x4D, 0xB2, 0xDB, 0xFC, 0x66, 0x49, 0x6D,
             0x88, 0x28},
    .name = u"SharedMemory",
    .driver_word = 5,
};

ResultCode BeginConnect(const CommDriverParamValues*, Word*, GWClientAsyncInfo* completion) {
  return g_state->driver.BeginConnect(completion);
}

ResultCode EndConnect(const GWClientAsyncInfo* completion, Word* connection) {
  if (completion == nullptr || connection == nullptr) return ERR_PARAMETER;
  return g_state->driver.EndConnect(completion->request_id, connection);
}

ResultCode CommDrvSend(Word connection, const void* data, uint32_t size, uint32_t* sent) {
  if (sent == nullptr) return ERR_PARAMETER;
  *sent = 0;
  return g_state->driver.Send(connection, AsBytes(data, size), sent);
}

ResultCode CommDrvReceive(Word connection, CommDriverBuffer* buffer, uint32_t size) {
  if (buffer == nullptr) return ERR_PARAMETER;
  buffer->received = 0;
  return g_state->driver.Receive(connection, {static_cast<uint8_t*>(buffer->data), size},
                                 &buffer->received);
}

ResultCode CommDrvClose(Word connection) {
  g_state->driver.Close(connection);
  return ERR_OK;
}

constexpr CommDriverOps kOps{BeginConnect, EndConnect, CommDrvSend, CommDrvReceive, CommDrvClose};

void Register() {
  const ResultCode result = GWClientRegisterCommDrv(&kOps, &kInfo, &g_state.Create().index);
  if (result != ERR_OK) gateway_shm::Log(kLogError, result, "Failed to register with the gwclient");
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT2) Register();
  if (!g_state) return ERR_OK;
  if (hook == CH_INIT_COMM) g_state->driver.StartPolling(g_state->index);
  if (hook == CH_EXIT_COMM) g_state->driver.StopPolling();
  if (hook == CH_EXIT3) g_state->driver.CloseAll();
  if (hook == CH_EXIT2) g_state.Destroy();
  return ERR_OK;
}

constexpr Component kComponent{
    .id = ComponentId::kCmpGwClientCommDrvShm, .hook = OnHook, .cycle = [] {
      if (g_state) g_state->driver.Cycle();
    }};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpGwClientCommDrvShm__Entry(ComponentInitRecord* record) {
  return Attach<kComponent>(record);
}

}  // namespace obrinda
