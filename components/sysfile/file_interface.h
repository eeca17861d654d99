// What an instance of class kClassSysFile offers as interface kInterfaceFile.
#pragma once

#include "components/sysfile/sysfile.h"

namespace obrinda {

// Modules call these by their place, so the empty slots must stay.
struct FileInterface {
  InstanceBase* base;
  decltype(&SysFileOpen) Open = SysFileOpen;
  ApiFunction empty_after_open = nullptr;
  decltype(&SysFileClose) Close = SysFileClose;
  decltype(&SysFileGetStatus) GetStatus = SysFileGetStatus;
  decltype(&SysFileGetName) GetName = SysFileGetName;
  decltype(&SysFileRead) Read = SysFileRead;
  decltype(&SysFileWrite) Write = SysFileWrite;
  decltype(&SysFileDelete) Delete = SysFileDelete;
  ApiFunction empty_after_delete = nullptr;
  decltype(&SysFileDeleteByHandle) DeleteByHandle = SysFileDeleteByHandle;
  decltype(&SysFileRename) Rename = SysFileRename;
  ApiFunction empty_after_rename = nullptr;
  decltype(&SysFileSetPos) SetPos = SysFileSetPos;
  decltype(&SysFileGetPos) GetPos = SysFileGetPos;
  decltype(&SysFileGetSize) GetSize = SysFileGetSize;
  ApiFunction empty_after_get_size = nullptr;
  decltype(&SysFileGetSizeByHandle) GetSizeByHandle = SysFileGetSizeByHandle;
  decltype(&SysFileGetTime) GetTime = SysFileGetTime;
  ApiFunction empty_after_get_time = nullptr;
  decltype(&SysFileEOF) Eof = SysFileEOF;
  decltype(&SysFileCopy) Copy = SysFileCopy;
  ApiFunction empty_after_copy = nullptr;
  decltype(&SysFileGetPath) GetPath = SysFileGetPath;
};

}  // namespace obrinda
