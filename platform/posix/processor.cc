#include "platform/processor.h"

#include "platform/memory.h"

#ifdef __arm__
extern "C" void ObrindaCallOnStack(void (*function)(), void* block, size_t size);

// The unwinding directives let a task be ended while it is inside the function.
asm(R"(
  .pushsection .text
  .syntax unified
  .arm
  .balign 4
  .global ObrindaCallOnStack
  .hidden ObrindaCallOnStack
  .type ObrindaCallOnStack, %function
ObrindaCallOnStack:
  .fnstart
  .save {r4, r5, r6, r7, fp, lr}
  push {r4, r5, r6, r7, fp, lr}
  .setfp fp, sp
  mov fp, sp
  mov r4, r0
  mov r5, r1
  mov r6, r2
  sub r0, sp, r6
  bic r0, r0, #7
  mov sp, r0
  bl memcpy(PLT)
  mov r0, sp
  blx r4
  mov r0, r5
  mov r1, sp
  mov r2, r6
  bl memcpy(PLT)
  mov sp, fp
  pop {r4, r5, r6, r7, fp, pc}
  .fnend
  .size ObrindaCallOnStack, . - ObrindaCallOnStack
  .popsection
)");
#endif

namespace obrinda::platform {

void CallWithParameterBlock(void (*function)(), void* block, [[maybe_unused]] size_t size) {
#ifdef __arm__
  if (size != 0) return ObrindaCallOnStack(function, block, size);
#endif
  reinterpret_cast<void (*)(void*)>(function)(block);
}

bool FlushInstructionCache(void* address, size_t size) {
  if (!IsReadable(address, size)) return false;
  char* begin = static_cast<char*>(address);
  __builtin___clear_cache(begin, begin + size);
  return true;
}

}  // namespace obrinda::platform
