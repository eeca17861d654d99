// What a test can do to the stand-in controller runtime, the library "Rondrel.dll". It is reached
// through the library's export StandInRuntime, and is for any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/peers/common/packing.h"

namespace obrinda::peers::direct {

struct Variable {
  std::string name;
  std::string type_name;
  uint32_t size = 0;
  char access = 'b';
};

// The variables lie one behind the other in this area.
inline constexpr uint16_t kArea = 3;

// The entry points that can be told to fail.
enum class Call { kDefine, kGetValues, kRead, kWrite };

class Runtime {
 public:
  // Frees the old symbol table with its texts, and zeroes all values. Lists that were defined
  // before go on with the variables of the same names, whatever their sizes are now. No variables
  // means no symbol table.
  virtual void Download(std::vector<Variable> variables, uint32_t identity) = 0;
  virtual void SetStatus(uint8_t status) = 0;
  virtual void Fail(Call call, bool fails) = 0;

  // An unknown name throws std::out_of_range.
  virtual void Set(const std::string& name, Octets value) = 0;
  virtual Octets Get(const std::string& name) const = 0;

  // The word of each value record is the number of the read that filled it.
  virtual uint32_t reads() const = 0;
  virtual size_t lists() const = 0;
  virtual std::vector<std::string> complaints() const = 0;

 protected:
  ~Runtime() = default;
};

}  // namespace obrinda::peers::direct
