// The library of a controller runtime that lives in this process: its records and entry points.
#pragma once

#include <cstdint>

#include "components/cm/types.h"

namespace obrinda::direct {

inline constexpr char kLibraryName[] = "Rondrel.dll";

struct RuntimeSymbol {
  const char* name;
  const char* type_name;
  uint32_t unused;
  uint16_t area;
  uint32_t offset;
  uint32_t size;
  char access[2];
};

struct RuntimeValue {
  uint32_t word;
  uint32_t size;
  uint8_t* data;
};

static_assert(sizeof(Word) != 4 || (sizeof(RuntimeSymbol) == 28 && sizeof(RuntimeValue) == 12));

// An entry point that the library lacks is null. Of a result only the low 16 bits count, and of the
// status the low 8.
struct RuntimeLibrary {
  uint32_t (*SymGetAllSymbols)(const RuntimeSymbol** symbols, uint32_t* count) = nullptr;
  Word (*SymDefineVarList)(const char* const* names, uint32_t count) = nullptr;
  uint32_t (*SymDeleteVarList)(Word list) = nullptr;
  RuntimeValue* (*SymGetValueList)(Word list) = nullptr;
  uint32_t (*SymReadVarList)(Word list) = nullptr;
  uint32_t (*SymWriteVarList)(Word list) = nullptr;
  uint32_t (*CtrlControllerStatus)() = nullptr;
  uint32_t (*CtrlGetIdentity)() = nullptr;
  uint32_t (*SymGetIdentity)() = nullptr;

  // For good: the controller's own threads run in it.
  ResultCode Load();
};

}  // namespace obrinda::direct
