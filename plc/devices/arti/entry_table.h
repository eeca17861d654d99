// The functions through which CPLCComARTI reaches the V2 layers: the library's own, unless a
// derived device puts others in their place. An operation whose function is null fails.
#pragma once

#include "obrinda/symarti.h"

namespace obrinda {

struct ARTIEntryTable {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a member's name.
#define OBRINDA_ENTRY(name) decltype(&::name) name = &::name
  OBRINDA_ENTRY(ARTISendData);
  OBRINDA_ENTRY(ARTIGetReplySize);
  OBRINDA_ENTRY(ARTIGetMessage);
  OBRINDA_ENTRY(ARTISetCommTimeout);
  OBRINDA_ENTRY(SymARTIOpenChannelExt);
  OBRINDA_ENTRY(SymARTIOpenChannelLogged);
  OBRINDA_ENTRY(SymARTICloseChannel);
  OBRINDA_ENTRY(SymARTILogin);
  OBRINDA_ENTRY(SymARTILoginResult);
  OBRINDA_ENTRY(SymARTILoginResultEx);
  OBRINDA_ENTRY(SymARTILogout);
  OBRINDA_ENTRY(SymARTILogoutResult);
  OBRINDA_ENTRY(SymARTIGetLastError);
  OBRINDA_ENTRY(SymARTIGetState);
  OBRINDA_ENTRY(SymARTIGetPLCState);
  OBRINDA_ENTRY(SymARTIGetPLCStateResult);
  OBRINDA_ENTRY(SymARTILoadSymbols);
  OBRINDA_ENTRY(SymARTILoadSymbolsFromFile);
  OBRINDA_ENTRY(SymARTILoadSymbolsOfflineFromFile);
  OBRINDA_ENTRY(SymARTIGetSDBProjectID);
  OBRINDA_ENTRY(SymARTIDeleteSymbols);
  OBRINDA_ENTRY(SymARTIGetSymbols);
  OBRINDA_ENTRY(SymARTIDefineVarList);
  OBRINDA_ENTRY(SymARTIDeleteVarList);
  OBRINDA_ENTRY(SymARTIUpdateVarList);
  OBRINDA_ENTRY(SymARTISendVarList);
  OBRINDA_ENTRY(SymARTIUpdateVarListBlocks);
  OBRINDA_ENTRY(SymARTIGetValues);
  OBRINDA_ENTRY(SymARTIWriteVarList);
  OBRINDA_ENTRY(SymARTIWriteVars);
  OBRINDA_ENTRY(SymARTIWriteVarsMP);
  OBRINDA_ENTRY(SymARTIWriteResult);
  OBRINDA_ENTRY(SymARTISetIdentityCheck);
  OBRINDA_ENTRY(SymARTISetBrowseEntry);
  OBRINDA_ENTRY(SymARTIGetSymbolDescByIndex);
  OBRINDA_ENTRY(SymARTIGetTypeInfo);
  OBRINDA_ENTRY(SymARTISetCommBufferSize);
  OBRINDA_ENTRY(SymARTISetSymbolFilePath);
  OBRINDA_ENTRY(SymARTISetSpecialMode);
#undef OBRINDA_ENTRY
};

}  // namespace obrinda
