// The rules by which a name becomes an open file, for the other files of SysFile.
#pragma once

#include <string>

#include "components/sysfile/sysfile.h"
#include "platform/file.h"

namespace obrinda {

// SysFileOpen with a say in who may use the file.
Handle OpenMapped(const char* name, FileAccessMode mode, platform::Permissions permissions,
                  ResultCode* result);

// The name under which the file is opened: those that begin with "visu/" lie beside the program.
std::string FullName(const char* name);

// Creates the directory before the name's last '/'. False when there is none, or it exists.
bool MakeDirectoryOf(const std::string& name);

// The platform's file behind a valid handle; not open after SysFileDeleteByHandle.
platform::OpenFile& PlatformFileOf(Handle file);

}  // namespace obrinda
