// The component: its instance, its hooks, and its functions as controller programs see them.
#include "components/sysfile/sysfile.h"

#include "components/cm/cm.h"
#include "components/cm/component.h"
#include "components/cm/instance.h"
#include "components/sysfile/file_interface.h"
#include "components/sysfile/log_backend.h"
#include "components/sysfile/path_tables.h"

namespace obrinda {
namespace {

struct FileInstance : InstanceBase, Pinned {
  FileInstance() : InstanceBase(InstanceHead(this)) {}

  void* Interface(uint32_t id) {
    switch (id) {
      case kInterfaceBase:
        return base;
      case kInterfaceLogBackend:
        return &log_backend;
      case kInterfaceFile:
        return &files;
      default:
        return nullptr;
    }
  }

  LogBackendInterface log_backend = FileLogBackend(base);
  FileInterface files{base};
};

constinit ComponentState<FileInstance> g_registered;

InstanceBase* CreateInstance(uint32_t class_id, ResultCode* result) {
  if (class_id != kClassSysFile) return Answer(nullptr, result, ERR_PARAMETER);
  FileInstance* instance =
      CatchingExhaustion(nullptr, [] { return std::make_unique<FileInstance>().release(); });
  return Answer(instance, result, instance != nullptr ? ERR_OK : ERR_NO_MEMORY);
}

ResultCode DeleteInstance(InstanceBase* instance) {
  if (instance == nullptr) return ERR_PARAMETER;
  // Loggers write through that one until the stop.
  if (instance == g_registered.get()) return ERR_FAILED;
  std::unique_ptr<FileInstance>(static_cast<FileInstance*>(instance)).reset();
  return ERR_OK;
}

void OnEntry() {
  ClearPathTables();
  ResetLogRotation();
}

ResultCode OnHook(uint32_t hook, Word, Word) {
  switch (hook) {
    case CH_INIT:
      LoadPathTables();
      break;
    case CH_INIT2:
      if (!g_registered) CMRegisterInstance(kClassSysFile, 0, &g_registered.Create());
      break;
    case CH_EXIT:
      if (g_registered) CMUnregisterInstance(g_registered.get());
      g_registered.Destroy();
      ClearIecPathTable();
      break;
    default:
      break;
  }
  return ERR_OK;
}

Handle IecOpen(const char* name, FileAccessMode mode, ResultCode* result) {
  return SysFileOpen(IecName(name).c_str(), mode, result);
}

FileState IecGetStatus(Handle file) { return SysFileGetStatus(file, nullptr); }

const char* IecGetName(Handle file) { return SysFileGetName(file, nullptr); }

ResultCode IecDelete(const char* name) { return SysFileDelete(IecName(name).c_str()); }

ResultCode IecRename(const char* old_name, const char* new_name) {
  return SysFileRename(IecName(old_name).c_str(), IecName(new_name).c_str());
}

uint32_t IecGetSize(const char* name, ResultCode* result) {
  return SysFileGetSize(IecName(name).c_str(), result);
}

ResultCode IecGetTime(const char* name, FileTimes* times) {
  return SysFileGetTime(IecName(name).c_str(), times);
}

ResultCode IecCopy(const char* destination, const char* source, uint32_t* copied) {
  return SysFileCopy(IecName(destination).c_str(), IecName(source).c_str(), copied);
}

ResultCode IecGetPath(const char* name, char* buffer, int32_t size) {
  return SysFileGetPath(IecName(name).c_str(), buffer, size);
}

constexpr ApiEntry kApi[] = {
    Wrapper<IecOpen>("sysfileopen"),
    Wrapper<SysFileClose>("sysfileclose"),
    Wrapper<SysFileRead>("sysfileread"),
    Wrapper<SysFileWrite>("sysfilewrite"),
    Wrapper<IecGetStatus>("sysfilegetstatus"),
    Wrapper<SysFileGetStatus>("sysfilegetstatus2"),
    Wrapper<IecGetName>("sysfilegetname"),
    Wrapper<SysFileGetName>("sysfilegetname2"),
    Wrapper<IecDelete>("sysfiledelete"),
    Wrapper<SysFileDeleteByHandle>("sysfiledeletebyhandle"),
    Wrapper<IecRename>("sysfilerename"),
    Wrapper<SysFileSetPos>("sysfilesetpos"),
    Wrapper<SysFileGetPos>("sysfilegetpos"),
    Wrapper<IecGetSize>("sysfilegetsize"),
    Wrapper<SysFileGetSizeByHandle>("sysfilegetsizebyhandle"),
    Wrapper<IecGetTime>("sysfilegettime"),
    Wrapper<SysFileEOF>("sysfileeof"),
    Wrapper<IecCopy>("sysfilecopy"),
    Wrapper<IecGetPath>("sysfilegetpath"),
    OBRINDA_FUNCTION(SysFileOpen),
    OBRINDA_FUNCTION(SysFileClose),
    OBRINDA_FUNCTION(SysFileRead),
    OBRINDA_FUNCTION(SysFileWrite),
    OBRINDA_FUNCTION(SysFileSetPos),
    OBRINDA_FUNCTION(SysFileGetPos),
    OBRINDA_FUNCTION(SysFileEOF),
    OBRINDA_FUNCTION(SysFileGetSizeByHandle),
    OBRINDA_FUNCTION(SysFileGetStatus),
    OBRINDA_FUNCTION(SysFileGetName),
    OBRINDA_FUNCTION(SysFileFlush),
    OBRINDA_FUNCTION(SysFileDelete),
    OBRINDA_FUNCTION(SysFileDeleteByHandle),
    OBRINDA_FUNCTION(SysFileRename),
    OBRINDA_FUNCTION(SysFileCopy),
    OBRINDA_FUNCTION(SysFileGetSize),
    OBRINDA_FUNCTION(SysFileGetTime),
    OBRINDA_FUNCTION(SysFileGetPath),
    OBRINDA_FUNCTION(SysFileGenerateCRC),
    OBRINDA_FUNCTION(SysFileGenerateCRC2),
    OBRINDA_FUNCTION(SysFileOpen_),
    OBRINDA_FUNCTION(SysFileDelete_),
    OBRINDA_FUNCTION(SysFileRename_),
    OBRINDA_FUNCTION(SysFileGetSize_),
    OBRINDA_FUNCTION(SysFileGetTime_),
    OBRINDA_FUNCTION(SysFileCopy_),
    OBRINDA_FUNCTION(SysFileGenerateCRC2_),
};
constexpr Component kSysFile{.id = ComponentId::kSysFile,
                             .api = kApi,
                             .hook = OnHook,
                             .class_id = kClassSysFile,
                             .create_instance = CreateInstance,
                             .delete_instance = DeleteInstance,
                             .on_entry = OnEntry};

}  // namespace

extern "C" OBRINDA_API ResultCode SysFile__Entry(ComponentInitRecord* record) {
  return Attach<kSysFile>(record);
}

}  // namespace obrinda
