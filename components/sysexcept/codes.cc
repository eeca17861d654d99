#include <algorithm>

#include "components/sysexcept/sysexcept.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr uint32_t kNoFault = 0;

struct ExceptionKind {
  uint32_t code;
  const char* name;
  uint32_t fault = kNoFault;  // The processor fault that is mapped to it.
};

constexpr ExceptionKind kKinds[] = {
    {0x00, "NoException"},
    {0x10, "Watchdog"},
    {0x11, "HardwareWatchdog"},
    {0x12, "IoConfigError"},
    {0x13, "ProgramChecksum"},
    {0x14, "FieldbusError"},
    {0x15, "IoUpdateError"},
    {0x16, "CycleTimeExceed"},
    {0x17, "OnlineChangeProgramExceed"},
    {0x18, "UnresolvedExternalReferences"},
    {0x19, "DownloadRejected"},
    {0x1A, "BootprojectRejectedRetainError"},
    {0x1B, "LoadBootprojectFailed"},
    {0x1C, "OutOfMemory"},
    {0x1D, "RetainMemoryError"},
    {0x1E, "BootprojectCrash"},
    {0x21, "BootprojectTargetMismatch"},
    {0x22, "ScheduleError"},
    {0x23, "FileChecksumError"},
    {0x24, "RetainIdentityMismatch"},
    {0x25, "IecTaskConfigError"},
    {0x50, "IllegalInstruction"},
    {0x51, "AccessViolation", platform::kFaultAccess},
    {0x52, "PriviledgedInstruction", platform::kFaultPrivilegedInstruction},
    {0x53, "InPageError"},
    {0x54, "StackOverflow"},
    {0x55, "InvalidDisposition"},
    {0x56, "InvalidHandle"},
    {0x57, "GuardPage"},
    {0x58, "DoubleFault"},
    {0x59, "InvalidOpCode"},
    {0x100, "Misalignment", platform::kFaultMisalignment},
    {0x101, "ArrayBounds", platform::kFaultArrayBounds},
    {0x102, "DivisionByZero", platform::kFaultIntegerDivision},
    {0x103, "Overflow", platform::kFaultIntegerOverflow},
    {0x104, "NonContinuable", platform::kFaultNotContinuable},
    {0x105, "ProcessorLoadWatchdog"},
    {0x150, "FPU Error"},
    {0x151, "FPU DenormalOperand", platform::kFaultFloatDenormal},
    {0x152, "FPU DivisionByZeor", platform::kFaultFloatDivision},
    {0x153, "FPU InexactResult", platform::kFaultFloatInexact},
    {0x154, "FPU InvalidOperation", platform::kFaultFloatInvalid},
    {0x155, "FPU Overflow", platform::kFaultFloatOverflow},
    {0x156, "FPU StackCheck", platform::kFaultFloatStack},
    {0x157, "FPU Underflow", platform::kFaultFloatUnderflow},
    {0x2000, "VendorException"},
};

}  // namespace

uint32_t SysExceptMapException(uint32_t code) {
  const auto* kind = std::ranges::find(kKinds, code, &ExceptionKind::fault);
  return code != kNoFault && kind != std::end(kKinds) ? kind->code : code;
}

ResultCode SysExceptConvertToString(uint32_t code, char* buffer, int32_t size) {
  const auto* kind = std::ranges::find(kKinds, code, &ExceptionKind::code);
  if (kind == std::end(kKinds) || buffer == nullptr || size <= 0) return ERR_PARAMETER;
  CopyText({buffer, static_cast<size_t>(size)}, kind->name);
  return ERR_OK;
}

}  // namespace obrinda
