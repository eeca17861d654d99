// The place of an object that lives from its first use until the library is unloaded.
#pragma once

namespace obrinda::arti {

// Closes the object's channels at the unload. The emptied object stays, since at the end of a
// process other threads may still call.
template <typename T>
union SingletonHolder {
  SingletonHolder() : object() {}
  ~SingletonHolder() { object.CloseAll(); }

  T object;
};

}  // namespace obrinda::arti
