// Typed reads and writes of a stand-in controller's variables, made of the controller's own byte
// access: its `SetBytes`, `GetBytes` and `options().order`.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/peers/common/packing.h"

namespace obrinda::peers {

// A controller derives from TypedValues<itself>.
template <typename Controller>
class TypedValues {
 public:
  // Numbers are turned to the controller's byte order.
  template <typename T>
  void Set(std::string_view name, T value) {
    self().SetBytes(name, Pack(value, self().options().order));
  }
  template <typename T>
  T Get(std::string_view name) const {
    const Octets value = self().GetBytes(name);
    if (value.size() != sizeof(T)) throw std::invalid_argument("size of " + std::string(name));
    return Unpacker(value, self().options().order).template Number<T>();
  }

  // A text leaves room for its NUL, and the rest of the variable is cleared.
  void SetText(std::string_view name, std::string_view text) {
    Octets value = self().GetBytes(name);
    if (text.size() >= value.size()) throw std::invalid_argument("size of " + std::string(name));
    std::fill(std::ranges::copy(text, value.begin()).out, value.end(), 0);
    self().SetBytes(name, value);
  }
  std::string GetText(std::string_view name) const {
    const Octets value = self().GetBytes(name);
    return {value.begin(), std::ranges::find(value, 0)};
  }

 private:
  Controller& self() { return static_cast<Controller&>(*this); }
  const Controller& self() const { return static_cast<const Controller&>(*this); }
};

}  // namespace obrinda::peers
