// Files by name and by handle. A bare name is placed in a directory by the "FilePath" settings.
// A handle belongs to one thread at a time. Needs no started runtime: each start reads the mapping.
//
// A mapped name is cut to 254 characters. Since it is then the name of another file, every call
// that would change a file fails instead.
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

enum class FileState : uint32_t { kOpen = 0, kGone = 1 };

// Seconds since 1970 in local time.
struct FileTimes {
  uint32_t creation;
  uint32_t last_access;
  uint32_t last_modification;
};

// Creates the directory before the last '/' when that is missing. A name that begins with "visu/"
// lies beside the running program. ERR_NO_OBJECT when the file can't be opened.
Handle SysFileOpen(const char* name, FileAccessMode mode, ResultCode* result);
ResultCode SysFileClose(Handle file);
uint32_t SysFileRead(Handle file, void* buffer, uint32_t size, ResultCode* result);
uint32_t SysFileWrite(Handle file, const void* data, uint32_t size, ResultCode* result);
ResultCode SysFileFlush(Handle file);
ResultCode SysFileSetPos(Handle file, uint32_t position);
// Positions and sizes that don't fit 32 bits give ERR_FAILED.
ResultCode SysFileGetPos(Handle file, uint32_t* position);
uint32_t SysFileGetSizeByHandle(Handle file, ResultCode* result);
// ERR_OK at or past the end, ERR_FAILED before it.
ResultCode SysFileEOF(Handle file);
FileState SysFileGetStatus(Handle file, ResultCode* result);
// The name as it was opened, valid until the close.
const char* SysFileGetName(Handle file, ResultCode* result);
// The handle must still be closed.
ResultCode SysFileDeleteByHandle(Handle file);

uint32_t SysFileGetSize(const char* name, ResultCode* result);
// ERR_PARAMETER when the file can't be opened.
ResultCode SysFileGetTime(const char* name, FileTimes* times);
ResultCode SysFileDelete(const char* name);
// Fails when the new name exists.
ResultCode SysFileRename(const char* old_name, const char* new_name);
ResultCode SysFileCopy(const char* destination, const char* source, uint32_t* copied);
// ERR_FAILED, and the name as it is, when no setting gives it a directory.
ResultCode SysFileGetPath(const char* name, char* buffer, int32_t size);

// Over the first `length` bytes, or with 0 over all. The first function feeds the finished sum of
// each 256 bytes into the next, and stored sums rely on that; only the second gives the usual
// CRC-32 of a longer file.
ResultCode SysFileGenerateCRC(const char* name, uint32_t length, uint32_t* crc);
ResultCode SysFileGenerateCRC2(const char* name, uint32_t length, uint32_t* crc);

// The same without the mapping.
Handle SysFileOpen_(const char* name, FileAccessMode mode, ResultCode* result);
uint32_t SysFileGetSize_(const char* name, ResultCode* result);
ResultCode SysFileGetTime_(const char* name, FileTimes* times);
ResultCode SysFileDelete_(const char* name);
ResultCode SysFileRename_(const char* old_name, const char* new_name);
ResultCode SysFileCopy_(const char* destination, const char* source, uint32_t* copied);
// Always ERR_NOT_IMPLEMENTED.
ResultCode SysFileGenerateCRC2_(const char* name, uint32_t length, uint32_t* crc);

}  // namespace obrinda
