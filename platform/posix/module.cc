#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "support/text.h"

namespace obrinda::platform {
namespace {

constexpr std::string_view kExtension = ".dll";

// Up to and with the last separator; empty when there is none.
std::string FolderOf(std::string_view path) {
  return std::string(path.substr(0, path.rfind('/') + 1));
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? FolderOf({path, static_cast<size_t>(length)}) : std::string();
}

// Bound at once, so that a missing symbol fails the load and not some later call.
Module* OpenLibrary(const std::string& path) {
  return static_cast<Module*>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

Module* OpenIn(const std::string& folder, std::string file) {
  const size_t stem_length = file.size() - std::min(file.size(), kExtension.size());
  if (!EqualsNoCase(file.substr(stem_length), kExtension)) return OpenLibrary(folder + file);
  file.replace(stem_length, kExtension.size(), ".so");
  Module* module = OpenLibrary(folder + "lib" + file);
  return module != nullptr ? module : OpenLibrary(folder + file);
}

}  // namespace

Module* OpenModule(std::string_view name) {
  // The loader would take an empty name for the program itself.
  if (name.empty()) return nullptr;
  std::string path(name);
  std::ranges::replace(path, '\\', '/');
  const std::string folder = FolderOf(path);
  Module* module = OpenIn(folder, path.substr(folder.size()));
  return module != nullptr || !folder.empty() ? module : OpenIn(ProgramFolder(), path);
}

void CloseModule(Module* module) { dlclose(module); }

ModuleFunction FindModuleFunction(Module* module, const char* name) {
  return reinterpret_cast<ModuleFunction>(dlsym(module, name));
}

}  // namespace obrinda::platform
