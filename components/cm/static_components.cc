// The components that are linked into the library. The order is that of their start hooks, but for
// the system components, which the manager takes first.
#include "components/cm/lifecycle.h"

namespace obrinda {

// clang-format off
constinit const StaticComponent StaticComponentList[] = {
    {"SysFile", SysFile__Entry},
    {"SysMem", SysMem__Entry},
    {"SysModule", SysModule__Entry},
    {"SysOut", SysOut__Entry},
    {"SysSem", SysSem__Entry},
    {"SysTime", SysTime__Entry},
    {"CmpLog", CmpLog__Entry},
    {"CmpChecksum", CmpChecksum__Entry},
    {"CmpGwClient", CmpGwClient__Entry},
    {"CmpMemPool", CmpMemPool__Entry},
    {"CmpVelmor", CmpVelmor__Entry},
    {"CmpSettings", CmpSettings__Entry},
    {"SysCom", SysCom__Entry},
    {"SysCpuHandling", SysCpuHandling__Entry},
    {"SysDir", SysDir__Entry},
    {"SysEvent", SysEvent__Entry},
    {"SysExcept", SysExcept__Entry},
    {"SysInt", SysInt__Entry},
    {"SysProcess", SysProcess__Entry},
    {"SysSemProcess", SysSemProcess__Entry},
    {"SysShm", SysShm__Entry},
    {"SysSocket", SysSocket__Entry},
    {"SysTask", SysTask__Entry},
    {"SysTimeRtc", SysTimeRtc__Entry},
    {"CmpBinTagUtil", CmpBinTagUtil__Entry},
    {"CmpBlkDrvCom", CmpBlkDrvCom__Entry},
    {"CmpBlkDrvShm", CmpBlkDrvShm__Entry},
    {"CmpBlkDrvUdp", CmpBlkDrvUdp__Entry},
    {"CmpChannelClient", CmpChannelClient__Entry},
    {"CmpChannelMgr", CmpChannelMgr__Entry},
    {"CmpCommunicationLib", CmpCommunicationLib__Entry},
    {"CmpCryptMD5", CmpCryptMD5__Entry},
    {"CmpEventMgr", CmpEventMgr__Entry},
    {"CmpGwClientCommDrvShm", CmpGwClientCommDrvShm__Entry},
    {"CmpGwClientCommDrvTcp", CmpGwClientCommDrvTcp__Entry},
    {"CmpNameServiceClient", CmpNameServiceClient__Entry},
    {"CmpRouter", CmpRouter__Entry},
    {"CmpUserDB", CmpUserDB__Entry},
    {"CmpUserMgr", CmpUserMgr__Entry},
    {"CmpXMLParser", CmpXMLParser__Entry},
    {""},
};
// clang-format on

}  // namespace obrinda
