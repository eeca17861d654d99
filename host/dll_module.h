// The loaded library itself. It keeps nothing for a process or a thread, so it needs no hook when
// either comes or goes.
#pragma once

namespace obrinda::host {

struct DllModule {
  struct Version {
    int major;
    int minor;
    int patch;
  };

  // The project's, as the build gives it.
  static constexpr Version kFileVersion{OBRINDA_FILE_VERSION};
};

}  // namespace obrinda::host
