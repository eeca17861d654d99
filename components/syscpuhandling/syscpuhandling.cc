#include "components/syscpuhandling/syscpuhandling.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "components/cm/component.h"
#include "platform/memory.h"
#include "platform/processor.h"
#include "support/byte_order.h"
#include "support/bytes.h"

namespace obrinda {
namespace {

constexpr size_t kParameterBlockUnit = 4;
// The pseudo handle by which a process means itself.
constexpr Word kCurrentProcess = 66;

constexpr int32_t kArmInstructionSize = 4;
// An ARM instruction sees the program counter two instructions ahead of itself.
constexpr Word kArmReadAhead = 2 * kArmInstructionSize;
constexpr uint32_t kArmJumpThroughWordAhead = 0xE59FF000;
constexpr uint32_t kArmBranchWithLink = 0xEB000000;
constexpr uint32_t kArmBranchOffsetMask = 0x00FFFFFF;

enum FrameWord : uint8_t { kPreviousFrame, kReturnAddress, kInstance };

bool FrameReaches(const void* frame, FrameWord word) {
  return platform::IsReadable(frame, (word + 1) * sizeof(Word));
}

// A damaged chain may lead anywhere, also to an odd address.
void* ReadFrame(const void* frame, FrameWord word) {
  const uint8_t* place = static_cast<const uint8_t*>(frame) + word * sizeof(Word);
  return reinterpret_cast<void*>(Load<Word>(place, kHostOrder));
}

ResultCode ChangeBit(void* address, int32_t bit, bool set) {
  if (address == nullptr || bit < 0) return ERR_PARAMETER;
  const std::atomic_ref byte(static_cast<uint8_t*>(address)[bit / CHAR_BIT]);
  const auto mask = static_cast<uint8_t>(1U << bit % CHAR_BIT);
  const uint8_t before = set ? byte.fetch_or(mask) : byte.fetch_and(~mask);
  const bool was_set = (before & mask) != 0;
  return was_set != set ? ERR_OK : ERR_FAILED;
}

ResultCode CallByReference(const ApiFunction* function, void* block, uint32_t size) {
  if (function == nullptr) return ERR_PARAMETER;
  return SysCpuCallIecFuncWithParams(*function, block, size);
}

Word DebugHandler(Word argument) { return argument; }

constexpr ApiEntry kApi[] = {
    Wrapper<SysCpuTestAndSet>("syscputestandset"),
    Wrapper<SysCpuTestAndReset>("syscputestandreset"),
    Wrapper<CallByReference>("syscpucalliecfuncwithparams"),
    RawWrapper<DebugHandler>("syscpudebughandler"),
    OBRINDA_FUNCTION(SysCpuTestAndSet),
    OBRINDA_FUNCTION(SysCpuTestAndReset),
    OBRINDA_FUNCTION(SysCpuCallIecFuncWithParams),
    OBRINDA_FUNCTION(SysCpuGetCallstackEntry),
    OBRINDA_FUNCTION(SysCpuGetCallstackEntry2),
    OBRINDA_FUNCTION(SysCpuGetInstancePointer),
    OBRINDA_FUNCTION(SysCpuGetContext),
    OBRINDA_FUNCTION(SysCpuGetMonitoringBase),
    OBRINDA_FUNCTION(SysCpuGetBreakpointCode),
    OBRINDA_FUNCTION(SysCpuFlushInstructionCache),
    OBRINDA_FUNCTION(SysCpuGetCurrentProcess),
};
constexpr Component kSysCpuHandling{.id = ComponentId::kSysCpuHandling, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode SysCpuHandling__Entry(ComponentInitRecord* record) {
  return Attach<kSysCpuHandling>(record);
}

ResultCode SysCpuTestAndSet(void* address, int32_t bit) { return ChangeBit(address, bit, true); }

ResultCode SysCpuTestAndReset(void* address, int32_t bit) { return ChangeBit(address, bit, false); }

ResultCode SysCpuCallIecFuncWithParams(ApiFunction function, void* block, uint32_t size) {
  if (function == nullptr || (block == nullptr && size != 0)) return ERR_PARAMETER;
  platform::CallWithParameterBlock(function, block, RoundUp(size, kParameterBlockUnit));
  return ERR_OK;
}

ResultCode SysCpuGetCallstackEntry(void** frame, void** return_address) {
  if (return_address == nullptr) return ERR_PARAMETER;
  if (frame == nullptr || *frame == nullptr) {
    *return_address = nullptr;
    return ERR_PARAMETER;
  }
  const void* current = std::exchange(*frame, nullptr);
  if (!FrameReaches(current, kReturnAddress)) return ERR_FAILED;
  void* caller = ReadFrame(current, kReturnAddress);
  if (!platform::IsReadable(caller, 1)) return ERR_FAILED;
  *return_address = caller;
  *frame = ReadFrame(current, kPreviousFrame);
  return ERR_OK;
}

ResultCode SysCpuGetCallstackEntry2(int32_t iec, void** frame, void** return_address) {
  if (iec == 0) return ERR_NOT_IMPLEMENTED;
  return SysCpuGetCallstackEntry(frame, return_address);
}

ResultCode SysCpuGetInstancePointer(void* const* frame, void** instance) {
  if (frame == nullptr || *frame == nullptr || instance == nullptr) return ERR_PARAMETER;
  if (!FrameReaches(*frame, kInstance)) return ERR_FAILED;
  *instance = ReadFrame(*frame, kInstance);
  return ERR_OK;
}

ResultCode SysCpuGetContext(void*) { return ERR_NOT_IMPLEMENTED; }

Word SysCpuGetMonitoringBase() { return 0; }

ResultCode SysCpuGetBreakpointCode(void* trampoline, const void* breakpoint, void* code,
                                   int32_t* code_size) {
  if (trampoline == nullptr || code == nullptr || code_size == nullptr) return ERR_PARAMETER;
  Store(trampoline, kArmJumpThroughWordAhead);
  Store<uint32_t>(static_cast<uint8_t*>(trampoline) + kArmReadAhead,
                  reinterpret_cast<Word>(DebugHandler));

  const Word distance =
      reinterpret_cast<Word>(trampoline) - reinterpret_cast<Word>(breakpoint) - kArmReadAhead;
  Store<uint32_t>(code,
                  kArmBranchWithLink | (distance / kArmInstructionSize & kArmBranchOffsetMask));
  *code_size = kArmInstructionSize;
  return ERR_OK;
}

ResultCode SysCpuFlushInstructionCache(Handle process, void* address, size_t size) {
  if (reinterpret_cast<Word>(process) != kCurrentProcess) return ERR_FAILED;
  return platform::FlushInstructionCache(address, size) ? ERR_OK : ERR_FAILED;
}

ResultCode SysCpuGetCurrentProcess(Handle* process) {
  if (process == nullptr) return ERR_PARAMETER;
  *process = reinterpret_cast<Handle>(kCurrentProcess);
  return ERR_OK;
}

}  // namespace obrinda
