#include "components/syssocket/syssocket.h"

#include <cstddef>
#include <cstring>

#include "components/cm/component.h"
#include "components/syssocket/socket_table.h"

namespace obrinda {
namespace {

constexpr uint32_t kSetVersion = 0x03040000;

// The caller's record ends before the port.
int32_t ReceiveWithoutPort(Handle socket, void* buffer, int32_t size, void* record,
                           ResultCode* result) {
  if (record == nullptr) return Answer(0, result, ERR_PARAMETER);
  UdpPeerInfo peer{};
  std::memcpy(&peer, record, offsetof(UdpPeerInfo, port));
  const int32_t count = SysSockRecvFromUdp(socket, buffer, size, &peer, result);
  std::memcpy(record, &peer, offsetof(UdpPeerInfo, port));
  return count;
}

ResultCode AddToSet(Handle socket, SocketSet* set) {
  SysSockFdInit(socket, set);
  return ERR_OK;
}

ResultCode EmptySet(SocketSet* set) {
  SysSockFdZero(set);
  return ERR_OK;
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_INIT_SYSTEM) sockets::StartTable();
  if (hook == CH_EXIT_FINAL) sockets::StopTable();
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    Wrapper<SysSockCreate>("syssockcreate"),
    Wrapper<SysSockClose>("syssockclose"),
    Wrapper<SysSockSetOption>("syssocksetoption"),
    Wrapper<SysSockGetOption>("syssockgetoption"),
    Wrapper<SysSockBind>("syssockbind"),
    Wrapper<SysSockGetHostName>("syssockgethostname"),
    Wrapper<SysSockGetHostByName>("syssockgethostbyname"),
    Wrapper<SysSockInetNtoa>("syssockinetntoa"),
    Wrapper<SysSockInetAddr>("syssockinetaddr"),
    Wrapper<SysSockHtons>("syssockhtons"),
    Wrapper<SysSockHtonl>("syssockhtonl"),
    Wrapper<SysSockNtohs>("syssockntohs"),
    Wrapper<SysSockNtohl>("syssockntohl"),
    Wrapper<SysSockListen>("syssocklisten"),
    Wrapper<SysSockAccept>("syssockaccept"),
    Wrapper<SysSockSetIPAddress>("syssocksetipaddress"),
    Wrapper<SysSockConnect>("syssockconnect"),
    Wrapper<SysSockSelect>("syssockselect"),
    Wrapper<SysSockShutdown>("syssockshutdown"),
    Wrapper<SysSockIoctl>("syssockioctl"),
    Wrapper<SysSockRecv>("syssockrecv"),
    Wrapper<SysSockSend>("syssocksend"),
    Wrapper<SysSockRecvFrom>("syssockrecvfrom"),
    Wrapper<SysSockSendTo>("syssocksendto"),
    Wrapper<SysSockCreateUdp>("syssockcreateudp"),
    Wrapper<SysSockCloseUdp>("syssockcloseudp"),
    Wrapper<SysSockSendToUdp>("syssocksendtoudp"),
    Wrapper<ReceiveWithoutPort>("syssockrecvfromudp"),
    Wrapper<SysSockRecvFromUdp>("syssockrecvfromudp2"),
    Wrapper<SysSockGetRecvSizeUdp>("syssockgetrecvsizeudp"),
    Wrapper<SysSockGetOSHandle>("syssockgetoshandle"),
    Wrapper<SysSockPing>("syssockping"),
    Wrapper<SysSockSetSubnetMask>("syssocksetsubnetmask"),
    Wrapper<SysSockGetSubnetMask>("syssockgetsubnetmask"),
    Wrapper<SysSockFdIsset>("syssockfdisset", 0x25248CA6, kSetVersion),
    Wrapper<AddToSet>("syssockfdinit", 0x09C72D7D, kSetVersion),
    Wrapper<EmptySet>("syssockfdzero", 0xD6D9FDA1, kSetVersion),
    OBRINDA_FUNCTION(SysSockCreate),
    OBRINDA_FUNCTION(SysSockClose),
    OBRINDA_FUNCTION(SysSockSetOption),
    OBRINDA_FUNCTION(SysSockGetOption),
    OBRINDA_FUNCTION(SysSockBind),
    OBRINDA_FUNCTION(SysSockGetHostName),
    OBRINDA_FUNCTION(SysSockGetHostByName),
    OBRINDA_FUNCTION(SysSockInetNtoa),
    OBRINDA_FUNCTION(SysSockInetAddr),
    OBRINDA_FUNCTION(SysSockHtons),
    OBRINDA_FUNCTION(SysSockHtonl),
    OBRINDA_FUNCTION(SysSockNtohs),
    OBRINDA_FUNCTION(SysSockNtohl),
    OBRINDA_FUNCTION(SysSockListen),
    OBRINDA_FUNCTION(SysSockAccept),
    OBRINDA_FUNCTION(SysSockSetIPAddress),
    OBRINDA_FUNCTION(SysSockConnect),
    OBRINDA_FUNCTION(SysSockSelect),
    OBRINDA_FUNCTION(SysSockShutdown),
    OBRINDA_FUNCTION(SysSockIoctl),
    OBRINDA_FUNCTION(SysSockRecv),
    OBRINDA_FUNCTION(SysSockSend),
    OBRINDA_FUNCTION(SysSockRecvFrom),
    OBRINDA_FUNCTION(SysSockSendTo),
    OBRINDA_FUNCTION(SysSockCreateUdp),
    OBRINDA_FUNCTION(SysSockCloseUdp),
    OBRINDA_FUNCTION(SysSockSendToUdp),
    OBRINDA_FUNCTION(SysSockRecvFromUdp),
    OBRINDA_FUNCTION(SysSockGetRecvSizeUdp),
    OBRINDA_FUNCTION(SysSockGetOSHandle),
    OBRINDA_FUNCTION(SysSockPing),
    OBRINDA_FUNCTION(SysSockSetSubnetMask),
    OBRINDA_FUNCTION(SysSockGetSubnetMask),
    OBRINDA_FUNCTION(SysSockFdIsset),
    OBRINDA_FUNCTION(SysSockFdInit),
    OBRINDA_FUNCTION(SysSockFdZero),
};
constexpr Component kSysSocket{.id = ComponentId::kSysSocket, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode SysSocket__Entry(ComponentInitRecord* record) {
  return Attach<kSysSocket>(record);
}

}  // namespace obrinda
