// Listing, creating, renaming and removing directories. Names are not mapped, and must be shorter
// than 260 characters. A handle belongs to one thread at a time. Needs no started runtime.
#pragma once

#include "components/sysfile/sysfile.h"

namespace obrinda {

inline constexpr uint32_t kDirInfoDirectory = 2;

struct DirInfo {
  FileTimes times;
  uint32_t size;   // The low 32 bits.
  uint32_t flags;  // kDirInfoDirectory or 0.
};

static_assert(sizeof(DirInfo) == 20);

// Lists a directory, or what matches a pattern with '*' and '?' in any case, and gives the first
// entry. So that there is one, an empty directory gets the file "Dummy.txt". ERR_EXHAUSTED for a
// name that is too long, ERR_PARAMETER when nothing can be listed.
Handle SysDirOpen(const char* name, char* entry, int32_t size, DirInfo* info, ResultCode* result);
// ERR_BUFFER_SIZE when the entry's name was cut, ERR_NO_MORE_ENTRIES after the last.
ResultCode SysDirRead(Handle listing, char* entry, int32_t size, DirInfo* info);
ResultCode SysDirClose(Handle listing);

// One level. "visu" lies beside the running program.
ResultCode SysDirCreate(const char* name);
// Of a directory that is empty, or holds only "Dummy.txt".
ResultCode SysDirDelete(const char* name);
// Fails when the new name exists.
ResultCode SysDirRename(const char* old_name, const char* new_name);

// Both always fail: the working directory is the host's affair.
ResultCode SysDirGetCurrent(char* buffer, int32_t size);
ResultCode SysDirSetCurrent(const char* name);

}  // namespace obrinda
