// Files by name and by handle. A bare name is placed in a directory by the "FilePath" settings.
// A handle belongs to one thread at a time. Works without a started runtime, then without mapping.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

enum class FileAccessMode : uint32_t {
  kRead = 0,
  kWrite = 1,   // Creates or empties the file.
  kAppend = 2,  // The file must exist.
  kReadWrite = 3,
  kReadWriteNew = 4,  // Creates or empties the file.
  kReadWriteOrCreate = 5,
};

Handle SysFileOpen(const char* name, FileAccessMode mode, ResultCode* result);
ResultCode SysFileClose(Handle file);
uint32_t SysFileRead(Handle file, void* buffer, uint32_t size, ResultCode* result);
uint32_t SysFileWrite(Handle file, const void* data, uint32_t size, ResultCode* result);
ResultCode SysFileFlush(Handle file);
uint32_t SysFileGetSizeByHandle(Handle file, ResultCode* result);

uint32_t SysFileGetSize(const char* name, ResultCode* result);
ResultCode SysFileDelete(const char* name);
// Fails when the new name exists.
ResultCode SysFileRename(const char* old_name, const char* new_name);
ResultCode SysFileCopy(const char* destination, const char* source, uint32_t* copied);

}  // namespace obrinda
