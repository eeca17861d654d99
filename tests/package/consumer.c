/* A C program that knows the library only as it is installed. */
#include <obrinda/component.h>
#include <stdio.h>

int main(void) {
  uint32_t (*get_ms)(void) = NULL;
  ApiFunction function = NULL;
  ResultCode result = RuntimeStart();
  if (result == ERR_OK) result = CMGetAPI("SysTimeGetMs", &function, 0);
  if (result == ERR_OK) {
    get_ms = (uint32_t(*)(void))function;
    printf("The runtime runs; its clock reads %u ms.\n", (unsigned)get_ms());
  }
  RuntimeStop();
  return result;
}
