// The vocabulary of all components: handles, results, and the ids of components and interfaces.
#pragma once

#include <cstdint>

#include "obrinda/component.h"

namespace obrinda {

// An integer that can hold a pointer or a handle.
using Word = uintptr_t;

using Handle = ObrindaHandle;
const Handle kInvalidHandle = OBRINDA_INVALID_HANDLE;  // NOLINT(misc-definitions-in-headers)

inline bool IsValid(const void* handle) { return handle != nullptr && handle != kInvalidHandle; }

inline void SetResult(ResultCode* out, ResultCode result) {
  if (out != nullptr) *out = result;
}

// For the functions that answer a value and give their result through a pointer:
// `return Answer(kInvalidHandle, result, ERR_NO_MEMORY);`
template <typename T>
T Answer(T value, ResultCode* out, ResultCode result) {
  SetResult(out, result);
  return value;
}

// Loaded modules bring ids of their own.
enum class ComponentId : uint32_t {
  kNone = 0,
  kCM = 1,
  kCmpBinTagUtil = 4,
  kCmpBlkDrvCom = 6,
  kCmpBlkDrvUdp = 7,
  kCmpChannelClient = 8,
  kCmpChannelMgr = 9,
  kCmpChecksum = 11,
  kCmpCommunicationLib = 12,
  kCmpLog = 19,
  kCmpNameServiceClient = 21,
  kCmpRouter = 24,
  kCmpSettings = 26,
  kCmpMemPool = 30,
  kCmpMemGC = 31,
  kCmpGwClient = 33,
  kCmpGwClientCommDrvTcp = 34,
  kCmpVelmor = 42,
  kCmpXMLParser = 88,
  kCmpEventMgr = 91,
  kCmpUserMgr = 97,
  kCmpUserDB = 100,
  kCmpBlkDrvShm = 104,
  kCmpCryptMD5 = 106,
  kCmpGwClientCommDrvShm = 111,
  kSysCom = 256,
  kSysCpuHandling = 257,
  kSysEvent = 258,
  kSysExcept = 259,
  kSysFile = 260,
  kSysInt = 262,
  kSysMem = 264,
  kSysModule = 265,
  kSysOut = 267,
  kSysProcess = 270,
  kSysSem = 271,
  kSysShm = 272,
  kSysSocket = 273,
  kSysTask = 276,
  kSysTime = 277,
  kSysSemProcess = 281,
  kSysDir = 283,
  kSysTimeRtc = 295,
  kControllerProgram = 4096,
};

enum InterfaceId : uint32_t {
  kInterfaceBase = 0,
  kInterfaceLogManager = 10,
  kInterfaceLogBackend = 22,
  kInterfaceEventCallback = 37,
  kInterfaceFile = 260,
  kInterfaceDebugOutput = 267,
};

enum ClassId : uint32_t {
  kClassLogManager = 21,
  kClassEventManager = 45,
  kClassIecEventAdapter = 46,
  kClassVelmor = 75,
  kClassSysFile = 260,
  kClassSysOut = 267,
};

// One byte a part, the major number highest.
inline constexpr uint32_t kRuntimeVersion = 0x03040100;

}  // namespace obrinda
